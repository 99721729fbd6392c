/*
 * Runs one printer command on a worker thread and turns its end into a WorkerOutcome.
 * CommandSession::Start launches a jthread that calls RunWorker, which wraps the clock so a stop
 * also ends waits, picks a worker body by command and port kind, and maps the body's Step to an
 * outcome plus a final report. Every body does a status request and model check, then passes the
 * commit gate, writes its command and reads the printer's answer. The gate and Cancel share the
 * session's gate_ mutex, so once the worker has committed, Cancel is refused. Finish joins the
 * thread, caches the result and restores the port switch; ApplyOutcome then folds the outcome into
 * the UtilityState.
 */
#include "utility/workers.h"

#include <charconv>

#include "platform/ports.h"
#include "utility/printer_commands.h"
#include "utility/printer_requests.h"
#include "utility/serial_link.h"
#include "utility/utility_settings.h"

namespace klm::utility {

namespace {

// A failure raised inside a worker: the message id and the worker's own error.
struct Failed {
  // A failure:: message id, or 0 for a stop; RunWorker checks for a stop before it reports a
  // failure, so id 0 is never sent.
  std::uint32_t id;
  Error error;
};

// What a worker body returns: nothing on success, the failure otherwise.
using Step = std::optional<Failed>;

Failed Fail(std::uint32_t id, const Error& error) { return Failed{id, error}; }

// Fails with kWrongModel when the status reply's model codes do not match state.model_codes.
Step CheckModel(const Reply& status, const UtilityState& state) {
  if (ModelCheck(status, state.model_codes)) return std::nullopt;
  return Fail(failure::kWrongModel, MakeError(kWrongModelError, "the status reply has other model codes"));
}

// Reports on behalf of a worker; silent once a stop was requested, because
// the dialog that would receive the reports may be gone.
class Reporter {
 public:
  // sink_ and commit_ are kept as references, so the caller's sink and gate must outlive the
  // Reporter; in RunWorker they are its parameters.
  Reporter(const ReportSink& sink, std::stop_token stop, const CommitGate& commit)
      : sink_(sink), stop_(std::move(stop)), commit_(commit) {}
  void Progress(std::uint32_t percent) const { Send({WorkerReport::Kind::Progress, percent, 0, {}}); }
  void Trying(std::size_t index) const {
    Send({WorkerReport::Kind::Trying, static_cast<std::uint32_t>(index), 0, {}});
  }
  // Before the first byte that changes the printer: false when stopped.
  bool Commit() const {
    // With a gate, the gate alone decides (the session's gate refuses after a stop and records the
    // commit); without one, only the stop token does.
    if (commit_ ? !commit_() : stopped()) return false;
    Send({WorkerReport::Kind::Committing, 0, 0, {}});
    return true;
  }
  // Dropped when there is no sink or a stop was requested, so after a stop not even the final
  // Success or Failure report is sent.
  void Send(const WorkerReport& r) const {
    if (sink_ && !stop_.stop_requested()) sink_(r);
  }
  bool stopped() const { return stop_.stop_requested(); }
  const std::stop_token& token() const { return stop_; }

 private:
  const ReportSink& sink_;
  std::stop_token stop_;
  const CommitGate& commit_;
};

// Returned with id 0 by every worker that notices a stop.
const Error kCancelled{ERROR_GEN_FAILURE, "stopped on request"};

// Decimal value of the leading digits, as the dialogs' texts are read.
std::uint32_t DecimalValue(std::string_view text) {
  // from_chars stops at the first non-digit: "19200 bps" gives 19200, while text that starts with
  // no digit, or overflows, leaves v at 0.
  std::uint32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// The first steps of every serial worker: open, line set-up at `rate_text`,
// request time-outs.
Step SerialPrologue(const UtilityState& state, std::string_view rate_text, const LinkServices& services,
                    const Reporter& report, std::optional<ScopedSerialPort>& port) {
  // A port-mapping failure (ERROR_UNKNOWN_PORT) gets kNotMapped; every other open error gets
  // kOpen.
  auto opened = OpenSerialPort(state.port_name, state.port_kind, services);
  // A port without a device is not "in use by another program": say which.
  if (!opened)
    return Fail(opened.error().code == ERROR_UNKNOWN_PORT ? failure::kNotMapped : failure::kOpen, opened.error());
  // The port goes to the caller's optional so it stays open for the worker's later steps and is
  // released with the worker's locals.
  port.emplace(std::move(*opened));
  report.Progress(10);
  (void)(*port)->ModemStatus();
  (void)(*port)->Purge();
  // The settings are only checked for readability; the value itself is not used.
  if (auto settings = (*port)->GetSettings(); !settings) return Fail(failure::kSettingsUnreadable, settings.error());
  report.Progress(20);
  // ConfigureLine sets step to the stage it reached: 0 gives kSettingsUnreadable, 1 gives
  // kModeRefused, any later stage kSettingsNotApplied.
  int step = 0;
  if (Status s = ConfigureLine(**port, rate_text, &step); !s)
    return Fail(step == 0 ? failure::kSettingsUnreadable : step == 1 ? failure::kModeRefused : failure::kSettingsNotApplied,
                s.error());
  // A port whose time-outs cannot be read is reported like one whose settings
  // cannot: ending silently would leave the dialog waiting forever.
  if (Status s = SetRequestTimeouts(**port); !s) return Fail(failure::kSettingsUnreadable, s.error());
  return std::nullopt;
}

Step BaudRateWorker(const UtilityState& state, WorkerOutcome& out, const LinkServices& services,
                    const Reporter& report) {
  Clock& clock = *services.clock;
  const std::uint32_t new_rate = DecimalValue(state.selected_baud_text);
  std::optional<ScopedSerialPort> port;
  // The line is first set to the selected rate; the search below passes each candidate rate to
  // SerialStatusRequest.
  if (Step f = SerialPrologue(state, state.selected_baud_text, services, report, port)) return f;

  // Find the rate the printer listens at: the current one, else the list,
  // with a pause after each rate that got no answer.
  std::optional<std::uint32_t> working_rate;
  std::optional<Reply> status;
  Error last_error{ERROR_TIMEOUT, "the printer answered at no rate"};
  // Always starts with the current rate, so the search makes at least one attempt.
  const std::vector<std::uint32_t> order = BaudSearchOrder(state);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Checked before every attempt, so a stop during the search ends it before the next rate is
    // tried.
    if (report.stopped()) return Fail(0, kCancelled);
    report.Trying(i);
    if (auto s = SerialStatusRequest(**port, order[i], clock)) {
      working_rate = order[i];
      status = *s;
      break;
    } else {
      last_error = s.error();
    }
    // Only reached after a failed rate, including the last one: three silent rates cost three 5000
    // ms waits. Sleep returns false on a stop.
    if (!clock.Sleep(5000, report.token())) return Fail(0, kCancelled);
  }
  report.Progress(30);
  // last_error holds the error of the last rate tried.
  if (!working_rate) return Fail(failure::kNoWorkingRate, last_error);
  if (Step f = CheckModel(*status, state)) return f;

  // Nothing up to here changed the printer; after the commit, Cancel returns false and the worker
  // runs to its end.
  if (!report.Commit()) return Fail(0, kCancelled);
  (void)(*port)->Purge();
  (void)TimedWrite(**port, kSwitchCommandMode, kCommandWriteLimitMs, clock);
  if (Status w = TimedWrite(**port, SetBaudRateCommand(new_rate), kCommandWriteLimitMs, clock); !w)
    return Fail(failure::kBaudNotWritten, w.error());
  report.Progress(50);
  if (!clock.Sleep(3000, report.token())) return Fail(0, kCancelled);

  // The printer confirms at the rate it was asked at, then changes.
  Reply confirm{};
  // The budget follows working_rate because the confirmation still comes at the old rate; at 9600
  // the reply budget is computed for 9600 even when 115200 was asked for.
  if (Status r = SerialSynchronisedRead(**port, confirm, ReplyBudgetMs(*working_rate), clock); !r)
    return Fail(failure::kNoReplyAfterBaud, r.error());
  report.Progress(70);
  // Proves the printer really moved before anything is stored.
  if (auto s = SerialStatusRequest(**port, new_rate, clock); !s) return Fail(failure::kNoReplyAtNewRate, s.error());
  report.Progress(100);
  // Written only after the printer answered at new_rate, so a failure before this point stores no
  // new rate for the driver.
  if (Status w = WriteStoredBaudRate(state.driver_name, new_rate); !w) return Fail(failure::kBaudNotStored, w.error());
  out.baud_rate = new_rate;
  (void)clock.Sleep(500, report.token());
  port->Close();

  // Only a COM port has a default configuration to update; a QmCom port ends here.
  if (state.port_kind != PortKind::Com) return std::nullopt;
  // A COM port's default configuration follows the printer's new rate.
  std::string config_port = DefaultConfigPortName(state.port_name);
  auto config = platform::GetDefaultCommConfig(config_port);
  if (!config) return Fail(failure::kBaudNotStored, config.error());
  // The line format is rewritten together with the rate: 8 data bits and 1 stop bit, with the
  // parity and handshake codes as given.
  config->baud_rate = new_rate;
  config->parity = 'n';
  config->data_bits = 8;
  config->stop_bits = 1;
  config->handshake = 'p';
  if (Status s = platform::SetDefaultCommConfig(config_port, *config); !s) return Fail(failure::kBaudNotStored, s.error());
  return std::nullopt;
}

// Failure ids of the two setting commands.
struct SettingIds {
  // Lets one worker body serve both settings with the right failure ids.
  Setting setting;
  std::uint32_t not_written, not_read, differs;
};
constexpr SettingIds kCommandSystemIds{Setting::CommandSystem, failure::kCommandSystemNotWritten,
                                       failure::kCommandSystemNotRead, failure::kCommandSystemDiffers};
constexpr SettingIds kPowerOnIds{Setting::PowerOn, failure::kPowerOnNotWritten, failure::kPowerOnNotRead,
                                 failure::kPowerOnDiffers};

void Store(WorkerOutcome& out, Setting setting, std::uint32_t value) {
  (setting == Setting::CommandSystem ? out.command_system : out.power_on) = value;
}

// The printer must read back the value it was sent; the dialog then shows
// the finished bar for a moment before it closes.
Step ConfirmSetting(const SettingIds& ids, std::uint8_t desired, const Result<std::uint8_t>& value, WorkerOutcome& out,
                    Clock& clock, const Reporter& report) {
  // An unreadable value gives not_read; a different value gives differs, e.g. desired 3 read back
  // as 1: "the printer keeps 1 instead of 3".
  if (!value) return Fail(ids.not_read, value.error());
  if (*value != desired)
    return Fail(ids.differs, MakeError(ERROR_INVALID_DATA, "the printer keeps " + std::to_string(*value) +
                                                               " instead of " + std::to_string(desired)));
  // Stored only once the printer's value equals the desired one.
  Store(out, ids.setting, *value);
  report.Progress(70);
  (void)clock.Sleep(500, report.token());
  report.Progress(100);
  return std::nullopt;
}

Step SerialSettingWorker(const UtilityState& state, const SettingIds& ids, std::uint8_t desired, WorkerOutcome& out,
                         const LinkServices& services, const Reporter& report) {
  Clock& clock = *services.clock;
  // The read-back budget follows the rate the printer is believed to use now.
  const std::uint32_t budget = ReplyBudgetMs(state.current_baud_rate);
  std::optional<ScopedSerialPort> port;
  if (Step f = SerialPrologue(state, std::to_string(state.current_baud_rate), services, report, port)) return f;
  auto status = SerialStatusRequest(**port, state.current_baud_rate, clock);
  if (!status) return Fail(failure::kStatusFailed, status.error());
  report.Progress(30);
  if (Step f = CheckModel(*status, state)) return f;
  if (!report.Commit()) return Fail(0, kCancelled);
  (void)(*port)->Purge();
  (void)TimedWrite(**port, kSwitchCommandMode, kCommandWriteLimitMs, clock);
  if (Status w = TimedWrite(**port, SetCommand(ids.setting, desired), kCommandWriteLimitMs, clock); !w)
    return Fail(ids.not_written, w.error());
  report.Progress(50);
  return ConfirmSetting(ids, desired, SerialSettingQuery(**port, ids.setting, budget, clock), out, clock, report);
}

Step UsbSettingWorker(const UtilityState& state, const SettingIds& ids, std::uint8_t desired, WorkerOutcome& out,
                      const LinkServices& services, const Reporter& report) {
  Clock& clock = *services.clock;
  UsbPortIo& usb = *services.usb;
  // No port set-up on USB: the port name addresses the device, and the write limit serves as the
  // reply budget.
  auto status = UsbStatusRequest(usb, state.port_name, kCommandWriteLimitMs, clock);
  if (!status) return Fail(failure::kStatusFailed, status.error());
  report.Progress(30);
  if (Step f = CheckModel(*status, state)) return f;
  if (!report.Commit()) return Fail(0, kCancelled);
  (void)usb.Write(state.port_name, kSwitchCommandMode, kCommandWriteLimitMs);
  if (auto w = usb.Write(state.port_name, SetCommand(ids.setting, desired), kCommandWriteLimitMs); !w)
    return Fail(ids.not_written, w.error());
  report.Progress(50);
  return ConfirmSetting(ids, desired,
                        UsbSettingQuery(usb, state.port_name, state.model_codes, ids.setting, kCommandWriteLimitMs, clock),
                        out, clock, report);
}

Step SerialInitialiseWorker(const UtilityState& state, WorkerOutcome& out, const LinkServices& services,
                            const Reporter& report) {
  Clock& clock = *services.clock;
  // Passes kInitialiseReplyBudgetMs where the setting worker uses only the rate.
  const std::uint32_t budget = ReplyBudgetMs(state.current_baud_rate, kInitialiseReplyBudgetMs);
  std::optional<ScopedSerialPort> port;
  if (Step f = SerialPrologue(state, std::to_string(state.current_baud_rate), services, report, port)) return f;
  auto status = SerialStatusRequest(**port, state.current_baud_rate, clock);
  if (!status) return Fail(failure::kStatusFailed, status.error());
  report.Progress(25);
  if (Step f = CheckModel(*status, state)) return f;
  if (!report.Commit()) return Fail(0, kCancelled);
  (void)(*port)->Purge();
  (void)TimedWrite(**port, kSwitchCommandMode, kCommandWriteLimitMs, clock);
  // Both settings go to 0, but the values read back are stored as the printer reports them, with
  // no comparison against 0.
  if (Status w = TimedWrite(**port, SetCommand(Setting::PowerOn, 0), kCommandWriteLimitMs, clock); !w)
    return Fail(failure::kPowerOnNotWritten, w.error());
  report.Progress(30);
  if (Status w = TimedWrite(**port, SetCommand(Setting::CommandSystem, 0), kCommandWriteLimitMs, clock); !w)
    return Fail(failure::kCommandSystemNotWritten, w.error());
  // These four steps are reported back to back, before the two reads.
  for (std::uint32_t p : {40u, 50u, 60u, 70u}) report.Progress(p);
  auto power_on = SerialSettingQuery(**port, Setting::PowerOn, budget, clock);
  if (!power_on) return Fail(failure::kPowerOnNotRead, power_on.error());
  out.power_on = *power_on;
  report.Progress(80);
  auto command_system = SerialSettingQuery(**port, Setting::CommandSystem, budget, clock);
  if (!command_system) return Fail(failure::kCommandSystemNotRead, command_system.error());
  out.command_system = *command_system;
  report.Progress(90);
  (void)clock.Sleep(500, report.token());
  // The serial worker pauses 500 ms before 100; the USB one below reports 90 and 100 at once.
  report.Progress(100);
  return std::nullopt;
}

Step UsbInitialiseWorker(const UtilityState& state, WorkerOutcome& out, const LinkServices& services,
                         const Reporter& report) {
  Clock& clock = *services.clock;
  UsbPortIo& usb = *services.usb;
  auto status = UsbStatusRequest(usb, state.port_name, kCommandWriteLimitMs, clock);
  if (!status) return Fail(failure::kStatusFailed, status.error());
  report.Progress(10);
  if (Step f = CheckModel(*status, state)) return f;
  report.Progress(20);
  if (!report.Commit()) return Fail(0, kCancelled);
  (void)usb.Write(state.port_name, kSwitchCommandMode, kCommandWriteLimitMs);
  if (auto w = usb.Write(state.port_name, SetCommand(Setting::PowerOn, 0), kCommandWriteLimitMs); !w)
    return Fail(failure::kPowerOnNotWritten, w.error());
  report.Progress(30);
  if (auto w = usb.Write(state.port_name, SetCommand(Setting::CommandSystem, 0), kCommandWriteLimitMs); !w)
    return Fail(failure::kCommandSystemNotWritten, w.error());
  report.Progress(40);
  auto power_on = UsbSettingQuery(usb, state.port_name, state.model_codes, Setting::PowerOn, kCommandWriteLimitMs, clock);
  if (!power_on) return Fail(failure::kPowerOnNotRead, power_on.error());
  out.power_on = *power_on;
  report.Progress(80);
  auto command_system =
      UsbSettingQuery(usb, state.port_name, state.model_codes, Setting::CommandSystem, kCommandWriteLimitMs, clock);
  if (!command_system) return Fail(failure::kCommandSystemNotRead, command_system.error());
  out.command_system = *command_system;
  report.Progress(90);
  report.Progress(100);
  return std::nullopt;
}

bool IsSerial(PortKind kind) { return kind == PortKind::QmCom || kind == PortKind::Com; }

}  // namespace

// A baud-rate change always has a worker, as it always runs on the serial path; other commands
// need a port kind other than Other.
bool HasWorker(WorkerCommand command, PortKind kind) {
  return command == WorkerCommand::BaudRate || kind != PortKind::Other;
}

// Example: current rate 9600 and list {"9600", "19200", "38400", "0", "57600"} give {9600, 19200,
// 38400}: the entry equal to the current rate is skipped and "0" ends the list.
std::vector<std::uint32_t> BaudSearchOrder(const UtilityState& state) {
  std::vector<std::uint32_t> order{state.current_baud_rate};
  const std::string current_text = std::to_string(state.current_baud_rate);
  for (const std::string& entry : state.baud_list) {
    if (entry == "0") break;
    if (entry != current_text) order.push_back(DecimalValue(entry));
  }
  return order;
}

WorkerOutcome RunWorker(WorkerCommand command, const UtilityState& state, const ReportSink& sink,
                        const LinkServices& link_services, std::stop_token stop, const CommitGate& commit) {
  Reporter report(sink, stop, commit);
  // A stop ends the request under way too, not only the waits between them.
  StoppableClock clock(*link_services.clock, stop);
  LinkServices services = link_services;
  services.clock = &clock;
  WorkerOutcome out;
  Step failed;
  // A baud-rate change takes the serial path whatever the port kind.
  const bool serial = command == WorkerCommand::BaudRate || IsSerial(state.port_kind);
  switch (command) {
    case WorkerCommand::BaudRate:
      failed = BaudRateWorker(state, out, services, report);
      break;
    case WorkerCommand::CommandSystem:
      failed = serial ? SerialSettingWorker(state, kCommandSystemIds, state.desired_command_system, out, services, report)
                      : UsbSettingWorker(state, kCommandSystemIds, state.desired_command_system, out, services, report);
      break;
    case WorkerCommand::PowerOn:
      failed = serial ? SerialSettingWorker(state, kPowerOnIds, state.desired_power_on, out, services, report)
                      : UsbSettingWorker(state, kPowerOnIds, state.desired_power_on, out, services, report);
      break;
    case WorkerCommand::Initialise:
      failed = serial ? SerialInitialiseWorker(state, out, services, report)
                      : UsbInitialiseWorker(state, out, services, report);
      break;
  }
  // The port is closed by now (the worker's locals are gone).
  if (report.stopped()) {
    out.cancelled = true;
    out.succeeded = false;
    return out;
  }
  if (failed) {
    out.failure_id = failed->id;
    out.error_code = failed->error.code;
    report.Send({WorkerReport::Kind::Failure, failed->id, failed->error.code, failed->error.message});
    return out;
  }
  out.succeeded = true;
  report.Send({WorkerReport::Kind::Success, 0, 0, {}});
  return out;
}

void ApplyOutcome(WorkerCommand command, const WorkerOutcome& outcome, UtilityState& state) {
  // Values read are applied even on failure, but are then overwritten below: an Initialise that
  // read power-on and then failed on the command system ends with current_power_on set to
  // kUnknownPowerOn.
  if (outcome.baud_rate) state.current_baud_rate = *outcome.baud_rate;
  if (outcome.command_system) state.current_command_system = *outcome.command_system;
  if (outcome.power_on) state.current_power_on = *outcome.power_on;
  if (outcome.succeeded) return;
  switch (command) {
    // A failed baud change keeps the current rate, as the printer may still answer at it.
    case WorkerCommand::BaudRate: break;
    case WorkerCommand::CommandSystem: state.current_command_system = kUnknownCommandSystem; break;
    case WorkerCommand::PowerOn:
    case WorkerCommand::Initialise: state.current_power_on = kUnknownPowerOn; break;
  }
}

// The outcome for a command HasWorker rejects: kStatusFailed with ERROR_NOT_SUPPORTED.
WorkerOutcome NoWorkerOutcome() {
  WorkerOutcome out;
  out.failure_id = failure::kStatusFailed;
  out.error_code = ERROR_NOT_SUPPORTED;
  return out;
}

CommandSession::CommandSession(WorkerCommand, const UtilityState& state)
    : port_switch_(state.printer_name, state.port_name, state.port_kind) {}

Result<std::unique_ptr<CommandSession>> CommandSession::Start(WorkerCommand command, const UtilityState& state,
                                                              ReportSink report, LinkServices services) {
  if (!HasWorker(command, state.port_kind))
    return MakeError(ERROR_NOT_SUPPORTED, "port " + state.port_name + " takes no printer commands");
  std::unique_ptr<CommandSession> session(new CommandSession(command, state));
  // The worker owns copies of everything it uses.
  session->thread_ = std::jthread([s = session.get(), command, state, report = std::move(report),
                                   services = std::move(services)](std::stop_token stop) {
    // Runs under gate_ together with Cancel, so either the stop comes first and the worker ends
    // cancelled, or committed_ is set first and Cancel returns false.
    const CommitGate commit = [s, stop] {
      std::lock_guard lock(s->gate_);
      if (stop.stop_requested()) return false;
      s->committed_ = true;
      return true;
    };
    // Written by the worker thread; Finish reads it only after the join.
    s->result_ = RunWorker(command, state, report, services, stop, commit);
  });
  return session;
}

bool CommandSession::Cancel() {
  std::lock_guard lock(gate_);
  // Refused once the worker committed or Finish already collected the outcome.
  if (committed_ || outcome_) return false;
  thread_.request_stop();
  return true;
}

WorkerOutcome CommandSession::Finish() {
  // Only the first call joins, caches the result and restores the port switch; later calls return
  // the cached outcome.
  if (!outcome_) {
    if (thread_.joinable()) thread_.join();
    outcome_ = result_;
    (void)port_switch_.Restore();
  }
  return *outcome_;
}

CommandSession::~CommandSession() {
  // Stops and joins a worker that Finish never collected; the port switch is restored only by
  // Finish.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace klm::utility
