// KLM71ui's exported entry points, declared once, with the records and
// numbers that cross them. The library's definitions see these declarations
// (exports.h includes this header and the library builds with
// -Werror=missing-declarations), so a definition that strays from its
// declaration, or an export missing here, fails to build. Callers take each
// entry's type and symbol name from `entry::` (see driver_library.h) and
// never retype a signature.
//
// Plain C types only: integers, untyped and char16_t pointers, and
// standard-layout records whose offsets are checked below. Printer handles
// are platform::PrinterHandle* passed as void*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "ui/sheet_host/compstui.h"

namespace klm::platform {
struct Module;
}

namespace klm::driver {

// The platform's DEVQUERYPRINT_INFO (64-bit layout), DevQueryPrintEx's record.
struct DevQueryPrintInfo {
  std::uint16_t cbSize;
  std::uint16_t Level;
  void* hPrinter;               // a platform::PrinterHandle*
  const void* pDevMode;         // the job's DEVMODE, or none
  char16_t* pszErrorStr;        // receives the reason a job may not print
  std::uint32_t cchErrorStr;    // its size in characters
  std::uint32_t cchNeeded;      // characters the reason needs, terminator included
};
static_assert(offsetof(DevQueryPrintInfo, hPrinter) == 8);
static_assert(offsetof(DevQueryPrintInfo, pDevMode) == 16);
static_assert(offsetof(DevQueryPrintInfo, pszErrorStr) == 24);
static_assert(offsetof(DevQueryPrintInfo, cchErrorStr) == 32);
static_assert(offsetof(DevQueryPrintInfo, cchNeeded) == 36);
static_assert(sizeof(DevQueryPrintInfo) == 40);

// Mode bits of DrvDocumentProperties and of a DocumentPropertyHeader's fMode.
inline constexpr std::uint32_t DM_UPDATE = 0x1;
inline constexpr std::uint32_t DM_COPY = 0x2;
inline constexpr std::uint32_t DM_PROMPT = 0x4;
inline constexpr std::uint32_t DM_ADVANCED = 0x10;
inline constexpr std::uint32_t DM_NOPERMISSION = 0x20;
inline constexpr std::uint32_t DM_USER_DEFAULT = 0x40;  // the per-user default settings are edited
inline constexpr std::uint32_t DM_WRITES_OUTPUT = DM_UPDATE | DM_COPY;

// Modes of DrvConvertDevMode.
inline constexpr std::uint32_t CDM_CONVERT = 1;
inline constexpr std::uint32_t CDM_CONVERT351 = 2;
inline constexpr std::uint32_t CDM_DRIVER_DEFAULT = 4;

// DrvPrinterEvent's events.
inline constexpr int PRINTER_EVENT_INITIALIZE = 3;
inline constexpr int PRINTER_EVENT_CACHE_REFRESH = 5;

// DrvDeviceCapabilities: capability indexes (DC_*, the platform's values),
// the size of a name slot in its output, and the answer of a failure.
inline constexpr std::uint16_t DC_FIELDS = 1;
inline constexpr std::uint16_t DC_PAPERS = 2;
inline constexpr std::uint16_t DC_PAPERSIZE = 3;
inline constexpr std::uint16_t DC_MINEXTENT = 4;
inline constexpr std::uint16_t DC_MAXEXTENT = 5;
inline constexpr std::uint16_t DC_BINS = 6;
inline constexpr std::uint16_t DC_DUPLEX = 7;
inline constexpr std::uint16_t DC_SIZE = 8;
inline constexpr std::uint16_t DC_EXTRA = 9;
inline constexpr std::uint16_t DC_VERSION = 10;
inline constexpr std::uint16_t DC_DRIVER = 11;
inline constexpr std::uint16_t DC_BINNAMES = 12;
inline constexpr std::uint16_t DC_ENUMRESOLUTIONS = 13;
inline constexpr std::uint16_t DC_FILEDEPENDENCIES = 14;
inline constexpr std::uint16_t DC_TRUETYPE = 15;
inline constexpr std::uint16_t DC_PAPERNAMES = 16;
inline constexpr std::uint16_t DC_ORIENTATION = 17;
inline constexpr std::uint16_t DC_COPIES = 18;
inline constexpr std::uint16_t DC_PRINTRATE = 26;
inline constexpr std::uint16_t DC_PRINTRATEUNIT = 27;
inline constexpr std::uint16_t DC_MEDIAREADY = 29;
inline constexpr std::uint16_t DC_STAPLE = 30;
inline constexpr std::uint16_t DC_COLORDEVICE = 32;
inline constexpr std::size_t kPaperNameChars = 64;  // a DC_PAPERNAMES slot
inline constexpr std::size_t kBinNameChars = 24;    // a DC_BINNAMES slot
inline constexpr std::int32_t kCapabilityFailed = -1;

}  // namespace klm::driver

// KLM71_EXPORT (platform/export.h): visible from the library; a plain
// declaration for its callers.

// Document properties (document_properties.h): `info` null makes `param` a
// DocumentPropertyHeader*.
KLM71_EXPORT std::int32_t DrvDocumentPropertySheets(klm::cpsui::PropSheetUiInfo* info, std::intptr_t param);
KLM71_EXPORT std::int32_t DrvDocumentProperties(void* window, void* printer, const char16_t* device_name,
                                               void* output, const void* input, std::uint32_t mode);
KLM71_EXPORT std::int32_t DrvAdvancedDocumentProperties(void* window, void* printer,
                                                       const char16_t* device_name, void* output,
                                                       const void* input);
// DEVMODE conversion (devmode_convert.h), CDM_* modes.
KLM71_EXPORT std::int32_t DrvConvertDevMode(const char16_t* printer_name, const void* input, void* output,
                                           std::int32_t* size, std::uint32_t mode);
// Printer events (printer_events.h) and the upgrade of a printer's data.
KLM71_EXPORT int DrvPrinterEvent(const char16_t* printer_name, int event, std::uint32_t flags,
                                std::intptr_t param);
KLM71_EXPORT int DrvUpgradePrinter(std::uint32_t level, const void* info);
// Capability and print queries (capabilities.h, print_query.h).
KLM71_EXPORT std::uint32_t DrvDeviceCapabilities(void* printer, const char16_t* device_name, std::uint16_t index,
                                                void* output, const void* devmode);
KLM71_EXPORT int DevQueryPrintEx(klm::driver::DevQueryPrintInfo* info);
// Printer properties (printer_properties.h): `param` of the sheet function
// is a cpsui::DevicePropertyHeader*; PrinterProperties answers 1 when accepted.
KLM71_EXPORT std::int32_t DrvDevicePropertySheets(klm::cpsui::PropSheetUiInfo* info, std::intptr_t param);
KLM71_EXPORT int PrinterProperties(void* window, void* printer);
// The module loader's attach and detach (platform/module.h, DllMainFunction).
KLM71_EXPORT int KlmDllMain(klm::platform::Module* self, std::uint32_t reason);

namespace klm::driver {

// An exported entry: its symbol name, typed by its declaration above.
template <typename Fn>
struct ExportedEntry {
  const char* name;
};
#define KLM71UI_ENTRY(fn) ::klm::driver::ExportedEntry<decltype(::fn)> { #fn }

// One per export, named as the export, for DriverLibrary::Entry.
namespace entry {
inline constexpr auto DrvDocumentPropertySheets = KLM71UI_ENTRY(DrvDocumentPropertySheets);
inline constexpr auto DrvDocumentProperties = KLM71UI_ENTRY(DrvDocumentProperties);
inline constexpr auto DrvAdvancedDocumentProperties = KLM71UI_ENTRY(DrvAdvancedDocumentProperties);
inline constexpr auto DrvConvertDevMode = KLM71UI_ENTRY(DrvConvertDevMode);
inline constexpr auto DrvPrinterEvent = KLM71UI_ENTRY(DrvPrinterEvent);
inline constexpr auto DrvUpgradePrinter = KLM71UI_ENTRY(DrvUpgradePrinter);
inline constexpr auto DrvDeviceCapabilities = KLM71UI_ENTRY(DrvDeviceCapabilities);
inline constexpr auto DevQueryPrintEx = KLM71UI_ENTRY(DevQueryPrintEx);
inline constexpr auto DrvDevicePropertySheets = KLM71UI_ENTRY(DrvDevicePropertySheets);
inline constexpr auto PrinterProperties = KLM71UI_ENTRY(PrinterProperties);
}  // namespace entry

}  // namespace klm::driver
