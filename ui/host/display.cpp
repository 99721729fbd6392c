/*
 * A non-empty QT_QPA_PLATFORM decides alone, refusing names starting with offscreen or minimal;
 * otherwise a non-empty DISPLAY or WAYLAND_DISPLAY means a display.
 */
#include "ui/host/display.h"

#include <cstdlib>
#include <string_view>

namespace klm::ui::host {

bool HasDisplay() {
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa && *qpa) {
    const std::string_view platform(qpa);
    return !platform.starts_with("offscreen") && !platform.starts_with("minimal");
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace klm::ui::host
