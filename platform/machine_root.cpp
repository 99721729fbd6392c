#include "platform/machine_root.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/store.h"

#ifndef KLM71_SYSTEM_ROOT
#define KLM71_SYSTEM_ROOT "/var/lib/klm71"
#endif

namespace klm::platform {

namespace fs = std::filesystem;

namespace {

// A private root counts only as a machine with a driver: a store alone (an
// earlier tool's first read, a removed install) must not hide the system's.
bool HoldsMachine(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_regular_file(root / "machine.db", ec)) return false;
  const fs::path data = root / "spool" / "drivers" / "x64" / "3";
  return fs::is_directory(data, ec) && !fs::is_empty(data, ec) && !ec;
}

// The root without KLM71_ROOT: the private root when it holds a store, else
// the system root when its folder exists (the package's postinst makes it;
// a source build without it keeps using the private root).
fs::path FoundMachineRoot() {
  fs::path private_root = PrivateMachineRoot();
  if (HoldsMachine(private_root)) return private_root;
  std::error_code ec;
  if (fs::path system_root = SystemMachineRoot(); fs::is_directory(system_root, ec)) return system_root;
  return private_root;
}

// The folders of the root this thread last found, built again only for
// another root (a driver call asks several times per call). KLM71_ROOT is
// compared as text, so a root it names costs no path work at all.
struct Folders {
  bool from_variable = false;
  std::string variable;  // KLM71_ROOT as last read
  fs::path root, driver_dir, data_dir;
};

void Build(Folders& folders, fs::path root) {
  folders.root = std::move(root);
  folders.driver_dir = folders.root / "spool" / "drivers" / "x64";
  folders.data_dir = folders.driver_dir / "3";
}

const Folders& CurrentFolders() {
  thread_local Folders folders;
  if (const char* variable = std::getenv("KLM71_ROOT"); variable && *variable) {
    if (!folders.from_variable || folders.variable != variable) {
      Build(folders, fs::path(variable));
      folders.from_variable = true;
      folders.variable = variable;
    }
    return folders;
  }
  fs::path found = FoundMachineRoot();
  if (folders.from_variable || folders.root.empty() || folders.root.native() != found.native()) {
    Build(folders, std::move(found));
    folders.from_variable = false;
  }
  return folders;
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

fs::path MachineRoot() { return CurrentFolders().root; }

const fs::path& CurrentMachineRoot() { return CurrentFolders().root; }

fs::path PrinterDriverDirectory() { return CurrentFolders().driver_dir; }

fs::path DriverDataDirectory() { return CurrentFolders().data_dir; }

fs::path SystemDirectory() { return MachineRoot() / "system32"; }

bool MachineRootExists() {
  std::error_code ec;
  return fs::is_regular_file(store::DatabasePath(), ec);
}

Status PrepareMachineRoot() { return store::Check(); }

std::string MachineRootInUse() {
  const fs::path& root = CurrentMachineRoot();
  std::string text = "the machine root " + root.string();
  const fs::path system_root = SystemMachineRoot();
  std::error_code ec;
  if (root.lexically_normal() != system_root.lexically_normal() && fs::is_directory(system_root, ec))
    text += " (the system root " + system_root.string() + " exists too; KLM71_ROOT=" + system_root.string() +
            " uses it)";
  return text;
}

}  // namespace klm::platform
