// KLM71ct as a program: its start-up decisions, one copy per prefix, and a
// scripted Add that the driver sees at once through the klm71 command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "paper-size-tool/editor_program.h"
#include "platform/instance.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/testing/run_program.h"
#include "platform/testing/temp_root.h"

namespace klm::ct {
namespace {

namespace fs = std::filesystem;
using klm::testing::Outcome;

Outcome RunCommand(const std::string& command) { return klm::testing::RunCommandLine(command + " 2>&1"); }
// The klm71 command, which sees what the editor wrote.
Outcome Klm71(const std::string& args, bool with_errors = true) {
  return klm::testing::RunBuilt("klm71", args, with_errors);
}

// LANGUAGE for the programs a test starts, and back afterwards.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* language) {
    if (const char* old = std::getenv("LANGUAGE")) previous_ = old;
    setenv("LANGUAGE", language, 1);
  }
  ~ScopedLanguage() {
    if (previous_.empty()) unsetenv("LANGUAGE");
    else setenv("LANGUAGE", previous_.c_str(), 1);
  }

 private:
  std::string previous_;
};

std::string Ct() { return std::string(std::getenv("KLM71_BUILD_BIN")) + "/KLM71ct"; }

TEST(EditorStartUp, PrefixUnitAndOptions) {
  EXPECT_EQ(PrefixFromProgramName("KLM71ct.exe"), "KLM71");
  EXPECT_EQ(PrefixFromProgramName("KLM71ct"), "KLM71");
  EXPECT_EQ(PrefixFromProgramName("ct.exe"), "");
  EXPECT_EQ(PrefixFromProgramName("ct"), "");
  platform::LocaleInfo metric;
  metric.measure_system = "0";
  platform::LocaleInfo us;
  us.measure_system = "1";
  EXPECT_EQ(UnitFromArgument("/i", metric), Unit::Inches);
  EXPECT_EQ(UnitFromArgument("i", metric), Unit::Inches);
  EXPECT_EQ(UnitFromArgument("/I", metric), Unit::Millimetres);  // from the locale
  EXPECT_EQ(UnitFromArgument("m", us), Unit::Millimetres);
  EXPECT_EQ(UnitFromArgument(" \"LM-7100\"", us), Unit::Inches);
  EXPECT_EQ(UnitFromArgument("", metric), Unit::Millimetres);
  platform::LocaleInfo comma;
  comma.decimal_separator = ",";
  EXPECT_EQ(DecimalCharacter(comma), ',');

  auto o = ParseProgramOptions({"/m", "--script", "s.txt", "--screenshots", "shots"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->argument, "/m");
  EXPECT_EQ(o->script, "s.txt");
  EXPECT_EQ(o->screenshots, "shots");
  EXPECT_FALSE(ParseProgramOptions({"--screenshots", "shots"}));
  EXPECT_FALSE(ParseProgramOptions({"--script"}));
}

class EditorProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KLM71_ADMIN", "1", 1);
    setenv("KLM71_TEMP", (root_.path() / "tmp").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_EQ(Klm71("install").status, 0);
    ASSERT_EQ(Klm71("printer add LM --port COM1:").status, 0);
  }
  void TearDown() override {
    unsetenv("KLM71_ADMIN");
    unsetenv("KLM71_TEMP");
  }
  std::string Script(const std::string& text) {
    const fs::path file = root_.path() / "script.txt";
    std::ofstream(file) << text;
    return file.string();
  }
  klm::testing::TempRoot root_;
};

// New, the 62 mm x 29 mm label with its offsets and the dark energy rank,
// Add; the driver lists it, a job can ask for it, and the registration
// command file carries its entry.
constexpr const char* kAddScript = R"(# New format
click 1001
type 1011 "Shelf 62x29"
check 1016 0
type 1017 "62.0"
type 1019 "29.0"
type 1021 "1.5"
type 1023 "3.0"
type 1025 "1.5"
type 1027 "1.5"
click 1034
select 1029 2
type 1035 "1.5"
type 1038 "-0.5"
click 1
click 1
dump
click 1
)";

TEST_F(EditorProgram, AScriptedAddIsSeenByTheDriverAtOnce) {
  Outcome r = RunCommand(Ct() + " /m --script " + Script(kAddScript));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("result 1"), std::string::npos) << r.out;

  Outcome names = Klm71("caps LM DC_PAPERNAMES --json", false);
  ASSERT_EQ(names.status, 0) << names.out;
  EXPECT_NE(names.out.find("Shelf 62x29"), std::string::npos) << names.out;

  Outcome merged = Klm71("devmode merge LM --request-paper 513 --json", false);
  ASSERT_EQ(merged.status, 0) << merged.out;
  EXPECT_EQ(nlohmann::json::parse(merged.out)["dmPaperSize"], 513) << merged.out;

  std::ifstream in(platform::DriverDataDirectory() / "pdt15.bin", std::ios::binary);
  const std::string bin((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bin.size(), 5u + 127u);
  EXPECT_EQ(bin.substr(0, 5), std::string("\x1B" "iUw\x01", 5));
  const auto* entry = reinterpret_cast<const unsigned char*>(bin.data() + 5);
  EXPECT_EQ(entry[1], 4);                                    // energy rank: dark
  EXPECT_EQ(entry[6] | entry[7] << 8, 550);                  // first pin of the label
  EXPECT_EQ(entry[123] | entry[124] << 8, 18);               // 1.5 mm across
  EXPECT_EQ(static_cast<std::int16_t>(entry[125] | entry[126] << 8), -6);  // -0.5 mm along
}

// A Japanese name under code page 932, through every path that carries it:
// KLM71ct keeps 31 bytes cut at a character boundary (19 double-byte
// characters are 38 bytes: 15 whole ones stay, not 15 and a lead byte), the
// compiled file and the driver's paper names hold it, the PPD translates it
// under a keyword of its own, and a CUPS job asking for that keyword gets it
// as the DEVMODE's form name. Under code page 1252 the same name is refused
// with the rule the user reads, in the user's language, and nothing is added.
TEST_F(EditorProgram, AJapaneseFormatGoesThroughUnderCodePage932AndIsRefusedUnder1252) {
  const std::string typed = "冷蔵ケース用棚ラベル（６２×２９ｍｍ）";
  const std::string kept = "冷蔵ケース用棚ラベル（６２×２";
  // Typed character by character, as a user does: the field takes no
  // character past 31 bytes, so the 16th (its 31st and 32nd) and the later
  // ones are not taken.
  std::string keystrokes;
  const std::u16string wide = platform::Utf8ToUtf16(typed);
  for (std::size_t n = 1; n <= wide.size(); ++n)
    keystrokes += "type 1011 \"" + platform::Utf16ToUtf8(wide.substr(0, n)) + "\"\n";
  std::string script = kAddScript;
  const std::size_t line = script.find("type 1011");
  script.replace(line, script.find('\n', line) + 1 - line, keystrokes);
  ScopedLanguage japanese("ja");

  ASSERT_EQ(Klm71("locale set codepage 1252").status, 0);
  Outcome refused = RunCommand(Ct() + " /m --script " + Script("click 1001\ntype 1011 \"" + typed +
                                                                   "\"\nclick 1\ndump\nclick 2\nclick 1\n"));
  EXPECT_NE(refused.out.find("システムのコードページで表せない文字"), std::string::npos) << refused.out;
  EXPECT_EQ(Klm71("caps LM DC_PAPERNAMES --json", false).out.find("冷蔵"), std::string::npos);

  ASSERT_EQ(Klm71("locale set codepage 932").status, 0);
  Outcome r = RunCommand(Ct() + " /m --script " + Script(script));
  ASSERT_EQ(r.status, 0) << r.out;

  Outcome names = Klm71("caps LM DC_PAPERNAMES --json", false);
  ASSERT_EQ(names.status, 0) << names.out;
  EXPECT_NE(names.out.find("\"" + kept + "\""), std::string::npos) << names.out;

  // The compiled source the driver reads holds the name in code page 932.
  std::ifstream source(platform::ResolveCaseInsensitive(platform::DriverDataDirectory() / "KLM71ed.txt"),
                       std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(source)), {});
  const std::string kept_932 = *platform::FromUtf16(platform::Utf8ToUtf16(kept), 932);
  EXPECT_EQ(kept_932.size(), 30u);
  const std::size_t at = text.find("szPaperName_mm=" + kept_932);
  ASSERT_NE(at, std::string::npos);
  const std::size_t after = at + 15 + kept_932.size();
  EXPECT_TRUE(after == text.size() || text[after] == '\r' || text[after] == '\n')
      << "a lead byte without its character follows the name";

  Outcome ppd = Klm71("cups ppd LM", false);
  ASSERT_EQ(ppd.status, 0) << ppd.out;
  EXPECT_NE(ppd.out.find("*PageSize Paper513/" + kept + ":"), std::string::npos) << ppd.out;

  Outcome job = Klm71("cups options LM -o media=Paper513 --json", false);
  ASSERT_EQ(job.status, 0) << job.out;
  const auto devmode = nlohmann::json::parse(job.out);
  EXPECT_EQ(devmode["public"]["dmPaperSize"], 513) << job.out;
  EXPECT_EQ(devmode["public"]["dmFormName"], kept) << job.out;
}

TEST_F(EditorProgram, ASecondCopyAsksTheFirstToComeForwardAndEnds) {
  auto lock = platform::AcquireInstance(InstanceName("KLM71"));
  ASSERT_TRUE(lock);
  ASSERT_FALSE(lock->AlreadyRunning());
  std::atomic<int> requests{0};
  lock->OnActivateRequest([&] { ++requests; });
  Outcome r = RunCommand(Ct() + " /m --script " + Script("click 1001\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // it ended without a word and without opening anything
  for (int i = 0; i < 100 && requests == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(requests, 1);
}

TEST_F(EditorProgram, WithoutItsResourceLibraryItSaysSo) {
  const fs::path folder = root_.path() / "elsewhere";
  fs::create_directories(folder);
  const fs::path copy = folder / "XYct";
  fs::copy_file(Ct(), copy);
  fs::create_symlink(fs::path(Ct()).parent_path() / "libklm71_platform.so", folder / "libklm71_platform.so");
  fs::permissions(copy, fs::perms::owner_all);
  Outcome r = RunCommand(copy.string() + " --script " + Script("dump\n"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Mediaform: Resource file not found."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("XYct.dll"), std::string::npos) << r.out;
}

TEST_F(EditorProgram, ScreenshotsOfTheThreeDialogs) {
  const fs::path shots = root_.path() / "shots";
  Outcome r = RunCommand(Ct() + " /m --script " + Script("select 1000 3\nclick 1001\nclick 1034\nclick 2\nclick 2\nclick 1\n") +
                  " --screenshots " + shots.string());
  ASSERT_EQ(r.status, 0) << r.out;
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(shots)) pictures += entry.path().extension() == ".png";
  EXPECT_GE(pictures, 3) << r.out;
}

}  // namespace
}  // namespace klm::ct
