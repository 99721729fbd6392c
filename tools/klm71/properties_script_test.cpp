// The printer-properties page played from a script through the real klm71
// program, with no display: values change, OK stores, pictures are saved
// under the offscreen platform, and a bad script names its line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine_root.h"
#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

namespace fs = std::filesystem;
using klm::testing::Klm71;
using klm::testing::Outcome;

// Every test starts from a fresh temporary root with administrator rights, the driver installed
// and one printer "LM" on COM1:, so values a test stores never reach another test.
class PropertiesScript : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KLM71_ADMIN", "1", 1);
    // Both display variables are cleared so the sheets can only be played by a script, as every
    // test below does.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(Klm71("install").status, 0);
    ASSERT_EQ(Klm71("printer add LM --port COM1:").status, 0);
  }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }

  // Writes `text` to a file under the temporary root and returns its path; reusing a name such as
  // "bad.txt" overwrites the file the previous case wrote.
  std::string Script(const std::string& name, const std::string& text) {
    const fs::path file = fs::path(root_.path()) / name;
    std::ofstream(file) << text;
    return file.string();
  }
  // Reads one stored printer value as JSON; parse with exceptions off returns a discarded value on
  // bad output, so a failure shows through the EXPECT above instead of throwing.
  nlohmann::json PrinterData(const std::string& value) {
    Outcome r = Klm71("printer-data get LM \"" + value + "\" --json", false);
    EXPECT_EQ(r.status, 0) << r.out;
    return nlohmann::json::parse(r.out, nullptr, false);
  }

  klm::testing::TempRoot root_;
};

TEST_F(PropertiesScript, ChangesValuesAndStoresThemOnOk) {
  // Types "9" into 1001 (Status TimeOut), steps 1102 up by one and clicks OK (1): Print TimeOut
  // goes from 120 to 121.
  Outcome r = Klm71("properties LM --script " +
                    Script("s.txt", "# the time-outs, then OK\ntype 1001 \"9\"\nupdown 1102 +1\nclick 1\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("result 1"), std::string::npos) << r.out;
  EXPECT_EQ(PrinterData("Status TimeOut")["value"], 9);
  EXPECT_EQ(PrinterData("Print TimeOut")["value"], 121);

  // Cancel keeps what is stored.
  r = Klm71("properties LM --script " + Script("c.txt", "type 1001 \"30\"\nclick 2\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(PrinterData("Status TimeOut")["value"], 9);
}

TEST_F(PropertiesScript, DumpShowsTheControlsAndScreenshotsAreSaved) {
  const fs::path shots = fs::path(root_.path()) / "shots";
  // "dump" writes each control of the shown window as one JSON line; clicking 2 then closes the
  // sheet without storing anything.
  Outcome r = Klm71("properties LM --script " + Script("d.txt", "dump\nclick 2\n") + " --screenshots " +
                    shots.string(), false);
  ASSERT_EQ(r.status, 0) << r.out;
  bool found = false;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // Only lines starting with '{' are control records; the rest of the output is other text.
    if (line.empty() || line.front() != '{') continue;
    auto control = nlohmann::json::parse(line);
    for (const char* key : {"id", "kind", "text", "check", "selection", "enabled", "visible", "clipped"})
      EXPECT_TRUE(control.contains(key)) << key << " missing in " << line;
    // In a fresh install the Status TimeOut edit shows its stored default, 5.
    if (control["id"] == 1001) {
      found = true;
      EXPECT_EQ(control["kind"], "edit");
      EXPECT_EQ(control["text"], "5");
    }
  }
  EXPECT_TRUE(found) << r.out;
  // Pictures are named by sequence number, window and event; more than 1000 bytes rules out an
  // empty image.
  ASSERT_TRUE(fs::exists(shots / "01-SHEET-shown.png")) << r.out;
  EXPECT_GT(fs::file_size(shots / "01-SHEET-shown.png"), 1000u);
}

TEST_F(PropertiesScript, ABadScriptNamesItsLineAndFails) {
  const struct {
    const char* script;
    const char* says;
  } cases[] = {
      {"click 1\nfrobnicate 3\n", "line 2: unknown action \"frobnicate\""},
      {"type 1001 \"9\nclick 1\n", "line 1: the quote is not closed"},
      {"# nothing\nclick 4242\n", "line 2: window SHEET has no control 4242"},
      {"select 12320 7\n", "line 1: control 12320 does not take \"select\""},
  };
  for (const auto& c : cases) {
    Outcome r = Klm71("properties LM --script " + Script("bad.txt", c.script));
    EXPECT_NE(r.status, 0) << c.script;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_EQ(PrinterData("Status TimeOut")["value"], 5);  // nothing was stored
}

// Why the preferences failed is named, as text and under --json, never the
// bare "could not be shown" of a missing display.
TEST_F(PropertiesScript, PreferencesThatFailNameTheirCause) {
  const struct {
    const char* script;
    const char* says;
  } cases[] = {
      {"click 4242\n", "line 1: window MAIN_DLG has no control 4242"},
      // The pane and the Basic sheet both hold 1062.
      {"type 1062 \"4\"\n", "line 1: control 1062 is in 2 windows shown together"},
      {"type 1062 \"4\"\n", "BASIC_SHEET_LM:1062"},
  };
  for (const auto& c : cases) {
    const std::string script = Script("bad.txt", c.script);
    Outcome r = Klm71("preferences LM --script " + script);
    EXPECT_NE(r.status, 0) << c.script;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // A given script must never lead to the generic hint that suggests --script for a missing
    // display.
    EXPECT_EQ(r.out.find("without a display"), std::string::npos) << r.out;
    r = Klm71("preferences LM --json --script " + script, false);
    EXPECT_NE(r.status, 0);
    // Other text may come before the JSON, so the search steps back from the "error" key to the
    // nearest '{' and parses from there to the end.
    const std::size_t error = r.out.rfind('{', r.out.find("\"error\""));
    ASSERT_NE(error, std::string::npos) << r.out;
    auto json = nlohmann::json::parse(r.out.substr(error), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << r.out;
    EXPECT_NE(json["error"]["message"].get<std::string>().find(c.says), std::string::npos) << r.out;
  }

  // Removing the resource library affects only this test, since each test installs into its own
  // temporary root.
  fs::remove(klm::platform::DriverDataDirectory() / "KLM71r.dll");
  Outcome r = Klm71("preferences LM --json --script " + Script("ok.txt", "click 1\n"), false);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("KLM71r.dll is missing"), std::string::npos) << r.out;
}

// Every failure of a scripted window program ends it with a nonzero exit
// and names what failed, in all four: the two sheets of klm71, the
// paper-format editor and the printer utility.
TEST_F(PropertiesScript, EveryScriptedProgramFailsNamingWhatFailed) {
  const fs::path root = root_.path();
  // "close" alone ends every program cleanly; it is run first below so each failure can only come
  // from the options.
  const std::string ok = Script("ok.txt", "close\n");
  const std::string left_over = Script("left.txt", "close\ndump\n");
  // A single 5000-byte line with no newline, beyond the 4096-byte limit per line.
  const std::string long_line = Script("long.txt", std::string(5000, 'x'));
  fs::create_directory(root / "folder");
  std::ofstream(root / "file.txt") << "not a folder";
  const struct {
    const char* program;
    std::string args;
  } programs[] = {{"klm71", "preferences LM"}, {"klm71", "properties LM"}, {"KLM71ct", "/m"}, {"KLM71ut", ""}};
  const struct {
    std::string options, says;
  } cases[] = {
      {"--script " + (root / "folder").string(), "cannot read the script " + (root / "folder").string() + ": it is a folder"},
      {"--script " + (root / "missing.txt").string(), "cannot read the script " + (root / "missing.txt").string()},
      {"--script " + ok + " --screenshots " + (root / "file.txt").string(),
       "cannot save pictures in " + (root / "file.txt").string()},
      {"--script " + ok + " --screenshots /proc/klm71-shots", "cannot save pictures in /proc/klm71-shots"},
      {"--script " + left_over, left_over + ": line 2: \"dump\" is left over"},
      {"--script " + long_line, long_line + ": line 1: longer than 4096 bytes"},
  };
  for (const auto& p : programs) {
    const Outcome fine = klm::testing::RunBuilt(p.program, p.args + " --script " + ok);
    EXPECT_EQ(fine.status, 0) << p.program << " " << p.args << ": " << fine.out;
    for (const auto& c : cases) {
      const Outcome r = klm::testing::RunBuilt(p.program, p.args + " " + c.options);
      EXPECT_NE(r.status, 0) << p.program << " " << p.args << " " << c.options << ": " << r.out;
      EXPECT_NE(r.out.find(c.says), std::string::npos) << p.program << " " << p.args << " " << c.options << ": " << r.out;
      // The 5000-byte line must not be echoed back: the message names the file and line only.
      EXPECT_LT(r.out.size(), 2000u) << "a bad script is named, not repeated";
    }
  }
  // Writing into a full device is a failure too, not "Wrote ...".
  for (const char* args : {"devmode default LM --out /dev/full", "cups ppd LM --out /dev/full"}) {
    // /dev/full opens without error but every write to it fails, so only a checked write reports
    // "cannot write".
    const Outcome r = Klm71(args);
    EXPECT_NE(r.status, 0) << args << ": " << r.out;
    EXPECT_NE(r.out.find("cannot write"), std::string::npos) << args << ": " << r.out;
  }
}

// Stand-alone, the classic sheet steps aside before it is shown: the first
// picture is the main dialog, and no picture is of the hidden sheet.
TEST_F(PropertiesScript, PreferencesPictureOnlyWhatIsShown) {
  const fs::path shots = fs::path(root_.path()) / "prefs-shots";
  Outcome r = Klm71("preferences LM --script " + Script("p.txt", "click 2\n") + " --screenshots " + shots.string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(shots / "01-MAIN_DLG-shown.png")) << r.out;
  // A file name containing "SHEET-" would be a picture of the classic sheet that steps aside.
  for (const auto& picture : fs::directory_iterator(shots))
    EXPECT_EQ(picture.path().filename().string().find("SHEET-"), std::string::npos) << picture.path();
}

}  // namespace
