// The printer utility as a user meets it: the program's start-up and windows
// played from scripts on the headless view, against the simulator program on
// a pseudo-terminal, with the real driver-information library over a
// compiled catalogue in a fresh machine root.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "paper-data/testing/qmd_fixture.h"
#include "platform/machine_root.h"
#include "platform/ports.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/testing/temp_root.h"
#include "ui/headless_view.h"
#include "ui/script.h"
#include "utility/app/command_dialog.h"
#include "utility/app/hosted_windows.h"
#include "utility/testing/held_clock.h"
#include "utility/testing/sim_process.h"
#include "utility/testing/skipping_clock.h"
#include "utility/utility_settings.h"

namespace klm::utility::app {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegValue;
using testing::SimOptions;

constexpr const char* kPrinter = "LM-7100";

class Utility : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KLM71_ADMIN", "1", 1);
    fs::create_directories(platform::DriverDataDirectory());
    klm::testing::InstallPaperDataLibrary(KLM71_PAPERDATA_LIBRARY);
    klm::testing::QmdSource source;
    source.papers = {{{"nType", "8"}, {"nPaperSize", "300"}, {"szPaperName_mm", "Tape 62mm"}}};
    std::string log;
    ASSERT_TRUE(klm::testing::CompileQmd(source, platform::DriverDataDirectory() / "klm71ad.qmd", &log)) << log;
    platform::DriverInfo driver;
    driver.name = kDriverName;
    ASSERT_TRUE(platform::AddPrinterDriver(driver));
    SetValue("Info Dll", RegValue::StringUtf8(KLM71_DRIVERINFO_LIBRARY));
    SetValue("BaudrateList", RegValue::StringUtf8("9600,19200,38400,57600,115200"));
  }
  void TearDown() override { ::unsetenv("KLM71_ADMIN"); }

  static void SetValue(const char* name, const RegValue& value) {
    ASSERT_TRUE(platform::RegCreateKey(Hive::LocalMachine, DriverKey(kDriverName)));
    ASSERT_TRUE(platform::RegSetValue(Hive::LocalMachine, DriverKey(kDriverName), name, value));
  }

  void AddPrinter(const std::string& port, const std::string& name = kPrinter, const std::string& driver = kDriverName) {
    ASSERT_TRUE(platform::AddPrinter({name, driver, port}));
  }

  void StartSim(SimOptions options = {}, const std::string& usb_port = "") {
    sim_.reset();
    sim_ = testing::SimProcess::Start(options, "COM1:", usb_port);
    ASSERT_TRUE(sim_) << "klm71-printer-sim did not start";
  }

  std::string PrinterPort() {
    auto p = platform::OpenPrinter(kPrinter);
    if (!p) return "?";
    platform::ScopedPrinter printer(*p);
    auto info = platform::GetPrinter(printer.get());
    return info ? info->port : "?";
  }

  StartOptions Options(const std::string& command_line) {
    StartOptions o;
    o.command_line = command_line;
    o.resource_library = klm::testing::BuildBin() / kResourceLibrary;
    o.help_book = "/nonexistent/KLM71v.chm";
    return o;
  }

  LinkServices Services() {
    LinkServices s = DefaultLinkServices();
    s.clock = held_ ? static_cast<Clock*>(&held_clock_) : &clock_;
    return s;
  }

  // Plays the program from `script` on Qt's view under the offscreen
  // platform, with pictures in root/shots; its exit code, or -1 when the
  // script failed. What it printed is in out_.
  int RunDrawn(const std::string& script, const std::string& command_line = kPrinter) {
    const fs::path file = root_.path() / "drawn-script.txt";
    std::ofstream(file) << script;
    std::ostringstream out;
    auto rc = ui::host::PlayScript("KLM71ut", file, root_.path() / "shots", out, [&](ui::host::Windows& windows) {
      HostedWindows host(windows);
      return RunUtility(Options(command_line), host, Services());
    });
    out_ = out.str();
    EXPECT_TRUE(rc) << rc.error().message << "\n" << out_;
    return rc ? *rc : -1;
  }

  // Plays the program from `script`; its exit code. What it printed
  // (message boxes, dumps, results) is in out_.
  int Run(const std::string& script, const std::string& command_line = kPrinter) {
    auto actions = ui::ParseScript(script);
    EXPECT_TRUE(actions) << actions.error().message;
    std::ostringstream out;
    ui::ScriptRunner runner(std::move(*actions), out);
    auto windows = ui::host::HeadlessWindows(runner, shell_);
    HostedWindows host(*windows);
    const int rc = RunUtility(Options(command_line), host, Services());
    EXPECT_TRUE(runner.status()) << runner.status().error().message << "\n" << out.str();
    out_ = out.str();
    return rc;
  }

  // The message box line the script prints for `text`.
  static std::string Message(const std::string& text) { return "message \"Error\": " + text + " -> IDOK"; }
  std::string Text(std::uint32_t id, std::uint32_t code) {
    auto lib = res::ResourceLibrary::LoadAsData(klm::testing::BuildBin() / kResourceLibrary);
    return res::FormatOne(lib->LoadString(id).value_or("?"), std::to_string(code));
  }
  bool Printed(const std::string& s) const { return out_.find(s) != std::string::npos; }
  // The dump lines of control `id`, in the order printed.
  std::vector<std::string> Dumps(int id) const {
    const std::string key = "\"id\":" + std::to_string(id) + ",";
    std::vector<std::string> found;
    std::istringstream lines(out_);
    for (std::string line; std::getline(lines, line);)
      if (line.find(key) != std::string::npos) found.push_back(line);
    return found;
  }
  std::string Dumped(int id) const {
    auto all = Dumps(id);
    return all.empty() ? std::string() : all.back();
  }

  klm::testing::TempRoot root_;
  testing::SkippingClock clock_;
  // Waits hold until released (the worker stays where the test looks at it).
  bool held_ = false;
  testing::HeldClock held_clock_;
  ui::RecordingShell shell_;
  std::unique_ptr<testing::SimProcess> sim_;
  std::string out_;
};

bool HasCommand(testing::SimProcess& sim, std::vector<std::uint8_t> bytes) {
  for (const auto& c : sim.Commands())
    if (c.bytes == bytes) return true;
  return false;
}

// The whole round a user makes: read, change each setting and the rate,
// reset both; the printer takes each change, and the window shows it.
TEST_F(Utility, ScriptedRunReadsChangesAndResetsTheSettings) {
  StartSim({{9600, 0, 1}, {}});
  AddPrinter("COM1:");
  const int rc = Run(R"script(
dump
select 1015 "Template printing (3)"
click 1016
wait 5000
select 1033 "Wait for the power button"
click 1036
wait 5000
dump
select 1019 4
click 1020
wait 20000
dump
click 1047
wait 5000
dump
click 1
)script");
  EXPECT_EQ(rc, kExitDone);
  EXPECT_TRUE(Printed("result 1")) << out_;
  EXPECT_FALSE(Printed("message")) << out_;
  EXPECT_TRUE(HasCommand(*sim_, {0x1B, 0x69, 0x55, 0x61, 0x00, 0x03}));
  EXPECT_TRUE(HasCommand(*sim_, {0x1B, 0x69, 0x55, 0x70, 0x00, 0x00}));
  EXPECT_TRUE(HasCommand(*sim_, {0x1B, 0x69, 0x42, 0x80, 0x04}));
  const testing::SimPrinter after = sim_->Settings();
  EXPECT_EQ(after.baud_rate, 115200u);
  EXPECT_EQ(after.command_system, 0);
  EXPECT_EQ(after.power_on, 0);
  // The rate followed on the port's default configuration; the port is the printer's again.
  EXPECT_EQ(platform::GetDefaultCommConfig("COM1")->baud_rate, 115200u);
  EXPECT_EQ(PrinterPort(), "COM1:");
  EXPECT_NE(Dumped(1017).find("\"text\":\"115200\""), std::string::npos) << Dumped(1017);
  EXPECT_NE(Dumped(1014).find("Raster graphics (0)"), std::string::npos) << Dumped(1014);
  EXPECT_NE(Dumped(1034).find("Wait for the power button"), std::string::npos) << Dumped(1034);
  // Before: what the printer had; after the two commands: what it took.
  ASSERT_EQ(Dumps(1014).size(), 4u);
  EXPECT_NE(Dumps(1014)[0].find("Raster graphics (0)"), std::string::npos);
  EXPECT_NE(Dumps(1034)[0].find("Switch on when plugged in"), std::string::npos);
  EXPECT_NE(Dumps(1014)[1].find("Template printing (3)"), std::string::npos) << Dumps(1014)[1];
  EXPECT_NE(Dumps(1034)[1].find("Wait for the power button"), std::string::npos) << Dumps(1034)[1];
  EXPECT_NE(Dumps(1017)[0].find("\"text\":\"9600\""), std::string::npos) << Dumps(1017)[0];
}

// Every fault of the printer ends in its message with the error code; the
// main dialog stays usable, shows the value as unknown, and the printer has
// its port back.
TEST_F(Utility, EachPrinterFaultEndsInItsMessageAndTheWindowStaysUsable) {
  struct Case {
    const char* name;
    testing::Misbehaviour fault;
    std::uint32_t text;
    const char* refreshed;  // what the refresh after it shows
  };
  testing::Misbehaviour silent, codes, slow, hang_up, stray;
  silent.silent = true;
  codes.model_codes = 'X' | ('Y' << 8);
  slow.reply_delay_ms = 3000;  // later than every request of the run
  hang_up.hang_up_after = 9;  // the opening queries take 8 commands; the command dialog's status request is cut off
  stray.stray_bytes = 2;  // the status reply is realigned; the setting reply, read as it comes, is refused
  const Case cases[] = {{"silent", silent, 2011, "Unknown"},
                        {"wrong model codes", codes, 2006, "Unknown"},
                        {"slow replies", slow, 2011, "Unknown"},
                        {"hang-up", hang_up, 2011, "Unknown"},
                        // the shifted reply is no value: not read back, and unknown
                        {"stray bytes", stray, 2016, "Unknown"}};
  AddPrinter("COM1:");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim({{9600, 0, 1}, c.fault});
    Run(R"script(
select 1015 "Template printing (3)"
click 1016
wait 5000
click 1023
dump
click 1
)script");
    // The command's message, naming the code of what failed (not 0), then
    // the refresh's own message.
    const std::string text = Text(c.text, 0);
    EXPECT_TRUE(Printed("message \"Error\": " + text.substr(0, text.find("(error")))) << out_;
    EXPECT_FALSE(Printed(text)) << out_;
    EXPECT_EQ(Printed(Text(2100, 0).substr(0, Text(2100, 0).find("(error"))),
              std::string(c.refreshed) == "Unknown") << out_;
    EXPECT_TRUE(Printed("result 1")) << out_;  // the main dialog still took OK
    EXPECT_NE(Dumped(1014).find(c.refreshed), std::string::npos) << Dumped(1014);
    EXPECT_EQ(PrinterPort(), "COM1:");
  }
}

TEST_F(Utility, StartUpRefusalsNameWhatIsMissing) {
  AddPrinter("COM1:");
  {
    SCOPED_TRACE("not an administrator");
    ::setenv("KLM71_ADMIN", "0", 1);
    EXPECT_EQ(Run("dump\n"), kExitRefused);
    EXPECT_TRUE(Printed("root or as a member of the group lpadmin")) << out_;
    EXPECT_FALSE(Printed("\"id\"")) << out_;  // no window opened
    ::setenv("KLM71_ADMIN", "1", 1);
  }
  {
    SCOPED_TRACE("a name longer than its buffer");
    EXPECT_EQ(Run("dump\n", std::string(260, 'P')), kExitRefused);
    EXPECT_TRUE(Printed("longer than the 259 characters")) << out_;
  }
  {
    SCOPED_TRACE("no resource library");
    std::ostringstream out;
    ui::ScriptRunner runner({}, out);
    auto windows = ui::host::HeadlessWindows(runner, shell_);
    HostedWindows host(*windows);
    StartOptions o = Options(kPrinter);
    o.resource_library = root_.path() / "KLM71ut.dll";
    EXPECT_EQ(RunUtility(o, host, Services()), kExitRefused);
    EXPECT_NE(out.str().find(kNoResourceLibrary), std::string::npos) << out.str();
  }
  {
    SCOPED_TRACE("an information library name longer than its buffer");
    SetValue("Info Dll", RegValue::StringUtf8(std::string(300, 'x') + ".dll"));
    EXPECT_EQ(Run("dump\n"), kExitRefused);
    EXPECT_TRUE(Printed("longer than the 259 characters")) << out_;
  }
  {
    SCOPED_TRACE("no information library name");
    ASSERT_TRUE(platform::RegDeleteValue(Hive::LocalMachine, DriverKey(kDriverName), "Info Dll"));
    EXPECT_EQ(Run("dump\n"), kExitRefused);
    EXPECT_TRUE(Printed(kNoInfoDllName)) << out_;
  }
}

// A library that loads but lacks MyDeviceCapabilities is never called: the
// utility goes on as without the library, and no model check can pass.
TEST_F(Utility, InformationLibraryWithoutTheExportCountsAsMissing) {
  StartSim();
  AddPrinter("COM1:");
  SetValue("Info Dll", RegValue::StringUtf8(KLM71_SAMPLE_LIBRARY));
  EXPECT_EQ(Run("click 1016\nwait 5000\nclick 1\n"), kExitDone);
  EXPECT_TRUE(Printed(std::string("message \"Error\": ") + kNoInfoLibrary)) << out_;
  EXPECT_TRUE(Printed(Text(2006, ERROR_INVALID_DATA))) << out_;
}

TEST_F(Utility, PrinterChoice) {
  AddPrinter("COM1:");
  platform::DriverInfo other;
  other.name = "Other Driver";
  ASSERT_TRUE(platform::AddPrinterDriver(other));
  AddPrinter("LPT1:", "Office laser", "Other Driver");
  {
    SCOPED_TRACE("a printer of another driver opens the selection");
    EXPECT_EQ(Run("dump\nclick 1\ndump\nclick 1\n", "Office laser"), kExitDone);
    EXPECT_NE(Dumped(1021).find("\"items\":[\"LM-7100\"]"), std::string::npos) << out_;
    EXPECT_NE(Dumped(1009).find("\"text\":\"LM-7100\""), std::string::npos) << out_;
  }
  {
    SCOPED_TRACE("cancelled: the program ends without a word");
    EXPECT_EQ(Run("click 2\n", ""), kExitDone);
    EXPECT_FALSE(Printed("message")) << out_;
    EXPECT_FALSE(Printed("\"id\":1009")) << out_;
  }
}

// Port kind 4: both settings unknown, refreshes say why, command dialogs end
// at once with their message and nothing reaches the printer.
TEST_F(Utility, PortThatTakesNoCommands) {
  StartSim();
  AddPrinter("LPT1:");
  EXPECT_EQ(Run("click 1023\nclick 1016\ndump\nclick 1\n"), kExitDone);
  EXPECT_TRUE(Printed(Message(Text(2101, 0)))) << out_;
  EXPECT_TRUE(Printed(Message(Text(2011, ERROR_NOT_SUPPORTED)))) << out_;
  EXPECT_NE(Dumped(1034).find("Unknown"), std::string::npos);
  EXPECT_NE(Dumped(1019).find("\"enabled\":false"), std::string::npos) << Dumped(1019);
  EXPECT_TRUE(sim_->Commands().empty());
}

// A USB printer: its settings come through the port I/O library; the rate
// is the stored one (9600 when none is stored) and cannot be changed.
TEST_F(Utility, UsbPrinterReadsItsSettingsWithoutRateControls) {
  StartSim({{9600, 3, 0}, {}}, "USB001");
  AddPrinter("USB001");
  EXPECT_EQ(Run("dump\nclick 1\n"), kExitDone);
  EXPECT_NE(Dumped(1014).find("Template printing (3)"), std::string::npos) << Dumped(1014);
  EXPECT_NE(Dumped(1034).find("Wait for the power button"), std::string::npos) << Dumped(1034);
  EXPECT_NE(Dumped(1017).find("\"text\":\"9600\""), std::string::npos) << Dumped(1017);
  for (int id : {1019, 1020, 1022}) EXPECT_NE(Dumped(id).find("\"enabled\":false"), std::string::npos) << id;
}

// The program as the printer-properties page starts it: the printer's name
// is the whole command line, blanks and all; the windows are drawn offscreen
// for pictures.
TEST_F(Utility, ProgramTakesTheWholeCommandLineAsThePrinterName) {
  StartSim();
  AddPrinter("COM1:", "LM 7100 Office");
  const fs::path script = root_.path() / "script.txt";
  const fs::path shots = root_.path() / "shots";
  std::ofstream(script) << "dump\nclick 1\n";
  const std::string command = "QT_QPA_PLATFORM=offscreen " + (klm::testing::BuildBin() / "KLM71ut").string() +
                              " LM 7100 Office --script " + script.string() + " --screenshots " + shots.string() +
                              " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("\"text\":\"LM 7100 Office\""), std::string::npos) << out;
  EXPECT_NE(out.find("result 1"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(shots / "01-MAIN_PMB-shown.png")) << out;

  // Without a script, Qt's offscreen platform is no display: the program
  // refuses at once instead of showing a window nobody could close.
  pipe = ::popen(("QT_QPA_PLATFORM=offscreen timeout 20 " + (klm::testing::BuildBin() / "KLM71ut").string() +
                  " LM 7100 Office 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  out.clear();
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int bare = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(bare) && WEXITSTATUS(bare) == 1) << out;
  EXPECT_NE(out.find("no display to show the windows on"), std::string::npos) << out;
}

// A utility killed outright in an exchange leaves its printer on "FILE:";
// the next start of the utility puts the printer's own port back.
TEST_F(Utility, TheNextStartPutsBackAPortLeftByAKilledUtility) {
  StartSim({{9600, 0, 1}, {.silent = true}});
  AddPrinter("COM1:");
  const fs::path script = root_.path() / "wait.txt";
  std::ofstream(script) << "select 1015 2\nclick 1016\nwait 60000\nclick 1\n";
  const std::string program = (klm::testing::BuildBin() / "KLM71ut").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(program.c_str(), program.c_str(), kPrinter, "--script", script.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  bool switched = false;
  for (int i = 0; i < 600 && !switched; ++i) {
    switched = PrinterPort() == "FILE:";
    if (!switched) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(switched) << "the exchange never began";
  ASSERT_EQ(PrinterPort(), "FILE:");

  StartSim({{9600, 3, 1}, {}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run("dump\nclick 1\n"), kExitDone);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("printer " + std::string(kPrinter) + " was left on FILE: by an interrupted exchange; its port COM1: "
                      "is put back"),
            std::string::npos)
      << said;
  EXPECT_EQ(PrinterPort(), "COM1:");
  EXPECT_NE(Dumped(1018).find("\"text\":\"COM1:\""), std::string::npos) << Dumped(1018);
  EXPECT_NE(Dumped(1014).find("Template printing (3)"), std::string::npos) << Dumped(1014);
}

// With "0" in the stored list (not shown) the printer's rate is still the
// one selected, so Change keeps it.
TEST_F(Utility, TheCurrentRateIsSelectedAmongTheRatesShown) {
  StartSim({{9600, 0, 1}, {}});
  AddPrinter("COM1:");
  struct Case {
    const char* list;
    const char* selected;
    bool change;
  } cases[] = {
      {"0,9600,19200,38400", "9600", true},
      {"19200,9600,0", "9600", true},
      {"", "", false},  // nothing to change to: Change is disabled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    SetValue("BaudrateList", RegValue::StringUtf8(c.list));
    EXPECT_EQ(Run("dump\nclick 1\n"), kExitDone);
    const auto list = nlohmann::json::parse(Dumped(1019));
    if (*c.selected) {
      const int at = list["selection"];
      ASSERT_GE(at, 0) << list;
      EXPECT_EQ(list["items"][static_cast<std::size_t>(at)], c.selected) << list;
    }
    EXPECT_NE(Dumped(1020).find(c.change ? "\"enabled\":true" : "\"enabled\":false"), std::string::npos)
        << Dumped(1020);
  }
}

// A silent printer kept the baud-rate dialog locked for its whole search
// (about 28 s). On both views: the dialog names the rate it is trying, and
// Cancel ends the search where it is, with the port given back, no message,
// the rate shown as before and nothing stored or sent beyond the one try.
class BaudSearchOnBothViews : public Utility, public ::testing::WithParamInterface<bool> {};

TEST_P(BaudSearchOnBothViews, ShowsTheRateTriedAndCancelEndsTheSearchAsBeforeIt) {
  const bool drawn = GetParam();
  StartSim({{9600, 0, 1}, {.silent = true}});
  AddPrinter("COM1:");
  held_ = true;  // the search stops in the wait after its first rate until Cancel
  const std::string script = R"script(
select 1019 4
click 1020
wait 1500
dump
click 2
dump
click 1
)script";
  EXPECT_EQ(drawn ? RunDrawn(script) : Run(script), kExitDone);
  EXPECT_FALSE(Printed("message")) << out_;
  EXPECT_NE(Dumps(1027).at(0).find("\"text\":\"Trying 9600 baud (1 of 5)...\""), std::string::npos) << out_;
  for (const auto& [id, enabled] : {std::pair{ui::IDOK, false}, std::pair{ui::IDCANCEL, true}}) {
    bool found = false;
    for (const std::string& line : Dumps(id))
      if (line.find("\"text\":\"OK\"") != std::string::npos || line.find("\"text\":\"Cancel\"") != std::string::npos) {
        found = true;
        EXPECT_NE(line.find(enabled ? "\"enabled\":true" : "\"enabled\":false"), std::string::npos) << line;
        break;
      }
    EXPECT_TRUE(found) << id << "\n" << out_;
  }
  EXPECT_NE(Dumped(1017).find("\"text\":\"9600\""), std::string::npos) << Dumped(1017);
  EXPECT_EQ(PrinterPort(), "COM1:");
  EXPECT_EQ(sim_->Settings().baud_rate, 9600u);
  EXPECT_EQ(ReadStoredBaudRate(kDriverName), 9600u);
  // The main dialog's two opening queries and the search's one try, all at 9600.
  for (const auto& c : sim_->Commands()) EXPECT_EQ(c.line_rate, 9600u);
  if (drawn) {
    bool pictured = false;
    for (const auto& f : fs::directory_iterator(root_.path() / "shots"))
      pictured = pictured || f.path().filename().string().find("BAUDRATE") != std::string::npos;
    EXPECT_TRUE(pictured);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, BaudSearchOnBothViews, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "QtOffscreen" : "Headless"; });

// The dialog's buttons wait for the worker; closing the dialog under a
// running worker stops it, gives the port back once and forgets the value.
class CommandDialogTest : public Utility {
 protected:
  void SetUp() override {
    Utility::SetUp();
    StartSim({{9600, 0, 1}, {.silent = true}});
    AddPrinter("COM1:");
    auto lib = res::ResourceLibrary::LoadAsData(klm::testing::BuildBin() / kResourceLibrary);
    ASSERT_TRUE(lib);
    app_ = std::make_unique<UtilityApp>(std::move(*lib), DefaultLinkServices());
    UtilityState& s = app_->state();
    s.printer_name = kPrinter;
    s.driver_name = kDriverName;
    s.port_name = "COM1:";
    s.port_kind = PortKind::Com;
    s.model_codes = '5' | ('1' << 8);
    s.current_command_system = 0;
    s.desired_command_system = 3;
  }
  std::unique_ptr<UtilityApp> app_;
  ui::HeadlessPrompts prompts_;
};

TEST_F(CommandDialogTest, OkWaitsForTheWorkerAndThePortComesBackOnce) {
  ui::HeadlessView view(*app_->library().Dialog("CMDSYS"), &app_->library(), prompts_, shell_);
  CommandDialog dialog(*app_, WorkerCommand::CommandSystem);
  ASSERT_TRUE(view.Start(dialog));
  EXPECT_EQ(PrinterPort(), "FILE:");
  EXPECT_FALSE(view.Click(ui::IDOK));
  EXPECT_TRUE(view.IsEnabled(ui::IDCANCEL));
  for (int i = 0; i < 100 && !view.ended(); ++i) view.WaitAndDeliver(std::chrono::milliseconds(100));
  ASSERT_TRUE(view.ended());
  EXPECT_EQ(view.result(), 0);
  ASSERT_EQ(prompts_.asked().size(), 1u);
  EXPECT_EQ(prompts_.asked()[0].text, Text(2011, ERROR_TIMEOUT));
  EXPECT_EQ(app_->state().current_command_system, kUnknownCommandSystem);
  EXPECT_EQ(PrinterPort(), "COM1:");
}

// Cancel (or the close box) while the status request waits for a silent
// printer: the dialog ends at once without a message, the port is back and
// the value read before is still the one shown, since nothing was sent.
TEST_F(CommandDialogTest, CancelBeforeTheChangeLeavesTheStateAsItWas) {
  for (bool close_box : {false, true}) {
    SCOPED_TRACE(close_box ? "close box" : "Cancel");
    prompts_.ClearAsked();
    ui::HeadlessView view(*app_->library().Dialog("CMDSYS"), &app_->library(), prompts_, shell_);
    CommandDialog dialog(*app_, WorkerCommand::CommandSystem);
    ASSERT_TRUE(view.Start(dialog));
    EXPECT_EQ(PrinterPort(), "FILE:");
    if (close_box) {
      view.CloseBox();
    } else {
      EXPECT_TRUE(view.Click(ui::IDCANCEL));
    }
    ASSERT_TRUE(view.ended());
    EXPECT_EQ(view.result(), ui::IDCANCEL);
    EXPECT_TRUE(prompts_.asked().empty());
    EXPECT_EQ(app_->state().current_command_system, 0u);
    EXPECT_EQ(PrinterPort(), "COM1:");
    view.Destroy();
  }
  EXPECT_FALSE(HasCommand(*sim_, {0x1B, 0x69, 0x55, 0x61, 0x00, 0x03}));
}

// Stepped through the search one rate at a time: the dialog names every
// rate in the order it is tried, then the search fails with its message and
// the rate is left as it was.
TEST_F(CommandDialogTest, TheBaudSearchNamesEveryRateInTheOrderTried) {
  held_ = true;
  app_ = std::make_unique<UtilityApp>(std::move(*res::ResourceLibrary::LoadAsData(klm::testing::BuildBin() / kResourceLibrary)),
                                      Services());
  UtilityState& s = app_->state();
  s.printer_name = kPrinter;
  s.driver_name = kDriverName;
  s.port_name = "COM1:";
  s.port_kind = PortKind::Com;
  s.model_codes = '5' | ('1' << 8);
  s.current_baud_rate = 19200;
  s.baud_list = ParseBaudrateList("9600,19200,38400,0,57600");
  s.selected_baud_text = "38400";
  ui::HeadlessView view(*app_->library().Dialog("BAUDRATE"), &app_->library(), prompts_, shell_);
  CommandDialog dialog(*app_, WorkerCommand::BaudRate);
  ASSERT_TRUE(view.Start(dialog));
  std::vector<std::string> shown;
  for (int step = 0; step < 3; ++step) {
    ASSERT_TRUE(held_clock_.AwaitHeld()) << step;
    view.WaitAndDeliver(std::chrono::milliseconds(50));
    shown.push_back(view.Text(control::kBaudSearchText));
    held_clock_.Release();
  }
  for (int i = 0; i < 100 && !view.ended(); ++i) view.WaitAndDeliver(std::chrono::milliseconds(100));
  ASSERT_TRUE(view.ended());
  EXPECT_EQ(shown, (std::vector<std::string>{"Trying 19200 baud (1 of 3)...", "Trying 9600 baud (2 of 3)...",
                                             "Trying 38400 baud (3 of 3)..."}));
  EXPECT_EQ(view.result(), 0);
  ASSERT_EQ(prompts_.asked().size(), 1u);
  EXPECT_EQ(prompts_.asked()[0].text, Text(2005, ERROR_TIMEOUT));
  EXPECT_EQ(s.current_baud_rate, 19200u);
  EXPECT_EQ(PrinterPort(), "COM1:");
}

TEST_F(CommandDialogTest, ClosedUnderARunningWorker) {
  {
    ui::HeadlessView view(*app_->library().Dialog("CMDSYS"), &app_->library(), prompts_, shell_);
    CommandDialog dialog(*app_, WorkerCommand::CommandSystem);
    ASSERT_TRUE(view.Start(dialog));
    EXPECT_EQ(PrinterPort(), "FILE:");
    view.Destroy();
  }
  EXPECT_EQ(PrinterPort(), "COM1:");
  EXPECT_EQ(app_->state().current_command_system, kUnknownCommandSystem);
  EXPECT_TRUE(prompts_.asked().empty());
}

}  // namespace
}  // namespace klm::utility::app
