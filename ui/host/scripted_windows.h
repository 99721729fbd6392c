// Windows a script plays, whichever view draws them (the host's own; not for
// programs): the headless view, or Qt's under the offscreen platform.
#pragma once

#include <memory>
#include <string_view>

#include "ui/dialog_core.h"
#include "ui/host/program_host.h"

namespace klm::ui::host::detail {

class ScriptedWindows : public Windows {
 public:
  explicit ScriptedWindows(ScriptRunner& runner) : runner_(runner) {}
  Prompts& prompts() override { return runner_.prompts(); }
  int RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key, DialogController& controller,
                DialogView* owner) override;

 protected:
  // A window of `dialog` over `owner` (nullptr: of its own), not started.
  virtual std::unique_ptr<DialogCore> MakeView(res::DialogTemplate dialog, const res::ResourceLibrary& library,
                                               DialogView* owner) = 0;
  // Puts a started window on screen (a window its controller hid stays hidden).
  virtual void Present(DialogCore& window) { (void)window; }

  ScriptRunner& runner_;
};

// Plays the script on Qt's view under the offscreen platform. ERROR_NOT_SUPPORTED
// in a build without Qt.
Result<int> PlayOffscreen(std::string_view program, ScriptRunner& runner, const Program& run);
// The display's windows; ERROR_NOT_SUPPORTED in a build without Qt.
Result<int> ShowOnDisplay(std::string_view program, const Program& run);
// A message box of the display's; nothing in a build without Qt.
void ShowFailureBox(std::string_view program, std::string_view caption, std::string_view text);

}  // namespace klm::ui::host::detail
