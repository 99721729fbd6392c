// The utility's start: what it needs before its main dialog, in order, each
// refusal shown before the program ends.
#include <algorithm>
#include <iostream>

#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/system.h"
#include "utility/app/main_dialog.h"
#include "utility/app/select_dialog.h"
#include "utility/app/utility_app.h"
#include "utility/driver_info_codes.h"
#include "utility/port_kind.h"
#include "utility/port_switch.h"
#include "utility/utility_settings.h"

namespace klm::utility::app {

namespace {

constexpr std::uint32_t kErrorBox = ui::MB_OK | ui::MB_ICONERROR;

// A printer of the local list, by its exact name.
std::optional<platform::PrinterInfo> LocalPrinter(std::string_view name) {
  auto printers = platform::EnumLocalPrinters();
  if (!printers) return std::nullopt;
  auto it = std::find_if(printers->begin(), printers->end(), [&](const auto& p) { return p.name == name; });
  if (it == printers->end()) return std::nullopt;
  return *it;
}

// The printer's port as its level-2 information names it.
std::optional<std::string> PortOf(std::string_view printer_name) {
  auto opened = platform::OpenPrinter(printer_name);
  if (!opened) return std::nullopt;
  platform::ScopedPrinter printer(*opened);
  auto info = platform::GetPrinter(printer.get());
  if (!info) return std::nullopt;
  return info->port;
}

}  // namespace

int RunUtility(const StartOptions& options, WindowHost& host, const LinkServices& services) {
  auto library = res::ResourceLibrary::LoadAsData(options.resource_library);
  if (!library) {
    (void)host.MessageBox(kNoResourceLibrary, "", kErrorBox);
    return kExitRefused;
  }
  UtilityApp app(std::move(*library), services);
  if (auto icon = app.library().Data("ICON")) app.icon_bmp.assign(icon->begin(), icon->end());
  host.SetIcon(app.icon_bmp);
  app.selection_title = app.Format(text::kTitle, kModelName);
  app.help_book = !options.help_book.empty()
                      ? options.help_book
                      : platform::ResolveCaseInsensitive(platform::DriverDataDirectory() / "KLM71v.chm");
  // Names go into 260-byte buffers on the printer's side of things: a longer
  // one is refused by name, never cut to another printer's or file's name.
  auto too_long = [&](const std::string& name) {
    if (name.size() <= kNameLimit) return false;
    (void)host.MessageBox(app.Format(text::kNameTooLong, name), "", kErrorBox);
    return true;
  };
  if (too_long(options.command_line)) return kExitRefused;

  if (!platform::IsAdministrator()) {
    (void)host.MessageBox(app.Text(text::kNotAdministrator), "", kErrorBox);
    return kExitRefused;
  }
  // A utility that was killed in an exchange left its printer on "FILE:".
  if (auto repaired = RepairInterruptedPortSwitches()) {
    for (const auto& r : *repaired)
      std::cerr << "KLM71ut: printer " << r.printer << " was left on FILE: by an interrupted exchange; its port "
                << r.port << " is put back\n";
  }

  UtilityState& s = app.state();
  std::optional<platform::PrinterInfo> printer;
  if (!options.command_line.empty()) {
    printer = LocalPrinter(options.command_line);
    if (printer && printer->driver != kDriverName) printer.reset();
  }
  if (!printer) {
    SelectDialog select(app);
    if (host.RunDialog(app, "SELECT", select) != 0) return kExitDone;
    printer = LocalPrinter(select.chosen());
    if (!printer) {
      (void)host.MessageBox(app.Format(text::kNotInstalled, select.chosen()), "", kErrorBox);
      return kExitRefused;
    }
  }
  s.printer_name = printer->name;
  s.driver_name = printer->driver;
  s.port_name = PortOf(s.printer_name).value_or(printer->port);
  if (too_long(s.driver_name) || too_long(s.port_name)) return kExitRefused;
  s.port_kind = ClassifyPort(s.port_name);

  auto info_dll = ReadInfoDllName(s.driver_name);
  if (!info_dll) {
    (void)host.MessageBox(info_dll.error().code == ERROR_INSUFFICIENT_BUFFER
                              ? app.Format(text::kNameTooLong, info_dll.error().message)
                              : std::string(kNoInfoDllName),
                          "", kErrorBox);
    return kExitRefused;
  }
  // The information library sits beside the program in the driver's folder.
  if (auto codes = ReadModelCodes(*info_dll, s.printer_name, platform::DriverDataDirectory())) {
    s.model_codes = *codes;
  } else {
    (void)host.MessageBox(kNoInfoLibrary, "", ui::MB_OK);
    s.model_codes = 0xFFFF;
  }
  s.current_baud_rate = ReadStoredBaudRate(s.driver_name);

  MainDialog main(app);
  (void)host.RunDialog(app, "MAIN_PMB", main);
  return kExitDone;
}

}  // namespace klm::utility::app
