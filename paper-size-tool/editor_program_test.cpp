// KLM71ct as a program: its start-up decisions, one copy per prefix, and a
// scripted Add that the driver sees at once through the klm71 command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Registrations one after another, alternating two lists of custom formats
// (none, one), while two readers ask for every capability and for the PPD:
// each answer is that of one list or the other, never a mix of the two.
TEST_F(EditorProgram, ReadersDuringRegistrationsSeeTheFormatsOfOneMoment) {
  const fs::path data = platform::DriverDataDirectory();
  fs::copy_file(data / "klm71ed.txt", root_.path() / "none.txt");
  ASSERT_EQ(RunCommand(Ct() + " /m --script " + Script(kAddScript)).status, 0);
  fs::copy_file(data / "klm71ed.txt", root_.path() / "one.txt");
  auto import = [&](const char* list) {
    const fs::path script = root_.path() / (std::string("import-") + list + ".txt");
    std::ofstream(script) << "file " << (root_.path() / (std::string(list) + ".txt")).string()
                          << "\nanswer IDYES\nanswer IDOK\nclick 1005\nclick 1\n";
    return RunCommand(Ct() + " /m --script " + script.string());
  };
  std::map<std::string, std::pair<std::string, std::string>> expected;  // list: caps, PPD
  for (const char* list : {"none", "one"}) {
    const Outcome imported = import(list);
    ASSERT_EQ(imported.status, 0) << imported.out;
    expected[list] = {Klm71("caps LM --json", false).out, Klm71("cups ppd LM", false).out};
  }
  ASSERT_NE(expected["none"].first, expected["one"].first);

  std::atomic<bool> writing{true};
  std::atomic<int> registrations{0}, reads{0}, mixed{0};
  std::string example;
  std::mutex example_mutex;
  auto reader = [&] {
    while (writing) {
      const std::string caps = Klm71("caps LM --json", false).out, ppd = Klm71("cups ppd LM", false).out;
      const bool caps_whole = caps == expected["none"].first || caps == expected["one"].first;
      const bool ppd_whole = ppd == expected["none"].second || ppd == expected["one"].second;
      if (!caps_whole || !ppd_whole) {
        ++mixed;
        std::lock_guard lock(example_mutex);
        example = caps_whole ? ppd : caps;
      }
      ++reads;
    }
  };
  std::thread first(reader), second(reader);
  for (int i = 0; i < 16; ++i)
    if (import(i % 2 ? "one" : "none").status == 0) ++registrations;
  writing = false;
  first.join();
  second.join();
  EXPECT_EQ(registrations, 16);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads; one of them:\n" << example.substr(0, 2000);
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
  EXPECT_NE(names.out.find("\"" + kept + "\""), std::string::npos) << names.out << "\nKLM71ct said:\n" << r.out;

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
  // The PPD translates the paper's own keyword (a size name) with the name.
  const std::size_t translated = ppd.out.find("/" + kept + ":");
  ASSERT_NE(translated, std::string::npos) << ppd.out;
  const std::size_t starts = ppd.out.rfind('\n', translated) + 1;
  ASSERT_EQ(ppd.out.compare(starts, 10, "*PageSize "), 0) << ppd.out.substr(starts, translated - starts);
  const std::string keyword = ppd.out.substr(starts + 10, translated - starts - 10);

  Outcome job = Klm71("cups options LM -o media=" + keyword + " --json", false);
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
  // It opened nothing; a script it did not play is said and fails the run.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("KLM71ct: another copy is running on this machine root; the script"), std::string::npos)
      << r.out;
  for (int i = 0; i < 100 && requests == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(requests, 1);
}

TEST_F(EditorProgram, HelpPrintsTheUsage) {
  Outcome r = RunCommand(Ct() + " --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: KLM71ct [/i|/m] [--script FILE [--screenshots DIR]]\n", 0), 0u) << r.out;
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

// Files missing at start end the editor with its message and a failure:
// nothing of the script was played.
TEST_F(EditorProgram, MissingFilesAreAFailureNamingTheInstalledProgram) {
  const fs::path driver = platform::DriverDataDirectory();
  fs::remove(driver / "KLM71cv");
  Outcome r = RunCommand((driver / "KLM71ct").string() + " /m --script " + Script(kAddScript));
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find((driver / "KLM71cv").string() + " -> IDOK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("KLM71cv.exe"), std::string::npos) << r.out;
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

// The paper edit dialog as a script sees it, headless and in the Qt view
// (pictures asked for): a tape's summary has no length and no gap, a
// label's has both.
TEST_F(EditorProgram, TheSummaryShowsLengthAndGapForLabelsOnlyInBothViews) {
  const fs::path shots = root_.path() / "shots";
  // Paper 3 of the presets is a continuous tape; the box then makes it labels.
  const std::string script = Script("select 1000 3\nclick 1001\ndump\nclick 1016\ndump\nclick 2\nclick 1\n");
  for (bool qt : {false, true}) {
    SCOPED_TRACE(qt ? "Qt" : "headless");
    Outcome r = RunCommand(Ct() + " /m --script " + script + (qt ? " --screenshots " + shots.string() : ""));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::map<int, nlohmann::json>> dumps;  // the edit dialog's controls, one map a dump
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] != '{') continue;
      const auto control = nlohmann::json::parse(line);
      if (control["window"] != "129") continue;
      const int id = control["id"];
      if (dumps.empty() || id == 1011) dumps.emplace_back();  // the name edit comes first
      dumps.back()[id] = control;
    }
    ASSERT_EQ(dumps.size(), 2u) << r.out;
    for (std::size_t i = 0; i < 2; ++i) {
      const bool tape = i == 0;
      SCOPED_TRACE(tape ? "tape" : "labels");
      EXPECT_EQ(dumps[i][1016]["check"], tape ? 1 : 0);
      for (int id : {1053, 1055, 1008, 1012}) EXPECT_EQ(dumps[i][id]["visible"], !tape) << id;
      for (int id : {1052, 1054, 1056, 1057}) EXPECT_EQ(dumps[i][id]["visible"], true) << id;
      EXPECT_EQ(dumps[i][1052].contains("accessible"), qt) << "the Qt view names what it shows";
    }
  }
}

// Two editors in two machine roots at once, sharing the user's temporary
// folder: each root ends with its own formats only, in its own order, and
// no scratch file stays behind.
TEST_F(EditorProgram, TwoEditorsInTwoRootsKeepTheirOwnFormats) {
  const fs::path other = root_.path() / "other root";
  const std::string in_other = "KLM71_ROOT=\"" + other.string() + "\" ";
  fs::create_directories(other);
  ASSERT_EQ(RunCommand(in_other + std::getenv("KLM71_BUILD_BIN") + "/klm71 install").status, 0);
  constexpr int kAdds = 6;
  auto adds = [](char root) {
    std::string script;
    for (int i = 1; i <= kAdds; ++i)
      script += "click 1001\ntype 1011 \"" + std::string(1, root) + std::to_string(i) +
                "\"\ncheck 1016 0\ntype 1017 \"62.0\"\ntype 1019 \"29.0\"\ntype 1021 \"1.5\"\n"
                "type 1023 \"3.0\"\ntype 1025 \"1.5\"\ntype 1027 \"1.5\"\nclick 1\n";
    return script + "click 1\n";
  };
  const fs::path script_a = root_.path() / "a.txt", script_b = root_.path() / "b.txt";
  std::ofstream(script_a) << adds('A');
  std::ofstream(script_b) << adds('B');
  Outcome a, b;
  std::thread other_editor([&] { b = RunCommand(in_other + Ct() + " /m --script \"" + script_b.string() + "\""); });
  a = RunCommand(Ct() + " /m --script " + script_a.string());
  other_editor.join();
  ASSERT_EQ(a.status, 0) << a.out;
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_EQ(a.out.find("could not be registered"), std::string::npos) << a.out;
  EXPECT_EQ(b.out.find("could not be registered"), std::string::npos) << b.out;

  auto custom_names = [](const std::string& root_prefix) {
    Outcome names = klm::testing::RunCommandLine(root_prefix + std::getenv("KLM71_BUILD_BIN") +
                                                 "/klm71 caps LM DC_PAPERNAMES --json 2>/dev/null");
    std::string found;
    const auto answer = nlohmann::json::parse(names.out);
    for (const auto& name : answer["DC_PAPERNAMES"]["items"]) {
      const std::string n = name.get<std::string>();
      if (n.size() == 2 && (n[0] == 'A' || n[0] == 'B')) found += n + " ";
    }
    if (found.empty()) found = names.out;
    return found;
  };
  ASSERT_EQ(RunCommand(in_other + std::getenv("KLM71_BUILD_BIN") + "/klm71 printer add LM --port COM1:").status, 0);
  EXPECT_EQ(custom_names(""), "A1 A2 A3 A4 A5 A6 ") << a.out;
  EXPECT_EQ(custom_names(in_other), "B1 B2 B3 B4 B5 B6 ") << b.out;

  // Every run's scratch folder went with it.
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path() / "tmp"))
    if (!entry.is_directory() || entry.path().filename().string().find("ct-") != std::string::npos)
      left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace klm::ct
