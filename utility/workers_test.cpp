/*
 * Tests the command workers against a simulated printer. Each case starts the sim, builds a
 * UtilityState for a port name, and runs a worker either directly with RunWorker or through a
 * CommandSession. It then checks the outcome, the reports, the bytes the sim took and the waits
 * recorded by clock_. Reports and the fixture's RatesAskedAt and SettingTraffic turn the sim's
 * command log into lists to compare, and most cases then pass the outcome to ApplyOutcome and
 * check the state it leaves. Session cases run the worker on its own thread and follow it through
 * the report sink, with real waits where a stop must cut them short.
 */
#include "utility/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ports.h"
#include "utility/serial_channel.h"
#include "utility/testing/sim_fixture.h"
#include "utility/utility_settings.h"

namespace klm::utility {
namespace {

using CommandKind = testing::SimCommand;
using EngineOptions = testing::SimOptions;
using Bytes = std::vector<std::uint8_t>;
using Kind = WorkerReport::Kind;

// Collects the reports a dialog would receive.
struct Reports {
  // The sink runs on the worker's thread, so each push takes this lock; readers such as Progress()
  // read without it, and only after the worker has ended.
  std::mutex m;
  std::vector<WorkerReport> list;
  ReportSink Sink() {
    return [this](const WorkerReport& r) {
      std::lock_guard lock(m);
      list.push_back(r);
    };
  }
  // Keeps only the percentages, in the order sent, so a test can compare the whole sequence of
  // Progress steps in one check.
  std::vector<std::uint32_t> Progress() {
    std::vector<std::uint32_t> out;
    for (const auto& r : list)
      if (r.kind == Kind::Progress) out.push_back(r.value);
    return out;
  }
};

// Each case starts its own sim with StartSim and drops it with sim_.reset(), so the command log
// these helpers read covers one worker run only.
class Workers : public testing::SimFixture {
 protected:
  // The line rates of the status requests, in order, once each (a request
  // at a rate the printer is not at arrives as bytes of no command).
  std::vector<std::uint32_t> RatesAskedAt() {
    // Commands with no kind count as status requests, since bytes sent at a rate the printer is
    // not at do not parse. Back-to-back entries at one rate are merged, so retries at one rate
    // count as a single rate asked.
    std::vector<std::uint32_t> rates;
    for (const auto& c : sim_->Commands())
      if ((!c.kind || *c.kind == CommandKind::StatusRequest) && (rates.empty() || rates.back() != c.line_rate))
        rates.push_back(c.line_rate);
    return rates;
  }
  // The serial bytes the printer took, in order, without the status requests.
  std::vector<Bytes> SettingTraffic() {
    // Leaves out both status requests and unparsed bytes, so only commands the printer recognised
    // as something else remain.
    std::vector<Bytes> out;
    for (const auto& c : sim_->Commands())
      if (c.kind && *c.kind != CommandKind::StatusRequest) out.push_back(c.bytes);
    return out;
  }
};

// The setting workers' expected traffic begins with these bytes twice, and the baud-rate traffic
// has them at index 1.
const Bytes kMode{0x1B, 0x69, 0x61, 0x01};

// The sim answers on a serial path behind "QMCOM1:", so no CommandSession or port switch is
// involved. Progress runs 10, 20, 30, 50, 70, 100, and exactly one 500 ms wait is recorded.
TEST_F(Workers, CommandSystem3IsSentAndCheckedByByte30) {
  StartSim();
  UtilityState state = State("QMCOM1:");
  state.desired_command_system = 3;
  Reports reports;
  WorkerOutcome out = RunWorker(WorkerCommand::CommandSystem, state, reports.Sink(), Services());
  ASSERT_TRUE(out.succeeded) << out.failure_id << " " << reports.list.back().detail;
  EXPECT_EQ(SettingTraffic(), (std::vector<Bytes>{kMode, kMode, {0x1B, 0x69, 0x55, 0x61, 0x00, 0x03},
                                                   {0x1B, 0x69, 0x55, 0x61, 0x01}}));
  EXPECT_EQ(sim_->Settings().command_system, 3);
  EXPECT_EQ(reports.Progress(), (std::vector<std::uint32_t>{10, 20, 30, 50, 70, 100}));
  EXPECT_EQ(reports.list.back().kind, Kind::Success);
  EXPECT_EQ(clock_.waits(), std::vector<std::uint32_t>{500});
  ApplyOutcome(WorkerCommand::CommandSystem, out, state);
  EXPECT_EQ(state.current_command_system, 3u);
}

// The printer starts at command system 3 and power-on 1, and the state asks for 1 and 0, so a
// stored value can be told apart from the starting one.
TEST_F(Workers, SettingWorkersOnEveryPortKindStoreWhatThePrinterKeeps) {
  struct Case {
    WorkerCommand command;
    const char* port;
  } cases[] = {
      {WorkerCommand::CommandSystem, "COM1:"}, {WorkerCommand::CommandSystem, "USB001"},
      {WorkerCommand::PowerOn, "QMCOM1:"},     {WorkerCommand::PowerOn, "USB001"},
      {WorkerCommand::Initialise, "COM1:"},    {WorkerCommand::Initialise, "USB001"},
  };
  // Registered once before the loop; each case then starts a fresh sim that serves both "COM1:"
  // and "USB001".
  AddPrinter("COM1:");
  for (const auto& c : cases) {
    EngineOptions options;
    options.printer.command_system = 3;
    options.printer.power_on = 1;
    StartSim(options, "COM1:", "USB001");
    UtilityState state = State(c.port);
    state.desired_command_system = 1;
    state.desired_power_on = 0;
    Reports reports;
    WorkerOutcome out = RunWorker(c.command, state, reports.Sink(), Services());
    ASSERT_TRUE(out.succeeded) << c.port << ": " << reports.list.back().detail;
    ApplyOutcome(c.command, out, state);
    // PowerOn leaves the command system alone, so it is checked only for the other two commands.
    // Initialise is expected to leave 0 even though the state asks for 1.
    if (c.command != WorkerCommand::PowerOn) {
      EXPECT_EQ(state.current_command_system, c.command == WorkerCommand::Initialise ? 0u : 1u) << c.port;
    }
    // CommandSystem does not touch the power-on setting; both PowerOn and Initialise are expected
    // to leave 0.
    if (c.command != WorkerCommand::CommandSystem) {
      EXPECT_EQ(state.current_power_on, 0u) << c.port;
    }
    EXPECT_EQ(reports.Progress().back(), 100u);
    // c.port is a const char*, so it is compared through std::string to test the text, not the
    // pointer.
    if (c.command == WorkerCommand::Initialise && c.port == std::string("COM1:")) {
      EXPECT_EQ(SettingTraffic(), (std::vector<Bytes>{kMode, kMode, {0x1B, 0x69, 0x55, 0x70, 0x00, 0x00},
                                                       {0x1B, 0x69, 0x55, 0x61, 0x00, 0x00},
                                                       {0x1B, 0x69, 0x55, 0x70, 0x01}, {0x1B, 0x69, 0x55, 0x61, 0x01}}));
      // Initialise reports eleven steps against six for the command system alone, and its traffic
      // holds two writes and two reads where CommandSystem has one of each.
      EXPECT_EQ(reports.Progress(), (std::vector<std::uint32_t>{10, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100}));
    }
    sim_.reset();
  }
}

// Wraps the real port so a test can make reading the time-outs fail.
class NoTimeoutsChannel final : public SerialChannel {
 public:
  // Forwards every call to the real channel except GetTimeouts, which always fails. This makes the
  // worker meet an unreadable port setting after the open has succeeded.
  explicit NoTimeoutsChannel(std::unique_ptr<SerialChannel> inner) : inner_(std::move(inner)) {}
  Result<LineSettings> GetSettings() override { return inner_->GetSettings(); }
  Status SetSettings(const LineSettings& s) override { return inner_->SetSettings(s); }
  Result<CommTimeouts> GetTimeouts() override { return MakeError(ERROR_INVALID_HANDLE, "time-outs unreadable"); }
  Status SetTimeouts(const CommTimeouts& t) override { return inner_->SetTimeouts(t); }
  Status Purge() override { return inner_->Purge(); }
  Status ClearErrors() override { return inner_->ClearErrors(); }
  Result<std::uint32_t> ModemStatus() override { return inner_->ModemStatus(); }
  Result<std::size_t> Read(std::span<std::uint8_t> b) override { return inner_->Read(b); }
  Result<std::size_t> Write(std::span<const std::uint8_t> b) override { return inner_->Write(b); }
 private:
  std::unique_ptr<SerialChannel> inner_;
};

// Each case breaks one step. The sim serves COM7 while the state names COM1, so the port is not
// mapped. A current rate of 0 makes the mode text be refused, and 14400 is a rate the line cannot
// take. A silent printer, another model, or a desired value the printer does not keep (2 or 7)
// each lead to their own failure id.
TEST_F(Workers, FailuresCarryTheirIdAndTheWorkersOwnErrorAfterThePortIsClosed) {
  struct Case {
    const char* name;
    WorkerCommand command;
    testing::Misbehaviour mb;
    std::uint32_t current_rate = 9600;
    std::uint8_t desired = 1;
    bool map_port = true;
    bool break_timeouts = false;
    std::uint32_t failure_id;
  } cases[] = {
      {"port not mapped", WorkerCommand::CommandSystem, {}, 9600, 1, false, false, failure::kNotMapped},
      {"time-outs unreadable", WorkerCommand::PowerOn, {}, 9600, 1, true, true, failure::kSettingsUnreadable},
      {"mode text refused", WorkerCommand::CommandSystem, {}, 0, 1, true, false, failure::kModeRefused},
      {"rate the line cannot take", WorkerCommand::Initialise, {}, 14400, 1, true, false, failure::kSettingsNotApplied},
      {"silent printer", WorkerCommand::Initialise, {.silent = true}, 9600, 1, true, false, failure::kStatusFailed},
      {"other model", WorkerCommand::CommandSystem, {.model_codes = 0x3939}, 9600, 1, true, false, failure::kWrongModel},
      {"value not kept", WorkerCommand::CommandSystem, {}, 9600, 2, true, false, failure::kCommandSystemDiffers},
      {"power-on not kept", WorkerCommand::PowerOn, {}, 9600, 7, true, false, failure::kPowerOnDiffers},
  };
  for (const auto& c : cases) {
    EngineOptions options;
    options.misbehaviour = c.mb;
    StartSim(options, c.map_port ? "COM1:" : "COM7:");
    UtilityState state = State("COM1:");
    state.current_baud_rate = c.current_rate;
    state.desired_command_system = c.desired;
    state.desired_power_on = c.desired;
    // Both current values start at 1, so the reset to kUnknownCommandSystem or kUnknownPowerOn
    // after ApplyOutcome is visible.
    state.current_command_system = 1;
    state.current_power_on = 1;
    LinkServices services = Services();
    if (c.break_timeouts)
      services.open_serial = [](const std::string& path) -> Result<std::unique_ptr<SerialChannel>> {
        auto port = OpenTermiosChannel(path);
        if (!port) return port.error();
        return std::unique_ptr<SerialChannel>(std::make_unique<NoTimeoutsChannel>(std::move(*port)));
      };
    bool port_free_at_failure = false;
    Reports reports;
    // Opening the serial path from inside the Failure report succeeds only if the worker has
    // already closed it. The check is skipped for the unmapped case, where the worker never opened
    // the sim's path.
    ReportSink sink = [&](const WorkerReport& r) {
      // The dialog may show its message at once: the port must be closed by then.
      if (r.kind == Kind::Failure && c.map_port) port_free_at_failure = static_cast<bool>(OpenTermiosChannel(sim_->serial_path()));
      reports.Sink()(r);
    };
    WorkerOutcome out = RunWorker(c.command, state, sink, services);
    EXPECT_FALSE(out.succeeded) << c.name;
    EXPECT_EQ(out.failure_id, c.failure_id) << c.name;
    // Every failure must carry a nonzero error code of the worker's own, and the Failure report
    // must carry the same one.
    EXPECT_NE(out.error_code, 0u) << c.name;
    ASSERT_FALSE(reports.list.empty()) << c.name;
    const WorkerReport& last = reports.list.back();
    EXPECT_EQ(last.kind, Kind::Failure) << c.name;
    EXPECT_EQ(last.value, c.failure_id) << c.name;
    EXPECT_EQ(last.error_code, out.error_code) << c.name;
    if (c.map_port) {
      EXPECT_TRUE(port_free_at_failure) << c.name;
    }
    ApplyOutcome(c.command, out, state);
    if (c.command == WorkerCommand::CommandSystem) {
      EXPECT_EQ(state.current_command_system, kUnknownCommandSystem) << c.name;
    } else {
      EXPECT_EQ(state.current_power_on, kUnknownPowerOn) << c.name;
    }
    sim_.reset();
  }
}

// On "COM1:" the session switches the printer to "FILE:" while the worker runs, and the port's
// default configuration takes the new rate. On "QMCOM1:" neither happens, and COM1's default
// configuration stays at 9600.
TEST_F(Workers, BaudRateChangeOnAComPortAlsoChangesItsDefaultConfiguration) {
  struct Case {
    const char* port;
    bool default_config_follows;
  } cases[] = {{"COM1:", true}, {"QMCOM1:", false}};
  for (const auto& c : cases) {
    // Each case gets its own root, so the first case's stored rate and default configuration
    // cannot leak into the second.
    klm::testing::TempRoot root;  // each case on a fresh machine
    AddPrinter(c.port);
    StartSim();
    UtilityState state = State(c.port);
    state.selected_baud_text = "115200";
    state.baud_list = ParseBaudrateList("9600,19200,115200");
    std::string port_during_run;
    Reports reports;
    ReportSink sink = [&](const WorkerReport& r) {
      // Progress 50 comes while the session is still running, so the printer's port read here
      // shows whether it was switched to "FILE:".
      if (r.kind == Kind::Progress && r.value == 50) port_during_run = PrinterPort();
      reports.Sink()(r);
    };
    auto session = CommandSession::Start(WorkerCommand::BaudRate, state, sink, Services());
    ASSERT_TRUE(session);
    WorkerOutcome out = (*session)->Finish();
    ASSERT_TRUE(out.succeeded) << c.port << ": " << reports.list.back().detail;
    EXPECT_EQ(PrinterPort(), c.port);
    EXPECT_EQ(port_during_run, c.default_config_follows ? "FILE:" : c.port);

    // Switch command mode, then the new rate in hundreds at the old rate; the
    // last mode switch belongs to the status request at the new rate.
    std::vector<Bytes> traffic = SettingTraffic();
    // The four entries are the same pair of kMode messages, around the rate change at index 2.
    ASSERT_EQ(traffic.size(), 4u);
    EXPECT_EQ(traffic[1], kMode);
    EXPECT_EQ(traffic[2], (Bytes{0x1B, 0x69, 0x42, 0x80, 0x04}));
    auto wire = sim_->Commands();
    // The last command on the wire is a status request at 115200, so the worker confirms the
    // printer at its new rate.
    EXPECT_EQ(wire.back().kind, CommandKind::StatusRequest);
    EXPECT_EQ(wire.back().line_rate, 115200u);
    EXPECT_EQ(sim_->Settings().baud_rate, 115200u);
    EXPECT_EQ(clock_.waits(), (std::vector<std::uint32_t>{3000, 500}));

    ApplyOutcome(WorkerCommand::BaudRate, out, state);
    EXPECT_EQ(state.current_baud_rate, 115200u);
    EXPECT_EQ(ReadStoredBaudRate(testing::kDriver), 115200u);
    auto config = platform::GetDefaultCommConfig("COM1");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->baud_rate, c.default_config_follows ? 115200u : 9600u) << c.port;
    sim_.reset();
    // The waits are cleared so the second case's list starts empty.
    clock_.ClearWaits();
  }
}

// The printer is at 19200 while the state believes 9600. The search asks at 9600, skips 9600 when
// the list repeats it, fails at 4800, and finds the printer at 19200. Each failed try is followed
// by a 5000 ms wait, then come the same 3000 and 500 ms waits as a direct change.
TEST_F(Workers, RateSearchSkipsTheCurrentRateAndWaitsBetweenTries) {
  EngineOptions options;
  options.printer.baud_rate = 19200;
  StartSim(options);
  UtilityState state = State("QMCOM1:");
  state.current_baud_rate = 9600;
  state.selected_baud_text = "38400";
  state.baud_list = ParseBaudrateList("9600,4800,19200,57600");
  Reports reports;
  WorkerOutcome out = RunWorker(WorkerCommand::BaudRate, state, reports.Sink(), Services());
  ASSERT_TRUE(out.succeeded) << reports.list.back().detail;
  std::vector<std::uint32_t> status_rates;
  for (const auto& c : sim_->Commands())
    if (!c.kind || *c.kind == CommandKind::StatusRequest) status_rates.push_back(c.line_rate);
  // 9600 once (not again from the list), 4800, then found at 19200; the last
  // request is at the new rate.
  std::vector<std::uint32_t> tried;
  for (std::uint32_t r : status_rates)
    if (tried.empty() || tried.back() != r) tried.push_back(r);
  EXPECT_EQ(tried, (std::vector<std::uint32_t>{9600, 4800, 19200, 38400}));
  EXPECT_EQ(clock_.waits(), (std::vector<std::uint32_t>{5000, 5000, 3000, 500}));
  EXPECT_EQ(sim_->Settings().baud_rate, 38400u);
  EXPECT_EQ(out.baud_rate, 38400u);
}

// With only "0" in the list, BaudSearchOrder is just the current 9600. One silent try and its 5000
// ms wait end the search after Progress 30, and the stored rate stays 9600.
TEST_F(Workers, AnEmptyRateListWithASilentPrinterEndsIn2005AfterOneWait) {
  EngineOptions options;
  options.misbehaviour.silent = true;
  StartSim(options);
  UtilityState state = State("QMCOM1:");
  state.selected_baud_text = "19200";
  state.baud_list = {"0"};
  Reports reports;
  WorkerOutcome out = RunWorker(WorkerCommand::BaudRate, state, reports.Sink(), Services());
  EXPECT_EQ(out.failure_id, failure::kNoWorkingRate);
  EXPECT_EQ(clock_.waits(), std::vector<std::uint32_t>{5000});
  EXPECT_EQ(reports.Progress(), (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(ReadStoredBaudRate(testing::kDriver), 9600u);
}

// "LPT1:" is the port kind that has no worker for these three commands. Start fails with
// ERROR_NOT_SUPPORTED before any report, and the printer's port is never switched.
TEST_F(Workers, PortKind4StartsNoWorkerForTheSettingCommands) {
  AddPrinter("LPT1:");
  UtilityState state = State("LPT1:");
  for (WorkerCommand c : {WorkerCommand::CommandSystem, WorkerCommand::PowerOn, WorkerCommand::Initialise}) {
    bool reported = false;
    auto session = CommandSession::Start(c, state, [&](const WorkerReport&) { reported = true; }, Services());
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().code, ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(reported);
    UtilityState after = state;
    after.current_command_system = 1;
    after.current_power_on = 1;
    // Both current values are set to 1 first, so applying NoWorkerOutcome visibly resets the one
    // the command owns.
    ApplyOutcome(c, NoWorkerOutcome(), after);
    EXPECT_EQ(NoWorkerOutcome().failure_id, failure::kStatusFailed);
    if (c == WorkerCommand::CommandSystem) {
      EXPECT_EQ(after.current_command_system, kUnknownCommandSystem);
    } else {
      EXPECT_EQ(after.current_power_on, kUnknownPowerOn);
    }
  }
  EXPECT_EQ(PrinterPort(), "LPT1:");
}

TEST_F(Workers, ADialogThatEndsEarlyStopsItsWorkerAndGetsThePortBack) {
  // A silent printer keeps the baud-rate worker searching; the dialog closes.
  EngineOptions options;
  options.misbehaviour.silent = true;
  StartSim(options);
  AddPrinter("COM1:");
  UtilityState state = State("COM1:");
  state.selected_baud_text = "19200";
  state.baud_list = ParseBaudrateList("1200,2400,4800,19200,38400");
  // Real waits are used here: with the test clock the search could end before the dialog closes.
  LinkServices services = DefaultLinkServices();  // real waits, cut short by the stop
  std::mutex m;
  std::vector<WorkerReport> reports;
  bool searching = false;
  std::condition_variable cv;
  auto session = CommandSession::Start(
      WorkerCommand::BaudRate, state,
      [&](const WorkerReport& r) {
        std::lock_guard lock(m);
        reports.push_back(r);
        // Progress 20 is the last report before the search's first Trying, so the worker is
        // searching with the port switched when the wait below returns.
        if (r.kind == Kind::Progress && r.value == 20) searching = true;
        cv.notify_all();
      },
      services);
  ASSERT_TRUE(session);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return searching; });
  }
  EXPECT_EQ(PrinterPort(), "FILE:");
  // Destroying the session stands in for the dialog closing without Finish(). It stops the worker,
  // joins it and gives "COM1:" back before reset() returns.
  session->reset();
  EXPECT_EQ(PrinterPort(), "COM1:");
  // Only Progress and Trying may appear: a stopped worker sends no Failure or Success.
  for (const auto& r : reports) EXPECT_TRUE(r.kind == Kind::Progress || r.kind == Kind::Trying);
  EXPECT_TRUE(OpenTermiosChannel(sim_->serial_path()));  // the worker let go of the port
}

// The rates a silent printer is asked at, each named before it is asked:
// the current one, then the list's up to its "0" without the current one.
TEST_F(Workers, TheBaudSearchNamesEachRateBeforeAskingAtIt) {
  EngineOptions options;
  options.misbehaviour.silent = true;
  StartSim(options);
  UtilityState state = State("QMCOM1:");
  state.current_baud_rate = 19200;
  state.selected_baud_text = "38400";
  state.baud_list = ParseBaudrateList("9600,19200,4800,0,38400");
  // Current 19200 comes first. The list then gives 9600, skips its own 19200, gives 4800, and
  // stops at its "0", so 38400 is never tried.
  ASSERT_EQ(BaudSearchOrder(state), (std::vector<std::uint32_t>{19200, 9600, 4800}));
  Reports reports;
  WorkerOutcome out = RunWorker(WorkerCommand::BaudRate, state, reports.Sink(), Services());
  EXPECT_EQ(out.failure_id, failure::kNoWorkingRate);
  std::vector<std::pair<Kind, std::uint32_t>> seen;
  for (const auto& r : reports.list) seen.emplace_back(r.kind, r.value);
  // The Trying values 0, 1 and 2 are indices into that order, each sent before its request.
  // Progress 30 follows the last failed try, and then comes the failure.
  EXPECT_EQ(seen, (std::vector<std::pair<Kind, std::uint32_t>>{{Kind::Progress, 10},
                                                                {Kind::Progress, 20},
                                                                {Kind::Trying, 0},
                                                                {Kind::Trying, 1},
                                                                {Kind::Trying, 2},
                                                                {Kind::Progress, 30},
                                                                {Kind::Failure, failure::kNoWorkingRate}}));
  const std::vector<std::uint32_t> asked = RatesAskedAt();
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{19200, 9600, 4800}));
}

// A Cancel while a request waits for a silent printer ends that request at
// once, not at the end of its budget (1750 ms at 300 baud), and no other rate
// is tried; the printer's port comes back and nothing is reported after.
TEST_F(Workers, ACancelEndsTheRequestUnderWayAndTheSearch) {
  EngineOptions options;
  options.misbehaviour.silent = true;
  StartSim(options);
  AddPrinter("COM1:");
  UtilityState state = State("COM1:");
  // At 300 baud the first request waits up to 1750 ms. A Finish that returns in under 1000 ms
  // therefore shows that the stop cut the wait short.
  state.current_baud_rate = 300;
  state.selected_baud_text = "19200";
  state.baud_list = ParseBaudrateList("9600,19200");
  std::mutex m;
  std::condition_variable cv;
  std::vector<WorkerReport> reports;
  auto session = CommandSession::Start(
      WorkerCommand::BaudRate, state,
      [&](const WorkerReport& r) {
        std::lock_guard lock(m);
        reports.push_back(r);
        cv.notify_all();
      },
      DefaultLinkServices());
  ASSERT_TRUE(session);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20),
                            [&] { return !reports.empty() && reports.back().kind == Kind::Trying; }));
  }
  // 200 ms after Trying 0 the worker is waiting on its first request's reply, not between steps.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the request is waiting for its reply
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE((*session)->Cancel());
  const WorkerOutcome out = (*session)->Finish();
  const auto took = std::chrono::steady_clock::now() - pressed;
  EXPECT_TRUE(out.cancelled);
  // No rate was stored, so ApplyOutcome would leave current_baud_rate as it was.
  EXPECT_FALSE(out.baud_rate);
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(PrinterPort(), "COM1:");
  {
    std::lock_guard lock(m);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().kind, Kind::Trying);
    EXPECT_EQ(reports.back().value, 0u);
  }
  const std::vector<std::uint32_t> asked = RatesAskedAt();
  // Only the current rate was asked at. The cancel stopped the search before 9600 or 19200 from
  // the list.
  EXPECT_EQ(asked, std::vector<std::uint32_t>{300});
}

// Once the worker has begun to send the change, Cancel is refused and the
// worker runs to its end: the printer is never left in a state nobody read.
TEST_F(Workers, ACancelAfterTheChangeBeganIsRefused) {
  StartSim();
  AddPrinter("COM1:");
  UtilityState state = State("COM1:");
  state.desired_command_system = 3;
  // Start may fire the Committing report before it returns, so the sink waits until the main
  // thread has published the session.
  std::atomic<CommandSession*> running{nullptr};
  // Stays at -1 if the sink never saw Committing, so the check below also proves Cancel was
  // called.
  std::atomic<int> refused{-1};
  auto session = CommandSession::Start(
      WorkerCommand::CommandSystem, state,
      [&](const WorkerReport& r) {
        // Cancel is called from the worker's own thread inside the Committing report. Since the
        // change is already under way, it must return false and leave the worker to finish.
        if (r.kind != Kind::Committing) return;
        while (running.load() == nullptr) std::this_thread::yield();
        refused = running.load()->Cancel() ? 0 : 1;
      },
      Services());
  ASSERT_TRUE(session);
  running = session->get();
  const WorkerOutcome out = (*session)->Finish();
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(out.succeeded);
  EXPECT_FALSE(out.cancelled);
  EXPECT_EQ(out.command_system, 3u);
  EXPECT_EQ(sim_->Settings().command_system, 3);
  EXPECT_EQ(PrinterPort(), "COM1:");
}

}  // namespace
}  // namespace klm::utility
