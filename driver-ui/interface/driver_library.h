// KLM71ui as its callers meet it: loaded through the module loader, as the
// spooler loads a printer's driver, and reached only through the entries
// declared in klm71ui_exports.h. The klm71 command, the property-sheet
// runner and the tests that go through the built library all load it here.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "driver-ui/interface/klm71ui_exports.h"
#include "platform/module.h"
#include "platform/result.h"

namespace klm::platform {
struct PrinterHandle;
}

namespace klm::driver {

// The file a driver that names no configuration file is found in.
inline constexpr const char* kDriverLibraryFile = "KLM71ui.dll";

// An entry found in a loaded library; called as the function it points at.
template <typename Fn>
struct EntryPoint {
  Fn* fn;
  template <typename... Args>
  auto operator()(Args&&... args) const {
    return fn(std::forward<Args>(args)...);
  }
};

class DriverLibrary {
 public:
  // The library of `printer`'s driver: the driver's configuration file, as
  // the spooler picks it, else kDriverLibraryFile of the driver directory.
  // The loader's error (ERROR_MOD_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ...) with
  // a message naming the file.
  static Result<DriverLibrary> ForPrinter(const platform::PrinterHandle* printer);
  // A library file named by the caller (a test's freshly built one).
  static Result<DriverLibrary> Load(const std::filesystem::path& file);

  // The exported entry, typed by its declaration; ERROR_PROC_NOT_FOUND,
  // naming the file and the entry, when the library lacks it.
  template <typename Fn>
  Result<EntryPoint<Fn>> Entry(ExportedEntry<Fn> entry) const {
    if (void* symbol = platform::GetSymbol(module_.get(), entry.name))
      return EntryPoint<Fn>{reinterpret_cast<Fn*>(symbol)};
    return MissingEntry(entry.name);
  }

  const std::filesystem::path& path() const { return path_; }
  platform::Module* module() const { return module_.get(); }

 private:
  DriverLibrary(platform::ScopedModule module, std::filesystem::path path)
      : module_(std::move(module)), path_(std::move(path)) {}
  Error MissingEntry(const char* name) const;

  platform::ScopedModule module_;
  std::filesystem::path path_;
};

}  // namespace klm::driver
