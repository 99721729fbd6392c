// "klm71 printer status|get|set": the printer itself, reached over its port
// with the printer utility's requests and workers (utility/), for scripts
// and for trying the simulator without a window.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/system.h"
#include "resources/resource_library.h"
#include "tools/klm71/commands.h"
#include "utility/driver_info_codes.h"
#include "utility/port_switch.h"
#include "utility/printer_requests.h"
#include "utility/serial_link.h"
#include "utility/utility_settings.h"
#include "utility/workers.h"

namespace klm::cli {
namespace {

using nlohmann::json;
namespace ut = klm::utility;

// The return after the switch covers a value outside the four listed kinds.
const char* KindName(ut::PortKind kind) {
  switch (kind) {
    case ut::PortKind::QmCom: return "QMCOM";
    case ut::PortKind::Com: return "COM";
    case ut::PortKind::Usb: return "USB";
    case ut::PortKind::Other: return "other";
  }
  return "other";
}

// "5" / "1" of model codes 0x3135.
json CodesJson(std::uint8_t series, std::uint8_t model) {
  // value puts series in the low byte and model in the high byte. For example, series '5' (0x35)
  // and model '1' (0x31) give 0x3135. Each byte is also shown as a one-character string.
  return json{{"series", std::string(1, static_cast<char>(series))},
              {"model", std::string(1, static_cast<char>(model))},
              {"value", series | model << 8}};
}

// The printer as the utility sees it: driver, port, rate and the model codes
// its driver-information library answers (0xFFFF when it cannot be loaded:
// every model check then fails, as in the utility).
struct PrinterTarget {
  ut::UtilityState state;
  // Stays empty when the model codes were read.
  std::string codes_problem;  // why the model codes are unknown
};

// Fills the utility's state from the spooler's record of the printer. Only a failed open or
// GetPrinter, or a port that ClassifyPort calls Other, fails here. An unreadable info-library name
// or unreadable model codes are kept as codes_problem, while model_codes stays 0xFFFF. No port is
// opened here.
Result<PrinterTarget> OpenTarget(const std::string& name) {
  auto opened = platform::OpenPrinter(name);
  if (!opened) return opened.error();
  platform::ScopedPrinter printer(*opened);
  auto info = platform::GetPrinter(printer.get());
  if (!info) return info.error();
  PrinterTarget t;
  ut::UtilityState& s = t.state;
  s.printer_name = info->name;
  s.driver_name = info->driver;
  s.port_name = info->port;
  s.port_kind = ut::ClassifyPort(s.port_name);
  if (s.port_kind == ut::PortKind::Other)
    return MakeError(ERROR_NOT_SUPPORTED, "printer " + name + " is on port " + s.port_name +
                                              ", which takes no printer commands (a serial or USB port is needed)");
  s.baud_list = ut::ReadBaudrateList(s.driver_name);
  // 9600 is used when no current rate can be read for the port.
  s.current_baud_rate = ut::ReadCurrentBaudRate(s.port_name, s.port_kind, s.driver_name).value_or(9600);
  s.model_codes = 0xFFFF;
  if (auto dll = ut::ReadInfoDllName(s.driver_name); !dll) {
    t.codes_problem = dll.error().message;
  } else if (auto codes = ut::ReadModelCodes(*dll, s.printer_name, platform::DriverDataDirectory()); !codes) {
    t.codes_problem = codes.error().message;
  } else {
    s.model_codes = *codes;
  }
  return t;
}

// For example, what "x" with error code 5 and message "denied" gives "x (error 5: denied)".
std::string WithCode(const std::string& what, const Error& e) {
  return what + " (error " + std::to_string(e.code) + ": " + e.message + ")";
}

// The status reply itself, at the current rate (a COM printer is switched to
// "FILE:" around it, as the utility does).
Result<ut::Reply> ReadStatus(const ut::UtilityState& s, const ut::LinkServices& services) {
  // A USB port is asked directly through the USB service within the command write limit, with no
  // FILE: switch.
  if (s.port_kind == ut::PortKind::Usb)
    return ut::UsbStatusRequest(*services.usb, s.port_name, ut::kCommandWriteLimitMs, *services.clock);
  // file_port is declared before the serial port, so it is destroyed after it. Whatever it undoes
  // therefore happens once the serial port is closed.
  ut::ScopedFilePort file_port(s.printer_name, s.port_name, s.port_kind);
  auto opened = ut::OpenSerialPort(s.port_name, s.port_kind, services);
  if (!opened) return opened.error();
  ut::ScopedSerialPort port(std::move(*opened));
  (void)port->Purge();
  if (Status t = ut::SetRequestTimeouts(*port); !t) return t.error();
  return ut::SerialStatusRequest(*port, s.current_baud_rate, *services.clock);
}

Result<std::uint8_t> Query(const ut::UtilityState& s, ut::Setting setting, const ut::LinkServices& services) {
  const ut::PrinterLink link{s.port_name, s.port_kind, s.model_codes, s.current_baud_rate};
  ut::ScopedFilePort file_port(s.printer_name, s.port_name, s.port_kind);
  // Each query wraps its own port switch around one synchronous request at the current rate and
  // with the driver's model codes.
  return ut::SynchronousQuery(link, setting, services);
}

// Reads the status reply and compares its codes with the driver's. The command system and power-on
// setting are queried only when they match. Returns Fail when there is no reply or the model
// differs (the report is printed first), 1 when a query failed, and 0 otherwise.
int ShowStatus(const Output& out, const std::string& name) {
  auto target = OpenTarget(name);
  if (!target) return Fail(target.error());
  const ut::UtilityState& s = target->state;
  const ut::LinkServices services = ut::DefaultLinkServices();
  auto status = ReadStatus(s, services);
  if (!status)
    return Fail(WithCode(name + ": the printer did not answer the status request on " + s.port_name + " at " +
                             std::to_string(s.current_baud_rate) + " baud",
                         status.error()));
  const std::uint8_t series = (*status)[ut::kSeriesCodeByte], model = (*status)[ut::kModelCodeByte];
  const bool matches = ut::ModelCheck(*status, s.model_codes);
  json j{{"printer", s.printer_name}, {"driver", s.driver_name}, {"port", s.port_name},
         {"port_kind", KindName(s.port_kind)}, {"baud_rate", s.current_baud_rate},
         {"model_codes", CodesJson(series, model)}, {"model_matches", matches}};
  // The expected codes are null when they could not be read. Otherwise the low byte is passed as
  // series and the high byte as model, the same layout CodesJson builds.
  j["expected_model_codes"] = s.model_codes == 0xFFFF ? json(nullptr)
                                                      : CodesJson(s.model_codes & 0xFF, s.model_codes >> 8);
  std::string text = "Printer " + s.printer_name + " on " + s.port_name + " (" + KindName(s.port_kind) + ", " +
                     std::to_string(s.current_baud_rate) + " baud)\n  model codes: \"" +
                     std::string(1, static_cast<char>(series)) + "\" \"" + std::string(1, static_cast<char>(model)) +
                     "\"" + (matches ? " (an LM-7100)\n" : " (not the driver's model)\n");
  if (!target->codes_problem.empty()) {
    j["model_codes_problem"] = target->codes_problem;
    text += "  the driver's model codes are unknown: " + target->codes_problem + "\n";
  }
  int rc = 0;
  for (auto [setting, key, label] : {std::tuple{ut::Setting::CommandSystem, "command_system", "command system"},
                                     std::tuple{ut::Setting::PowerOn, "power_on", "power-on setting"}}) {
    // A printer that is not the driver's model is not queried. Its keys are set to null, and the
    // command fails after printing.
    if (!matches) {
      j[key] = nullptr;
      continue;
    }
    auto value = Query(s, setting, services);
    if (value) {
      j[key] = *value;
      text += std::string("  ") + label + ": " + std::to_string(*value) + "\n";
    } else {
      j[key] = nullptr;
      j[std::string(key) + "_error"] = value.error().code;
      text += std::string("  ") + label + ": unknown (error " + std::to_string(value.error().code) + ": " +
              value.error().message + ")\n";
      // A failed query sets rc to 1, but the other setting is still read and everything is
      // printed.
      rc = 1;
    }
  }
  Print(out, j, text);
  // This is reached after Print, so the partial report is still written before the failure.
  if (!matches) return Fail(name + ": the printer on " + s.port_name + " is not the driver's model; " +
                            "its settings were not read");
  return rc;
}

// Maps a setting's command-line spelling to its JSON key. Get and Set both look keys up here.
struct Names {
  const char* arg;
  const char* json;
};
constexpr Names kSettings[] = {{"command-system", "command_system"}, {"power-on", "power_on"}, {"baud-rate", "baud_rate"}};

// baud-rate is not read from the printer. A status request checks that the printer answers at the
// stored rate, and that rate is then reported.
int Get(const Output& out, const std::string& name, const std::string& what) {
  auto target = OpenTarget(name);
  if (!target) return Fail(target.error());
  const ut::UtilityState& s = target->state;
  std::uint32_t value = 0;
  if (what == "baud-rate") {
    // The rate the utility talks at; the printer is asked whether it answers.
    if (auto status = ReadStatus(s, ut::DefaultLinkServices()); !status)
      return Fail(WithCode(name + ": the printer does not answer at " + std::to_string(s.current_baud_rate) +
                               " baud on " + s.port_name,
                           status.error()));
    value = s.current_baud_rate;
  } else {
    // IsMember limits what to three words and baud-rate was handled above, so anything other than
    // command-system here is power-on.
    const ut::Setting setting = what == "command-system" ? ut::Setting::CommandSystem : ut::Setting::PowerOn;
    auto v = Query(s, setting, ut::DefaultLinkServices());
    if (!v) return Fail(WithCode(name + ": the " + what + " could not be read on " + s.port_name, v.error()));
    value = *v;
  }
  std::string key;
  for (const Names& n : kSettings)
    if (what == n.arg) key = n.json;
  Print(out, json{{"printer", s.printer_name}, {key, value}}, std::to_string(value) + "\n");
  return 0;
}

// The failure message the utility's window would show, with the worker's code.
std::string FailureText(std::uint32_t id, std::uint32_t code) {
  // The library is loaded once, on the first call. If it cannot load, every later call gets the
  // generic message.
  static const std::optional<res::ResourceLibrary> texts = [] {
    auto lib = res::ResourceLibrary::LoadAsData("KLM71ut.dll");
    return lib ? std::optional<res::ResourceLibrary>(std::move(*lib)) : std::nullopt;
  }();
  // The worker's code is put into the loaded string. A missing string gives "", and therefore the
  // generic message.
  std::string text = texts ? res::FormatOne(texts->LoadString(id).value_or(""), std::to_string(code)) : "";
  return text.empty() ? "the printer command failed (failure " + std::to_string(id) + ", error " +
                            std::to_string(code) + ")"
                      : text + " [failure " + std::to_string(id) + "]";
}

// The administrator check comes before the printer is even opened. The value is then checked for
// the chosen setting before any worker runs.
int Set(const Output& out, const std::string& name, const std::string& what, std::uint32_t value) {
  if (!platform::IsAdministrator())
    return Fail(MakeError(ERROR_ACCESS_DENIED, "changing a printer's settings needs an administrator (root or a "
                                               "member of the group lpadmin)"));
  auto target = OpenTarget(name);
  if (!target) return Fail(target.error());
  ut::UtilityState& s = target->state;
  // BaudRate stays as the command when what is neither command-system nor power-on.
  ut::WorkerCommand command = ut::WorkerCommand::BaudRate;
  if (what == "command-system") {
    if (value != 0 && value != 1 && value != 3) return Fail("the command system is 0, 1 or 3, not " + std::to_string(value));
    command = ut::WorkerCommand::CommandSystem;
    s.desired_command_system = static_cast<std::uint8_t>(value);
  } else if (what == "power-on") {
    if (value > 1) return Fail("the power-on setting is 0 or 1, not " + std::to_string(value));
    command = ut::WorkerCommand::PowerOn;
    s.desired_power_on = static_cast<std::uint8_t>(value);
  } else {
    // A rate must be a positive multiple of 100 whose hundreds fit in 16 bits. For example, 9600
    // passes (96), while 6553600 fails (65536 > 0xFFFF).
    if (value == 0 || value % 100 != 0 || value / 100 > 0xFFFF)
      return Fail("a baud rate is a multiple of 100 up to 6553500, not " + std::to_string(value));
    // A USB port is rejected only for a baud-rate change. The other two settings go on to the
    // worker.
    if (s.port_kind == ut::PortKind::Usb) return Fail(name + " is on a USB port, which has no baud rate");
    s.selected_baud_text = std::to_string(value);
    std::cerr << "klm71: looking for " << name << " at " << s.current_baud_rate
              << " baud, then at the listed rates (5 s each); this may take a while\n";
  }
  const ut::LinkServices services = ut::DefaultLinkServices();
  // The worker's own checks and port switch, as in the utility's dialog.
  ut::ScopedFilePort file_port(s.printer_name, s.port_name, s.port_kind);
  std::string detail;
  // The search order is computed before the run so that a Trying report's value can be read as an
  // index into it. An index out of range prints nothing.
  const std::vector<std::uint32_t> search = ut::BaudSearchOrder(s);
  // A Failure report keeps the last detail given, which is appended to the failure message.
  // Progress and Trying go to stderr, so the JSON on stdout stays whole.
  auto sink = [&](const ut::WorkerReport& r) {
    if (r.kind == ut::WorkerReport::Kind::Failure) detail = r.detail;
    if (r.kind == ut::WorkerReport::Kind::Progress)  // on stderr: --json output stays whole
      std::cerr << "klm71: " << what << " " << r.value << "%\n";
    if (r.kind == ut::WorkerReport::Kind::Trying && r.value < search.size())
      std::cerr << "klm71: trying " << search[r.value] << " baud (" << r.value + 1 << " of " << search.size()
                << ")\n";
  };
  const ut::WorkerOutcome outcome = ut::RunWorker(command, s, sink, services);
  (void)file_port.Restore();
  if (!outcome.succeeded)
    return Fail(name + ": " + FailureText(outcome.failure_id, outcome.error_code) +
                (detail.empty() ? "" : " (" + detail + ")"));
  // The outcome is applied to the state, and the value reported is read back from the state, not
  // echoed from the request.
  ut::ApplyOutcome(command, outcome, s);
  json j{{"printer", s.printer_name}};
  std::uint32_t now = value;
  if (command == ut::WorkerCommand::CommandSystem) now = s.current_command_system;
  if (command == ut::WorkerCommand::PowerOn) now = s.current_power_on;
  if (command == ut::WorkerCommand::BaudRate) now = s.current_baud_rate;
  for (const Names& n : kSettings)
    if (what == n.arg) j[n.json] = now;
  Print(out, j, what + " is now " + std::to_string(now) + "\n");
  return 0;
}

struct IoOptions {
  std::string printer;
  std::string setting;
  std::uint32_t value = 0;
};

}  // namespace

// This attaches to the "printer" subcommand, so AddPrinterCommands must already have created it.
void AddPrinterIoCommands(CLI::App& app, CommandContext& context) {
  CLI::App* printer = app.get_subcommand("printer");
  auto o = std::make_shared<IoOptions>();
  const std::vector<std::string> settings{"command-system", "power-on", "baud-rate"};

  if (context.Builds(*printer, "status")) {
    auto* status = AddCommand(*printer, context, "status",
        "Ask the printer over its port for its model codes, command system and power-on setting", Access::kReads);
    status->add_option("name", o->printer)->required();
    status->callback([&context, o] { context.rc = ShowStatus(context.out, o->printer); });
  }

  if (context.Builds(*printer, "get")) {
    auto* get = AddCommand(*printer, context, "get",
        "Read one setting from the printer: command-system, power-on, baud-rate", Access::kReads);
    get->add_option("name", o->printer)->required();
    get->add_option("setting", o->setting)->required()->check(CLI::IsMember(settings));
    get->callback([&context, o] { context.rc = Get(context.out, o->printer, o->setting); });
  }

  if (context.Builds(*printer, "set")) {
    auto* set = AddCommand(*printer, context, "set",
        "Change a setting in the printer: command-system 0|1|3, power-on 0|1, baud-rate RATE (administrators)",
        Access::kChangesInSteps);
    set->add_option("name", o->printer)->required();
    set->add_option("setting", o->setting)->required()->check(CLI::IsMember(settings));
    // The value is parsed as an unsigned 32-bit number. Its range for each setting is checked only
    // in Set.
    set->add_option("value", o->value)->required();
    set->callback([&context, o] { context.rc = Set(context.out, o->printer, o->setting, o->value); });
  }
}

}  // namespace klm::cli
