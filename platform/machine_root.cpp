#include "platform/machine_root.h"

#include <cstdlib>
#include <system_error>

#include "platform/store.h"

#ifndef KLM71_SYSTEM_ROOT
#define KLM71_SYSTEM_ROOT "/var/lib/klm71"
#endif

namespace klm::platform {

namespace fs = std::filesystem;

namespace {

bool HoldsStore(const fs::path& root) {
  std::error_code ec;
  return fs::is_regular_file(root / "machine.db", ec);
}

}  // namespace

fs::path PrivateMachineRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "klm71";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "klm71";
}

fs::path SystemMachineRoot() {
  if (const char* root = std::getenv("KLM71_SYSTEM_ROOT"); root && *root) return fs::path(root);
  return fs::path(KLM71_SYSTEM_ROOT);
}

fs::path MachineRoot() {
  if (const char* root = std::getenv("KLM71_ROOT"); root && *root) return fs::path(root);
  fs::path private_root = PrivateMachineRoot();
  if (HoldsStore(private_root)) return private_root;
  // The system root is the package's (its postinst makes the folder); a
  // source build without it keeps using the private root.
  std::error_code ec;
  if (fs::path system_root = SystemMachineRoot(); fs::is_directory(system_root, ec)) return system_root;
  return private_root;
}

fs::path PrinterDriverDirectory() { return MachineRoot() / "spool" / "drivers" / "x64"; }

fs::path DriverDataDirectory() { return PrinterDriverDirectory() / "3"; }

fs::path SystemDirectory() { return MachineRoot() / "system32"; }

bool MachineRootExists() {
  std::error_code ec;
  return fs::is_regular_file(store::DatabasePath(), ec);
}

}  // namespace klm::platform
