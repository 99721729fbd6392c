// The module loader's attach and detach entry of KLM71ui.
#include <cstdint>
#include <type_traits>

#include "driver-ui/entry_points/exports.h"
#include "driver-ui/core/library_state.h"
#include "driver-ui/core/paper_data_library.h"
#include "driver-ui/core/shared_catalogue.h"
#include "driver-ui/preferences/preferences.h"
#include "platform/module.h"

static_assert(std::is_same_v<decltype(&KlmDllMain), klm::platform::DllMainFunction>,
              "the loader calls KlmDllMain as a DllMainFunction");

KLM71_EXPORT int KlmDllMain(klm::platform::Module* self, std::uint32_t reason) {
  if (reason == klm::platform::kDllProcessAttach) {
    klm::driver::SetThisModule(self);
    klm::driver::prefs::RegisterPreferencesDialog();
  }
  else if (reason == klm::platform::kDllProcessDetach) {
    // What was kept for later calls goes with the library.
    klm::driver::ReleaseSharedCatalogues();
    klm::driver::ReleasePaperDataLibrary();
    klm::driver::SetThisModule(nullptr);
  }
  return 1;
}
