// The one host of the package's window programs (the paper-format editor,
// the printer utility and the property-sheet service): whether a person can
// answer a window, a script read and played headless or drawn under Qt's
// offscreen platform with pictures, and windows shown to a person. A program
// opens its windows through `Windows` and never learns which of these runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "resources/resource_library.h"
#include "ui/dialog_controller.h"
#include "ui/host/display.h"
#include "ui/prompts.h"
#include "ui/script.h"

namespace klm::ui::host {



// The actions of the script `file` (ReadScriptFile, ui/script.h):
// ERROR_FILE_NOT_FOUND when it cannot be read or is a folder,
// ERROR_INVALID_DATA for a line the language lacks or too long; both name the file.
Result<std::vector<ScriptAction>> ReadScript(const std::filesystem::path& file);

// Where a program's windows appear.
class Windows {
 public:
  virtual ~Windows() = default;
  // Message boxes without an owner, file dialogs: the script's answers, or the person's.
  virtual Prompts& prompts() = 0;
  virtual Shell& shell() = 0;
  // Runs template `key` of `library` with `controller`, modally over `owner`
  // (nullptr: a window of its own), until it ends; a played window also when
  // the script ends (its posts delivered, then its close box). The EndDialog
  // result; -1 when the template is missing or the controller refused.
  virtual int RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key, DialogController& controller,
                        DialogView* owner = nullptr) = 0;
  // The program's icon: BMP bytes whose magenta is transparent.
  virtual void SetIcon(std::span<const std::uint8_t> bmp) { (void)bmp; }
  // Keeps the windows painted while blocking work runs; input given
  // meanwhile is thrown away. Empty when nothing is drawn.
  virtual std::function<void()> KeepPainted() { return {}; }
  // The same for a wait on another program, with a Cancel the person can
  // press: call it repeatedly with what is awaited (shown in the wait's
  // window), and with "" once the wait is over (the window goes). Answers
  // true once Cancel was pressed. Without a display it only keeps painting.
  virtual std::function<bool(const std::string& awaited)> CancellableWait() {
    return [paint = KeepPainted()](const std::string&) {
      if (paint) paint();
      return false;
    };
  }
  // From any thread: brings `window` forward (a second copy of the program
  // asked for it).
  virtual void BringForward(DialogView& window) { (void)window; }
};

using Program = std::function<int(Windows&)>;

// Windows a script plays without drawing anything, starting programs
// through `shell` (tests give a recording one). PlayScript uses these when
// no pictures are asked for.
std::unique_ptr<Windows> HeadlessWindows(ScriptRunner& runner, Shell& shell);

// Plays the script `script` on the windows `run` opens: headless, or under
// Qt's offscreen platform saving a picture of each shown window into
// `screenshots` when that is given. Prints what the script asks (dump,
// message boxes, "result N") on `out`. Answers run's answer, or why the
// script failed: unreadable, a line the language lacks, a picture folder
// that cannot be made, an action that could not be done or one left over
// when the windows had closed (ERROR_INVALID_DATA naming the file and the line).
Result<int> PlayScript(std::string_view program, const std::filesystem::path& script,
                       const std::filesystem::path& screenshots, std::ostream& out, const Program& run);

// Shows the windows `run` opens to a person. ERROR_NOT_SUPPORTED when there
// is no display or the build has no windows; the message says what to do.
Result<int> ShowWindows(std::string_view program, const Program& run);

// A failure that ends a program, told to its person: on standard error as
// "PROGRAM: TEXT", and in a message box titled `caption` when there is a
// display and nothing else is played (no script).
void ReportFailure(std::string_view program, std::string_view caption, std::string_view text, bool scripted);

}  // namespace klm::ui::host
