/*
 * Holds the module handle in an atomic and the upgrade lock as a function-local static that is
 * created on first use.
 */
#include "driver-ui/core/library_state.h"

#include <atomic>

namespace klm::driver {
namespace {

std::atomic<platform::Module*> g_module{nullptr};

}  // namespace

platform::Module* ThisModule() { return g_module.load(); }
void SetThisModule(platform::Module* module) { g_module.store(module); }

std::mutex& UpgradeLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace klm::driver
