#include "tools/klm71/sheet_script.h"

#include <cstdlib>

#include "platform/last_error_text.h"
#include "platform/module.h"
#include "platform/win_errors.h"
#include "tools/klm71/install.h"
#include "tools/klm71/output.h"
#include "ui/host/display.h"
#include "ui/host/failure_notice.h"
#include "ui/script.h"

namespace klm::cli {

Status PlaySheetsFrom(const std::string& script, const std::string& screenshots) {
  if (script.empty()) {
    if (!screenshots.empty()) return MakeError(ERROR_INVALID_PARAMETER, "--screenshots needs --script");
    return {};
  }
  // Checked here too: the sheet service reports into the driver's call,
  // where a failure may read as "cancelled".
  if (auto actions = ui::ReadScriptFile(script); !actions) return actions.error();
  if (!screenshots.empty())
    if (auto s = ui::PrepareScreenshotFolder(screenshots); !s) return s.error();
  ::setenv("KLM71_SHEET_SCRIPT", script.c_str(), 1);
  // The sheet service's host draws the pictures under Qt's offscreen platform.
  if (!screenshots.empty()) ::setenv("KLM71_SHEET_SCREENSHOTS", screenshots.c_str(), 1);
  return {};
}

Error SheetFailure(const std::string& what, std::int32_t answer, const std::string& script) {
  const std::uint32_t code = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
  const std::string text = GetLastErrorText();
  if (!text.empty()) return MakeError(code, what + " could not be shown: " + text);
  return MakeError(code, what + " could not be shown (answer " + std::to_string(answer) + ")" +
                             (script.empty() ? "; without a display, use --script" : ""));
}

int FailOnDisplay(const Error& error) {
  const int rc = Fail(error);
  if (!ui::host::HasDisplay()) return rc;
  // The notice module carries the toolkit, so commands that show nothing
  // never load it.
  auto loaded = platform::LoadModule(ProgramDirectory() / ui::host::kNoticeModule);
  if (!loaded) return rc;
  platform::ScopedModule module(*loaded);
  auto show = reinterpret_cast<ui::host::ShowFailureFn>(platform::GetSymbol(module.get(), ui::host::kNoticeEntry));
  if (show != nullptr) (void)show(kDriverName, error.message.c_str());
  return rc;
}

}  // namespace klm::cli
