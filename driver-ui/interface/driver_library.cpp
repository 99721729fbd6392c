/*
 * Loads the driver library through the module loader. ForPrinter prefers the configuration file
 * the printer's driver names and otherwise uses KLM71ui.dll in the driver data directory. Load
 * keeps the loader's error code and adds the file's name to the message. Entry's
 * ERROR_PROC_NOT_FOUND error is formed by MissingEntry.
 */
#include "driver-ui/interface/driver_library.h"

#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::driver {

Result<DriverLibrary> DriverLibrary::ForPrinter(const platform::PrinterHandle* printer) {
  std::filesystem::path file = platform::DriverDataDirectory() / kDriverLibraryFile;
  // If the driver cannot be read, or it names an empty configuration file, the default path stays.
  if (auto driver = platform::GetPrinterDriver(printer); driver && !driver->config_file.empty())
    file = driver->config_file;
  return Load(file);
}

Result<DriverLibrary> DriverLibrary::Load(const std::filesystem::path& file) {
  auto loaded = platform::LoadModule(file);
  if (!loaded)
    return MakeError(loaded.error().code,
                     "cannot load the driver library " + file.string() + ": " + loaded.error().message);
  return DriverLibrary(platform::ScopedModule(*loaded), file);
}

Error DriverLibrary::MissingEntry(const char* name) const {
  return MakeError(ERROR_PROC_NOT_FOUND, path_.string() + " has no " + name);
}

}  // namespace klm::driver
