/*
 * Opens the named printer with administer access for administrators and use access otherwise,
 * loads that printer's driver library and calls its PrinterProperties entry with the printer
 * handle. Each failing step returns its own error at once.
 */
#include "driver-ui/interface/printer_properties_runner.h"

#include "driver-ui/interface/driver_library.h"
#include "platform/spooler.h"
#include "platform/system.h"

namespace klm::driver {

Result<bool> RunPrinterProperties(std::string_view printer_name) {
  // An administrator may change the settings; anyone else sees them.
  const std::uint32_t access =
      platform::IsAdministrator() ? platform::PRINTER_ACCESS_ADMINISTER : platform::PRINTER_ACCESS_USE;
  auto opened = platform::OpenPrinter(printer_name, access);
  if (!opened) return opened.error();
  platform::ScopedPrinter printer(*opened);

  auto library = DriverLibrary::ForPrinter(printer.get());
  if (!library) return library.error();
  auto entry = library->Entry(entry::PrinterProperties);
  if (!entry) return entry.error();
  // Any nonzero return counts as accepted, so zero covers both a cancelled sheet and one never
  // shown.
  const bool accepted = (*entry)(nullptr, printer.get()) != 0;
  return accepted;
}

}  // namespace klm::driver
