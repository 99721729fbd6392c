/*
 * Handles printer events and driver upgrade. INITIALIZE and UpgradePrinter open the printer with
 * full access and run UpgradePrinterData, which copies the driver key's values into printer data
 * and rewrites the data block in its current form. CACHE_REFRESH loads the system spooler library,
 * reverts to the spooler's own identity, copies only the key values, then gives the caller's
 * identity back. UpgradePrinter holds UpgradeLock while it upgrades.
 */
#include "driver-ui/core/printer_events.h"

#include "driver-ui/core/library_state.h"
#include "driver-ui/core/printer_data.h"
#include "platform/codepage.h"
#include "platform/machine_root.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/spooler_library.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

using platform::Hive;

// A null name becomes an empty string, which is then passed on to OpenPrinter.
std::string NameOf(const char16_t* text) {
  return text ? platform::Utf16ToUtf8(text) : std::string();
}


// Administer access is what storing printer data needs; a caller who cannot
// have it still gets the key's "Info Dll" made sure of.
Result<platform::PrinterHandle*> OpenForCopy(const std::string& name) {
  // On the fallback access each SetPrinterData fails and is skipped, but the registry part still
  // runs.
  auto full = platform::OpenPrinter(name, platform::PRINTER_ALL_ACCESS);
  if (full) return full;
  return platform::OpenPrinter(name, platform::PRINTER_ACCESS_DEFAULT);
}

bool RefreshCache(const std::string& printer_name) {
  auto loaded = platform::LoadModule(platform::SystemDirectory() / platform::spooler_library::kFile);
  if (!loaded) return false;
  platform::ScopedModule library(*loaded);  // unloaded whatever way the event ends
  auto revert = reinterpret_cast<platform::spooler_library::RevertToPrinterSelfFn>(
      platform::GetSymbol(library.get(), platform::spooler_library::kRevertToPrinterSelf));
  auto impersonate =
      reinterpret_cast<platform::spooler_library::ImpersonatePrinterClientFn>(
          platform::GetSymbol(library.get(), platform::spooler_library::kImpersonatePrinterClient));
  // Both entries must exist before reverting, so the identity is only dropped when it can be given
  // back.
  if (revert == nullptr || impersonate == nullptr) return false;

  // A null token means there is no identity to give back, so impersonate is skipped.
  void* token = revert();
  if (auto opened = OpenForCopy(printer_name)) {
    platform::ScopedPrinter printer(*opened);
    CopyKeyToPrinterData(printer.get());
  }
  // The caller's identity comes back before the event ends, whatever the copy did.
  if (token != nullptr) impersonate(token);
  // True even when the printer could not be opened or the copy failed; false only when the library
  // or an entry is missing.
  return true;
}

}  // namespace

std::optional<std::string> DriverKey(std::string_view driver_name) {
  // Rejecting '\' keeps the name to one key below the prefix; for example, "..\\Other" is refused.
  if (driver_name.empty() || driver_name.find('\\') != std::string_view::npos) return std::nullopt;
  std::string key(kDriverKeyPrefix);
  key += driver_name;
  return key;
}

bool CopyKeyToPrinterData(platform::PrinterHandle* printer) {
  auto info = platform::GetPrinter(printer);
  if (!info) return false;
  const auto key = DriverKey(info->driver);
  if (!key) return false;

  for (const char* name : kCopiedValues) {
    auto value = platform::RegQueryValue(Hive::LocalMachine, *key, name);
    // Absent values are skipped, and a failed store is ignored.
    if (!value) continue;
    (void)platform::SetPrinterData(printer, name, *value);
  }

  // The key is created only after the copy; when it was missing, the loop found nothing to copy.
  if (!platform::RegCreateKey(Hive::LocalMachine, *key)) return false;
  // An existing "Info Dll" is kept whatever it names.
  if (platform::RegQueryValue(Hive::LocalMachine, *key, "Info Dll")) return true;
  return platform::RegSetValue(Hive::LocalMachine, *key, "Info Dll",
                               platform::RegValue::String(kInfoDllValue))
      .ok();
}

bool UpgradePrinterData(platform::PrinterHandle* printer) {
  // Its result is ignored, so the block is written even when the copy failed.
  CopyKeyToPrinterData(printer);
  // The stored block comes back at version 0x0500 and 104 bytes, its own
  // bytes kept up to the least of its size field, its length and 104.
  const PrinterData block = ReadPrinterData(printer);
  return WritePrinterData(printer, block).ok();
}

int PrinterEvent(const char16_t* printer_name, int event, std::uint32_t /*flags*/, std::intptr_t /*param*/) {
  switch (event) {
    case PRINTER_EVENT_INITIALIZE: {
      auto opened = platform::OpenPrinter(NameOf(printer_name), platform::PRINTER_ALL_ACCESS);
      if (opened) {
        platform::ScopedPrinter printer(*opened);
        UpgradePrinterData(printer.get());
      }
      // INITIALIZE answers 1 even when the printer could not be opened.
      return 1;
    }
    case PRINTER_EVENT_CACHE_REFRESH:
      return RefreshCache(NameOf(printer_name)) ? 1 : 0;
    default:
      return 1;
  }
}

int UpgradePrinter(std::uint32_t level, const void* info) {
  const auto* upgrade = static_cast<const DriverUpgradeInfo1*>(info);
  if (level != 1 || upgrade == nullptr || upgrade->pPrinterName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto opened = platform::OpenPrinter(NameOf(upgrade->pPrinterName), platform::PRINTER_ALL_ACCESS);
  if (!opened) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  platform::ScopedPrinter printer(*opened);
  // The lock covers only the upgrade, taken after the printer is open.
  std::lock_guard<std::mutex> hold(UpgradeLock());
  return UpgradePrinterData(printer.get()) ? 1 : 0;
}

}  // namespace klm::driver
