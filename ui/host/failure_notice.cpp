// klm71_notice.so: the failure notice (failure_notice.h) on the program host.
#include <type_traits>

#include "ui/host/display.h"
#include "ui/host/failure_notice.h"
#include "ui/host/scripted_windows.h"

// Exported unmangled so it can be found by name; returns 0 for null arguments, no display or any
// exception, else 1 once ShowFailureBox returns.
extern "C" __attribute__((visibility("default"))) int Klm71ShowFailure(const char* caption, const char* text) {
  try {
    if (!klm::ui::host::HasDisplay() || caption == nullptr || text == nullptr) return 0;
    klm::ui::host::detail::ShowFailureBox("klm71", caption, text);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Compilation fails if this signature drifts from ShowFailureFn.
static_assert(std::is_same_v<decltype(&Klm71ShowFailure), klm::ui::host::ShowFailureFn>);
