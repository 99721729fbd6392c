#include "tools/klm71/sheet_script.h"

#include <cstdlib>

#include "platform/win_errors.h"

namespace klm::cli {

Status PlaySheetsFrom(const std::string& script, const std::string& screenshots) {
  if (script.empty()) {
    if (!screenshots.empty()) return MakeError(ERROR_INVALID_PARAMETER, "--screenshots needs --script");
    return {};
  }
  ::setenv("KLM71_SHEET_SCRIPT", script.c_str(), 1);
  if (!screenshots.empty()) {
    ::setenv("KLM71_SHEET_SCREENSHOTS", screenshots.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  return {};
}

}  // namespace klm::cli
