// The host in a build without Qt: scripts play headless only.
#include "platform/win_errors.h"
#include "ui/host/scripted_windows.h"

namespace klm::ui::host::detail {

Result<int> PlayOffscreen(std::string_view, ScriptRunner&, const Program&) {
  return MakeError(ERROR_NOT_SUPPORTED, "pictures need the Qt view, which this build lacks");
}

Result<int> ShowOnDisplay(std::string_view, const Program&) {
  return MakeError(ERROR_NOT_SUPPORTED, "this build has no windows; play them from a script with --script FILE");
}

void ShowFailureBox(std::string_view, std::string_view, std::string_view) {}

}  // namespace klm::ui::host::detail
