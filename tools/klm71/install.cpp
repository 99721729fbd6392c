#include "tools/klm71/install.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "paper-data/paper_data_install.h"
#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler.h"

namespace klm::cli {

namespace fs = std::filesystem;

namespace {

// A built file and the names it is installed under in the driver's data
// folder. The driver and its programs ask for Windows names ("KLM71F.DLL",
// "KLM71ut.exe"); the module loader and process start map "X.dll" and
// "X.exe" to the native file "X.so" and "X".
struct PackageFile {
  const char* built;
  std::vector<const char*> installed;
};

const PackageFile kProgramFiles[] = {
    {"libklm71_platform.so", {"libklm71_platform.so"}},
    {"KLM71ui.so", {"KLM71ui.so"}},
    {"KLM71F.so", {"KLM71F.so"}},
    {"KLM71cv", {"KLM71cv"}},
    {"KLM71ct", {"KLM71ct"}},
    {"KLM71ut", {"KLM71ut"}},
    // Resource libraries, read as data files.
    {"KLM71r.dll", {"KLM71r.dll"}},
    {"KLM71ui.res", {"KLM71ui.res"}},
    {"KLM71ct.dll", {"KLM71ct.dll"}},
    {"KLM71ut.dll", {"KLM71ut.dll"}},
};

// Files of share/klm71 copied as they are (the paper data has its own step).
const char* kDataFiles[] = {"KLM71v.chm"};

// What each translation adds, in a folder of the language's name beside the
// English file (where the programs' loader looks for it).
const char* kTranslatedFiles[] = {"KLM71r.dll", "KLM71ct.dll", "KLM71ut.dll", "KLM71v.chm"};

// The package's files are first copied beside their targets under names of
// this process's own (installs running at once never touch each other's
// copies), and only renamed into place once every copy succeeded: a copy
// that fails (a full disk) leaves the previous installation as it was. A
// program may be running from an old file, so files are never rewritten
// in place.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    std::error_code ignored;
    for (const auto& [temp, to] : staged_) fs::remove(temp, ignored);
  }

  Status Add(const fs::path& from, const fs::path& to) {
    static int counter = 0;
    // Programs and libraries are 0755, data 0644 (0664 in a folder of the
    // administrators' group), whatever the umask, set before the copy takes
    // its name: a copy others could write would be code they plant.
    const std::string name = to.filename().string();
    const auto kind = name.ends_with(".so") || name.find('.') == std::string::npos ? platform::FileKind::kProgram
                                                                                    : platform::FileKind::kData;
    fs::path temp;
    Status copied;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = to.parent_path() / ("." + name + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      std::error_code ec;
      if (fs::exists(temp, ec)) continue;
      copied = platform::CopyFileReplace(from, temp, kind);
      break;
    }
    if (!copied) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      if (copied.error().code == ERROR_DISK_FULL)
        return MakeError(ERROR_DISK_FULL, "cannot install " + to.string() + ": the disk is full (" +
                                              copied.error().message + "); the previous installation is left as it was");
      return MakeError(ERROR_ACCESS_DENIED, "cannot install " + to.string() + ": " + copied.error().message);
    }
    staged_.emplace_back(temp, to);
    return {};
  }

  // Renames every staged copy into place; renames need no room.
  Status Commit() {
    for (auto it = staged_.begin(); it != staged_.end(); it = staged_.erase(it)) {
      std::error_code ec;
      fs::rename(it->first, it->second, ec);
      if (ec) return MakeError(ERROR_ACCESS_DENIED, "cannot install " + it->second.string() + ": " + ec.message());
    }
    return {};
  }

 private:
  std::vector<std::pair<fs::path, fs::path>> staged_;
};

Status WriteDefaults() {
  using platform::Hive;
  using platform::RegValue;
  if (auto s = platform::RegCreateKey(Hive::LocalMachine, kDriverKey); !s) return s;
  // Values an installer sets once; an existing value is the administrator's.
  const std::pair<const char*, RegValue> defaults[] = {
      {"Status TimeOut", RegValue::Dword(5)},
      {"Print TimeOut", RegValue::Dword(120)},
      {"MonitorDisplay", RegValue::Dword(0)},
      {"CustomLabel", RegValue::Dword(1)},
      {"BaudrateList", RegValue::StringUtf8("9600,19200,38400,57600,115200")},
  };
  for (const auto& [name, value] : defaults) {
    if (platform::RegQueryValue(Hive::LocalMachine, kDriverKey, name)) continue;
    if (auto s = platform::RegSetValue(Hive::LocalMachine, kDriverKey, name, value); !s) return s;
  }
  return {};
}

}  // namespace

#ifndef KLM71_INSTALLED_SHARE
#define KLM71_INSTALLED_SHARE "../../share/klm71"
#endif

fs::path PackageShareDirectory(const fs::path& package_dir) {
  // The build tree keeps data beside bin/; the installed package keeps its
  // programs in a private library folder and its data under share.
  const fs::path candidates[] = {package_dir.parent_path() / "share" / "klm71",
                                 (package_dir / KLM71_INSTALLED_SHARE).lexically_normal()};
  std::error_code ec;
  for (const fs::path& dir : candidates) {
    if (fs::is_directory(dir, ec)) return dir;
  }
  return candidates[0];
}

fs::path ProgramDirectory() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

Result<InstallReport> Install(const fs::path& package_dir) {
  InstallReport report;
  fs::path target = platform::DriverDataDirectory();
  // The store first: a new root takes its owner's and group's modes there,
  // and the folders below follow them.
  if (auto s = platform::PrepareMachineRoot(); !s) return s.error();
  if (auto s = platform::CreatePackageFolders(target); !s) return s.error();
  if (auto s = platform::CreatePackageFolders(platform::SystemDirectory()); !s) return s.error();

  const fs::path share = PackageShareDirectory(package_dir);
  Staging staging;
  for (const auto& file : kProgramFiles) {
    // Resource libraries are data: installed packages keep them under share.
    fs::path from = package_dir / file.built;
    if (!fs::exists(from)) from = share / file.built;
    if (!fs::exists(from)) {
      report.skipped.push_back(std::string(file.built) + ": not built");
      continue;
    }
    for (const char* name : file.installed) {
      if (auto s = staging.Add(from, target / name); !s) return s.error();
      report.placed.push_back(name);
    }
  }
  // The system's own libraries the driver asks for by the system path (the
  // spooler's impersonation calls, the common property sheet), with the
  // platform library they link.
  for (const char* name : {"spoolss.so", "compstui.so", "libklm71_platform.so"}) {
    if (!fs::exists(package_dir / name)) continue;
    if (auto s = staging.Add(package_dir / name, platform::SystemDirectory() / name); !s) return s.error();
    report.placed.push_back(std::string(name) + " (system)");
  }

  for (const char* name : kDataFiles) {
    fs::path from = share / name;
    if (!fs::exists(from)) {
      report.skipped.push_back(std::string(name) + ": not in " + share.string());
      continue;
    }
    if (auto s = staging.Add(from, target / name); !s) return s.error();
    report.placed.push_back(name);
  }
  for (std::string_view language : platform::kUiLanguages) {
    if (language == platform::kUiLanguages[0]) continue;
    const std::string folder(language);
    for (const char* name : kTranslatedFiles) {
      fs::path from = package_dir / folder / name;
      if (!fs::exists(from)) from = share / folder / name;
      const std::string shown = folder + "/" + name;
      if (!fs::exists(from)) {
        report.skipped.push_back(shown + ": not built");
        continue;
      }
      if (auto s = platform::CreatePackageFolders(target / folder); !s) return s.error();
      if (auto s = staging.Add(from, target / folder / name); !s) return s.error();
      report.placed.push_back(shown);
    }
  }
  if (auto s = staging.Commit(); !s) return s.error();

  // Library, compiler, compiled presets and the shipped data files; the
  // user's custom formats and default settings survive a reinstall.
  if (auto s = paperdata::InstallPaperData(target, package_dir, share); !s) return s.error();
  report.placed.push_back("paper data (KLM71i6.so, KLM71i3.so, KLM71pc, klm71ad.qmd, klm71ed.qmd, data files)");

  platform::DriverInfo driver;
  driver.name = kDriverName;
  driver.driver_path = (target / "KLM71.so").string();  // the rendering half, not part of this package
  driver.data_file = (target / "klm71ad.qmd").string();
  driver.config_file = (target / "KLM71ui.so").string();
  driver.help_file = (target / "KLM71v.chm").string();
  driver.dependent_files = {"KLM71i6.dll", "KLM71r.dll", "KLM71F.dll"};
  if (auto s = platform::AddPrinterDriver(driver); !s) return s.error();
  if (auto s = WriteDefaults(); !s) return s.error();
  return report;
}

}  // namespace klm::cli
