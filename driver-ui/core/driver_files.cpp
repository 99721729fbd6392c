/*
 * Resolves the driver's files. The settings and format files sit in the driver data directory and
 * are found by case-insensitive lookup. The resource library is loaded from there as data, and the
 * help file comes from the printer's driver record when it names one.
 */
#include "driver-ui/core/driver_files.h"

#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/module.h"
#include "platform/spooler.h"

namespace klm::driver {
namespace {

// Names are found whatever their case, as the driver's files always were.
std::filesystem::path InDataFolder(const char* name) {
  return platform::ResolveCaseInsensitive(platform::DriverDataDirectory() / name);
}

}  // namespace

std::filesystem::path DefaultSettingsFile() { return InDataFolder(kDefaultSettingsName); }
std::filesystem::path UserFormatsFile() { return InDataFolder(kUserFormatsName); }
std::filesystem::path ShippedUserFormatsFile() { return InDataFolder("KLM71v.org"); }

Result<platform::Module*> LoadResourceLibrary() {
  return platform::LoadModuleAsData(platform::DriverDataDirectory() / "KLM71r.dll");
}

std::filesystem::path HelpFilePath(const platform::PrinterHandle* printer) {
  if (printer != nullptr) {
    // Falls through to the driver directory's help file when the driver query fails or names no
    // help file.
    if (auto driver = platform::GetPrinterDriver(printer); driver && !driver->help_file.empty()) {
      return platform::FromWindowsPath(driver->help_file);
    }
  }
  return platform::ResolveCaseInsensitive(platform::PrinterDriverDirectory() / "KLM71v.chm");
}

}  // namespace klm::driver
