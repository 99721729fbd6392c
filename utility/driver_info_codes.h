// The printer's model codes as the driver-information library answers them:
// the library named by the driver key's "Info Dll" is loaded for one call of
// its MyDeviceCapabilities (index 278) and freed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace klm::utility {

// What the utility holds of a name or path: a 260-byte buffer.
inline constexpr std::size_t kNameLimit = 259;

// "Info Dll" of the driver's key. ERROR_FILE_NOT_FOUND when the key or value
// is missing or not a string; ERROR_INSUFFICIENT_BUFFER when it is longer
// than kNameLimit bytes (never cut: a cut name would load another file).
Result<std::string> ReadInfoDllName(std::string_view driver_name);

// Loads `library` (a bare name is looked for in `folder` when given, then
// as the module loader looks), calls MyDeviceCapabilities(printer, null,
// 278, null, null) and frees it. A result of -1 gives 0. A library without
// that export is refused like one that cannot be loaded
// (ERROR_PROC_NOT_FOUND), never called; load failures keep the loader's
// code (ERROR_MOD_NOT_FOUND, ERROR_DLL_INIT_FAILED, ...).
Result<std::uint16_t> ReadModelCodes(std::string_view library, std::string_view printer_name,
                                     const std::filesystem::path& folder = {});

}  // namespace klm::utility
