#include "driver-ui/core/paper_data_library.h"

#include <filesystem>
#include <mutex>

#include "paper-data/qmd_records.h"
#include "platform/machine_root.h"
#include "platform/module.h"

namespace klm::driver {
namespace {

struct KeptLibrary {
  std::mutex mutex;
  std::filesystem::path path;  // what was asked for, not the file found
  platform::Module* module = nullptr;
};

// Never destroyed: the platform's module table may be gone before a static
// destructor here would run, so the reference is dropped at detach or never.
KeptLibrary& Kept() {
  static auto* kept = new KeptLibrary;
  return *kept;
}

}  // namespace

Result<platform::Module*> PaperDataLibrary() {
  const std::filesystem::path path = platform::DriverDataDirectory() / paperdata::kLibraryName64;
  KeptLibrary& kept = Kept();
  std::lock_guard lock(kept.mutex);
  if (kept.module != nullptr && kept.path == path) return kept.module;
  if (kept.module != nullptr) (void)platform::FreeModule(kept.module);
  kept.module = nullptr;
  auto loaded = platform::LoadModule(path);
  if (!loaded) return loaded.error();
  kept.module = *loaded;
  kept.path = path;
  return kept.module;
}

void ReleasePaperDataLibrary() {
  KeptLibrary& kept = Kept();
  std::lock_guard lock(kept.mutex);
  if (kept.module != nullptr) (void)platform::FreeModule(kept.module);
  kept.module = nullptr;
  kept.path.clear();
}

}  // namespace klm::driver
