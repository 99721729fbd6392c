/*
 * Reads the name of the driver-information library from the driver's registry key and asks that
 * library once for the printer's model codes. ReadInfoDllName supplies the name that
 * ReadModelCodes loads, and ScopedModule frees the library again on every return.
 */
#include "utility/driver_info_codes.h"

#include "driver-info/device_info.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "utility/utility_settings.h"

namespace klm::utility {

Result<std::string> ReadInfoDllName(std::string_view driver_name) {
  const std::string key = DriverKey(driver_name);
  auto value = platform::RegQueryValue(platform::Hive::LocalMachine, key, "Info Dll");
  if (!value) return MakeError(ERROR_FILE_NOT_FOUND, "\"Info Dll\" is missing under " + key);
  auto text = value->AsString();
  if (!text || text->empty()) return MakeError(ERROR_FILE_NOT_FOUND, "\"Info Dll\" under " + key + " is not a name");
  std::string name = platform::Utf16ToUtf8(*text);
  // The limit counts UTF-8 bytes after the conversion, so a short name made of multi-byte
  // characters can still go over it.
  if (name.size() > kNameLimit)
    return MakeError(ERROR_INSUFFICIENT_BUFFER, "\"Info Dll\" under " + key + " is " + std::to_string(name.size()) +
                                                    " bytes long, more than " + std::to_string(kNameLimit));
  return name;
}

Result<std::uint16_t> ReadModelCodes(std::string_view library, std::string_view printer_name,
                                     const std::filesystem::path& folder) {
  const std::filesystem::path path = platform::FromWindowsPath(library);
  // Only a bare name is looked for in `folder`; a name with a directory part is loaded as given.
  // If the copy in the folder is absent (ERROR_MOD_NOT_FOUND only), the bare name is tried again
  // through the loader's own search.
  auto loaded = folder.empty() || path.has_parent_path() ? platform::LoadModule(path) : platform::LoadModule(folder / path);
  if (!loaded && loaded.error().code == ERROR_MOD_NOT_FOUND && !folder.empty() && !path.has_parent_path())
    loaded = platform::LoadModule(path);
  if (!loaded) return loaded.error();
  platform::ScopedModule module(*loaded);
  auto capabilities = reinterpret_cast<driverinfo::MyDeviceCapabilitiesFunction>(
      platform::GetSymbol(module.get(), driverinfo::kMyDeviceCapabilitiesName));
  if (capabilities == nullptr)
    return MakeError(ERROR_PROC_NOT_FOUND, std::string(library) + " has no export " +
                                               driverinfo::kMyDeviceCapabilitiesName);
  // This copy gives the library a zero-terminated name, which a string_view need not carry.
  const std::string device(printer_name);
  const std::int32_t codes = capabilities(device.c_str(), nullptr, driverinfo::kCapModelCodes, nullptr, nullptr);
  // Only the low 16 bits are kept: 0x12345 gives 0x2345, and -1 gives 0.
  return static_cast<std::uint16_t>(codes == -1 ? 0 : codes & 0xFFFF);
}

}  // namespace klm::utility
