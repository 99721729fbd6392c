// What every klm71 command owes its user, run against the real program: clear
// errors (JSON with --json), a line per change, no machine root made by a
// command that only reads, names checked when they are set, and commands
// that run side by side on one root.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

namespace fs = std::filesystem;
using klm::testing::Klm71;
using klm::testing::Outcome;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KLM71_ADMIN", "1", 1); }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }
  void Installed() {
    ASSERT_EQ(Klm71("install").status, 0);
    ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:").status, 0);
  }
  klm::testing::TempRoot root_;
};

TEST_F(CommandLine, UnknownCommandsVersionAndHelp) {
  struct Case {
    const char* args;
    int status;  // -1: any failure
    const char* says;
  } cases[] = {
      {"frobnicate", -1, "unknown command frobnicate"},
      {"printer frobnicate X", -1, "unknown command frobnicate (\"klm71 printer --help\""},
      // a group builds only the command named after it, or all of them for a mistyped one
      {"cups optons P -o media=12mm", -1, "unknown command optons (\"klm71 cups --help\""},
      {"reg gte X", -1, "unknown command gte (\"klm71 reg --help\""},
      {"--version", 0, "klm71 "},
      {"printer set-port --help", 0, "Port, such as COM1:"},  // positionals are described
      {"printer set-port --help", 0, "--json"},
      {"reg set --help", 0, "--quiet"},
  };
  for (const auto& c : cases) {
    const Outcome r = Klm71(c.args);
    if (c.status < 0) EXPECT_NE(r.status, 0) << c.args;
    else EXPECT_EQ(r.status, c.status) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  EXPECT_FALSE(fs::exists(root_.path() / "machine.db")) << "no command ran";
}

// A command line builds only the options of the command it names; help
// without one still lists every command, and an area that adds to another's
// command ("printer status") is there when that command is named.
TEST_F(CommandLine, HelpListsEveryCommandWhicheverIsNamed) {
  const char* top[] = {"install", "printer", "port", "reg", "printer-data", "forms", "locale", "devmode",
                       "properties", "preferences", "caps", "query", "cups", "open"};
  for (const char* args : {"--help", "-h", "--json --help"}) {
    const Outcome r = Klm71(args);
    ASSERT_EQ(r.status, 0) << args;
    std::size_t at = 0;
    for (const char* name : top) {
      at = r.out.find(std::string("\n  ") + name + " ", at);
      EXPECT_NE(at, std::string::npos) << args << ": " << name << " missing or out of order in: " << r.out;
    }
  }
  const Outcome printer = Klm71("printer --help");
  for (const char* sub : {"add", "list", "show", "remove", "set-port", "status", "get", "set"})
    EXPECT_NE(printer.out.find(std::string("\n  ") + sub + " "), std::string::npos) << sub << " in: " << printer.out;
  const Outcome io = Klm71("--json printer status --help");
  EXPECT_EQ(io.status, 0) << io.out;
  EXPECT_NE(io.out.find("--quiet"), std::string::npos) << io.out;
}

TEST_F(CommandLine, EveryChangeSaysWhatChangedUnlessQuiet) {
  Installed();
  struct Case {
    std::string args, says, quietly;  // the same change again, silenced
  } cases[] = {
      {"port map COM3: /dev/null", "Mapped port COM3: to /dev/null", "port map COM3: /dev/null -q"},
      {"printer set-port LM-7100 COM3:", "Moved printer LM-7100 to port COM3:", "printer set-port LM-7100 COM3: -q"},
      {"reg set SOFTWARE\\\\T v --dword 7", "Set SOFTWARE\\T\\v to REG_DWORD 7", "--quiet reg set SOFTWARE\\\\T v --dword 7"},
      {"locale set measure 1", "Set measure to 1", "locale set measure 1 --quiet"},
      {"locale set ui-language ja", "Set ui-language to ja", "locale set ui-language ja -q"},
      {"printer-data set LM-7100 X --dword 2", "Set printer data X of LM-7100 to REG_DWORD 2",
       "printer-data set LM-7100 X --dword 2 --quiet"},
      {"printer add Other --port COM2:", "Added printer Other on COM2:", "printer add Quiet --port COM2: --quiet"},
      {"printer remove Other", "Removed printer Other", "printer remove Quiet --quiet"},
  };
  for (const auto& c : cases) {
    const Outcome r = Klm71(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.out;
    EXPECT_EQ(r.out, c.says + "\n") << c.args;
    const Outcome quiet = Klm71(c.quietly);
    EXPECT_EQ(quiet.status, 0) << c.quietly << ": " << quiet.out;
    EXPECT_EQ(quiet.out, "") << c.quietly;
  }
  // Installing again is a change too; its list of placed files is its line.
  const Outcome reinstall = Klm71("-q install");
  EXPECT_EQ(reinstall.status, 0) << reinstall.out;
  EXPECT_EQ(reinstall.out, "");
}

TEST_F(CommandLine, ErrorsAreJsonWithJsonAndNeverABareCode) {
  Installed();
  Outcome r = Klm71("printer show Nobody --json", /*with_errors=*/false);
  EXPECT_NE(r.status, 0);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["error"]["code"], 1801);
  EXPECT_EQ(j["error"]["name"], "ERROR_INVALID_PRINTER_NAME");
  EXPECT_NE(j["error"]["message"].get<std::string>().find("Nobody"), std::string::npos);
  r = Klm71("--json frobnicate", false);
  EXPECT_EQ(nlohmann::json::parse(r.out)["error"]["name"], "ERROR_INVALID_PARAMETER");
}

// A mistyped root must not become an empty machine that answers "No printers."
TEST_F(CommandLine, ReadingCommandsMakeNoMachineRoot) {
  const fs::path typo = root_.path() / "typo";
  setenv("KLM71_ROOT", typo.c_str(), 1);
  for (const char* args : {"printer list", "printer show X", "reg get SOFTWARE", "port list", "forms",
                           "locale show", "caps X", "printer-data get X Y"}) {
    const Outcome r = Klm71(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.out.find("there is no machine root at " + typo.string()), std::string::npos) << args << ": " << r.out;
    EXPECT_NE(r.out.find("klm71 install"), std::string::npos) << args;
  }
  EXPECT_FALSE(fs::exists(typo));
}

TEST_F(CommandLine, NamesAreCheckedWhenTheyAreSet) {
  Installed();
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {
      {"locale set codepage 99999", "code page 99999 is not known"},
      {"locale set ui-language fr", "ui-language must be en, de or ja"},
      {"port map bogus /dev/null", "\"bogus\" is no port name the driver knows"},
      {"port map COM0: /dev/null", "\"COM0:\" is no port name"},
      {"printer set-port LM-7100 'nonsense port'", "\"nonsense port\" is no port name"},
      {"printer add X --port 'LPT 1'", "\"LPT 1\" is no port name"},
      {"printer add \"$(printf 'Two\\nLines')\"", "control character"},
      {"printer add \"$(printf 'Tab\\tbed')\"", "control character"},
      {"printer add ' '", "only blanks"},
      {"printer add '" + std::string(260, 'P') + "'", "longer than 259 bytes"},
      {"locale set decimal 5", "decimal must be one punctuation character"},
      {"locale set decimal '..'", "decimal must be one punctuation character"},
  };
  for (const auto& c : cases) {
    const Outcome r = Klm71(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  EXPECT_EQ(Klm71("locale show --json").out.find("99999"), std::string::npos);
  EXPECT_NE(Klm71("printer show LM-7100").out.find("port: COM1:"), std::string::npos);
  for (const char* ok : {"port map USB001 /dev/null", "port map qmcom2 /dev/null", "printer set-port LM-7100 FILE:",
                         "locale set codepage 932", "locale set decimal ,", "printer add 'Two words'"})
    EXPECT_EQ(Klm71(ok).status, 0) << ok;
}

TEST_F(CommandLine, CapsWithoutAnIndexShowsOneTableOfPapers) {
  Installed();
  const Outcome r = Klm71("caps LM-7100");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Papers (id, name, width x length"), std::string::npos) << r.out;
  // The default label, 101.6 x 152.4 mm: 4 x 6 inches, on one line.
  const auto at = r.out.find("  366  ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string row = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_NE(row.find("mm"), std::string::npos) << row;
  EXPECT_NE(row.find("4.00 x 6.0"), std::string::npos) << row;
  const auto j = nlohmann::json::parse(Klm71("caps LM-7100 --json", false).out);
  EXPECT_EQ(j["papers"].size(), j["DC_PAPERS"]["answer"].get<std::size_t>());
}

// What only writing the database by hand could do before: a default
// DEVMODE for the printer or the user, checked by the driver, and the media
// switch; the driver's merges then start from them.
TEST_F(CommandLine, DefaultsAndTheMediaSwitchAreSetAsASpoolerWould) {
  Installed();
  const fs::path file = root_.path() / "job.dm";
  ASSERT_EQ(Klm71("devmode merge LM-7100 --paper-size 345 --out '" + file.string() + "'").status, 0);
  for (const char* flag : {"", " --user"}) {
    const Outcome r = Klm71(std::string("devmode set-default LM-7100 '") + file.string() + "'" + flag);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("default DEVMODE of LM-7100"), std::string::npos) << r.out;
  }
  const auto shown = nlohmann::json::parse(Klm71("printer show LM-7100 --json", false).out);
  EXPECT_EQ(shown["devmode_bytes"], 496);
  EXPECT_EQ(shown["user_devmode_bytes"], 496);
  // A merge without input starts from the stored default.
  const auto merged = nlohmann::json::parse(Klm71("devmode merge LM-7100 --json", false).out);
  EXPECT_EQ(merged["dmPaperSize"], 345);

  std::string bytes = Bytes(file);
  bytes[68] = bytes[69] = 0;
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_NE(Klm71("devmode set-default LM-7100 '" + file.string() + "'").status, 0);

  ASSERT_EQ(Klm71("printer set-media LM-7100 on").status, 0);
  EXPECT_NE(Klm71("printer-data get LM-7100 SetMedia").out.find("REG_DWORD 1"), std::string::npos);
  ASSERT_EQ(Klm71("printer set-media LM-7100 off -q").status, 0);
  EXPECT_NE(Klm71("printer-data get LM-7100 SetMedia").out.find("REG_DWORD 0"), std::string::npos);
  EXPECT_NE(Klm71("printer set-media LM-7100 maybe").status, 0);
}

TEST_F(CommandLine, ListShowsNetworkPrintersToo) {
  Installed();
  ASSERT_EQ(Klm71("printer add Shared --port COM2: --network").status, 0);
  const Outcome r = Klm71("printer list");
  EXPECT_NE(r.out.find("LM-7100"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Shared  (COM2:, Koravel LM-7100, network"), std::string::npos) << r.out;
}

TEST_F(CommandLine, ADamagedCatalogueIsNamedWithTheCure) {
  Installed();
  const fs::path catalogue = klm::platform::DriverDataDirectory() / "klm71ad.qmd";
  fs::resize_file(catalogue, fs::file_size(catalogue) / 2);
  for (std::string args : {"caps LM-7100", "devmode default LM-7100 --out x.dm", "properties LM-7100",
                           "devmode merge LM-7100"}) {
    const Outcome r = Klm71(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.out.find(catalogue.string() + " is damaged"), std::string::npos) << args << " said: " << r.out;
    EXPECT_NE(r.out.find("klm71 install"), std::string::npos) << args;
  }
}

// An application that picks a paper by number gets the form name the
// driver lists for it, as the preferences and cups options give it, not
// the default paper's name beside another paper.
TEST_F(CommandLine, APaperChosenByNumberTakesItsNameAlong) {
  Installed();
  const auto ids = nlohmann::json::parse(Klm71("caps LM-7100 DC_PAPERS --json", false).out)["DC_PAPERS"]["items"];
  const auto names =
      nlohmann::json::parse(Klm71("caps LM-7100 DC_PAPERNAMES --json", false).out)["DC_PAPERNAMES"]["items"];
  ASSERT_EQ(ids.size(), names.size());
  std::string expected;
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == 341) expected = names[i];
  ASSERT_FALSE(expected.empty()) << "paper 341 is not listed";
  const Outcome r = Klm71("devmode merge LM-7100 --paper-size 341 --json", false);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["dmPaperSize"], 341);
  EXPECT_EQ(j["dmFormName"], expected);
}

TEST_F(CommandLine, ADevmodeWithoutAHeaderGetsTheDefaultsNotZeros) {
  Installed();
  const fs::path file = root_.path() / "zero.dm";
  ASSERT_EQ(Klm71("devmode default LM-7100 --out '" + file.string() + "'").status, 0);
  std::string bytes = Bytes(file);
  bytes[68] = bytes[69] = 0;  // dmSize 0
  std::ofstream(file, std::ios::binary) << bytes;
  const Outcome r = Klm71("devmode merge LM-7100 --in '" + file.string() + "' --json");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("dmSize 0 is shorter than a DEVMODE header"), std::string::npos) << r.out;
  const auto j = nlohmann::json::parse(r.out.substr(r.out.find('{')));
  EXPECT_EQ(j["dmPaperSize"], 366);
  // The print query answers about the defaults too, and says so.
  const Outcome query = Klm71("query LM-7100 --devmode '" + file.string() + "'");
  EXPECT_NE(query.out.find("dmSize 0 is shorter than a DEVMODE header"), std::string::npos) << query.out;
  const Outcome query_json = Klm71("query LM-7100 --json --devmode '" + file.string() + "'", false);
  EXPECT_NE(nlohmann::json::parse(query_json.out)["warning"].get<std::string>().find("dmSize 0"), std::string::npos);
}

// One rule: every command that changes the machine needs an administrator;
// reading needs none. The store's files follow it, whatever the umask.
TEST_F(CommandLine, ChangesNeedAnAdministratorAndReadsDoNot) {
  ASSERT_EQ(Klm71("install").status, 0);
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:").status, 0);
  setenv("KLM71_ADMIN", "0", 1);
  for (const char* args : {"install", "printer add X --port COM2:", "printer remove LM-7100",
                           "printer set-port LM-7100 COM2:", "port map COM2: /dev/null", "reg set SOFTWARE\\\\T v --dword 1",
                           "locale set measure 1", "printer-data set LM-7100 X --dword 1"}) {
    const Outcome r = Klm71(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_NE(r.out.find("needs an administrator"), std::string::npos) << args << " said: " << r.out;
  }
  for (const char* args : {"printer list", "printer show LM-7100", "reg get SOFTWARE", "locale show", "forms"})
    EXPECT_EQ(Klm71(args).status, 0) << args;
  const Outcome shown = Klm71("printer show LM-7100 --json", false);
  EXPECT_EQ(nlohmann::json::parse(shown.out)["port"], "COM1:");
  EXPECT_EQ(nlohmann::json::parse(shown.out)["printer_data"].count("X"), 0u);
  setenv("KLM71_ADMIN", "1", 1);

  const fs::path fresh = root_.path() / "fresh";
  const std::string made = "umask 000; KLM71_ROOT='" + fresh.string() + "' ";
  ASSERT_EQ(std::system((made + std::getenv("KLM71_BUILD_BIN") + "/klm71 reg set SOFTWARE\\\\T v --dword 1 -q").c_str()), 0);
  for (const fs::path& p : {fresh, fresh / "machine.db"}) {
    const auto perms = fs::status(p).permissions();
    EXPECT_EQ(perms & (fs::perms::others_write | fs::perms::group_write), fs::perms::none) << p;
  }
}

// Each command declares what it does to the machine where it is defined. On a
// machine root that does not exist, without an administrator: a command that
// changes the machine is refused for want of one, a reading one for want of
// the root, and one that reads only a named file gets as far as that file.
TEST_F(CommandLine, EachCommandIsCheckedByTheAccessItDeclares) {
  const fs::path missing = root_.path() / "missing";
  setenv("KLM71_ROOT", missing.c_str(), 1);
  setenv("KLM71_ADMIN", "0", 1);
  const std::string admin = "needs an administrator", root = "there is no machine root";
  struct Case {
    const char* args;
    const std::string& says;
  } cases[] = {
      {"install", admin}, {"printer add X --port COM2:", admin}, {"printer remove X", admin},
      {"printer set-port X COM2:", admin}, {"printer set-media X on", admin}, {"printer set X power-on 1", admin},
      {"port map COM2: /dev/null", admin}, {"reg set SOFTWARE v --dword 1", admin},
      {"printer-data set X Y --dword 1", admin}, {"locale set measure 1", admin},
      {"devmode set-default X f", admin}, {"cups add X", admin},
      {"printer list", root}, {"printer show X", root}, {"printer status X", root},
      {"printer get X power-on", root}, {"port list", root}, {"reg get SOFTWARE", root},
      {"printer-data get X Y", root}, {"forms", root}, {"locale show", root}, {"caps X", root},
      {"query X --devmode f", root}, {"devmode default X --out f", root}, {"devmode merge X", root},
      {"cups ppd X", root}, {"cups options X", root}, {"properties X", root}, {"preferences X", root},
      {"open formats", root},
  };
  for (const auto& c : cases) {
    const Outcome r = Klm71(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  const Outcome shown = Klm71("devmode show " + (root_.path() / "no-such-file").string());
  EXPECT_NE(shown.status, 0);
  EXPECT_EQ(shown.out.find(admin), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find(root), std::string::npos) << shown.out;
  const Outcome group = Klm71("printer");
  EXPECT_NE(group.status, 0);
  EXPECT_NE(group.out.find("\"klm71 printer\" needs a command"), std::string::npos) << group.out;
  EXPECT_FALSE(fs::exists(missing));
  setenv("KLM71_ADMIN", "1", 1);
}

// Installs at once each write under their own temporary names: all succeed
// and every installed file is whole.
TEST_F(CommandLine, ParallelInstallsAllSucceed) {
  constexpr int kInstalls = 5;
  std::vector<Outcome> outcomes(kInstalls);
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstalls; ++i) threads.emplace_back([&outcomes, i] { outcomes[i] = Klm71("install"); });
  for (auto& t : threads) t.join();
  for (const auto& o : outcomes) EXPECT_EQ(o.status, 0) << o.out;
  const fs::path bin = std::getenv("KLM71_BUILD_BIN");
  for (const char* name : {"libklm71_platform.so", "KLM71ui.so", "KLM71r.dll"})
    EXPECT_EQ(Bytes(klm::platform::DriverDataDirectory() / name), Bytes(bin / name)) << name;
  for (const auto& entry : fs::directory_iterator(klm::platform::DriverDataDirectory()))
    EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
}

// A disk that fills up half way: the install says so, and what was
// installed before is still there, whole, with no copies left behind.
TEST_F(CommandLine, AFullDiskLeavesThePreviousInstallationWhole) {
  ASSERT_EQ(Klm71("install").status, 0);
  const fs::path data = klm::platform::DriverDataDirectory();
  const fs::path bin = std::getenv("KLM71_BUILD_BIN");
  // No file may grow past 64 KB: the small files fit, the libraries do not.
  const std::string limited = "sh -c \"trap '' XFSZ; ulimit -f 64; exec '" + (bin / "klm71").string() + "' install\" 2>&1";
  FILE* pipe = popen(limited.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_NE(pclose(pipe), 0);
  EXPECT_NE(out.find("the disk is full"), std::string::npos) << out;
  for (const char* name : {"libklm71_platform.so", "KLM71ui.so", "KLM71r.dll", "KLM71ui.res"})
    EXPECT_EQ(Bytes(data / name), Bytes(bin / name)) << name;
  for (const auto& entry : fs::directory_iterator(data))
    EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
}

}  // namespace
