// Driving a window without a person: a small language, one action per line,
// run on the dialog core (so on the headless view and the Qt view alike).
//
//   click ID            type ID TEXT          select ID INDEX | select ID "text"
//   check ID 0|1|2      updown ID +1|-1       scroll ID CODE [POS]
//   tab N               key [Shift+|Ctrl+]Tab|Enter|Escape|F1
//   key Alt+K           (a mnemonic: the control whose text marks K with "&")
//   timer ID            wait MS               close
//   (wait: delivers workers' posts as they come, for MS or until the window ends)
//   answer IDOK|IDCANCEL|IDYES|IDNO|...       (the next message box)
//   file PATH           folder PATH           menu ID   (the next such prompt)
//   dump                screenshot PATH       # a comment
//
// Texts may be quoted ("Bar label", with \" and \\ inside). Actions go to
// the topmost window: a modal dialog a click opens takes the following
// actions until it closes, then its owner does again. Controls are found in
// the window and its visible child dialogs (the pages of a sheet). Unknown
// actions, ids and values are errors naming their line.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "ui/dialog_core.h"
#include "ui/headless_prompts.h"

namespace klm::ui {

struct ScriptAction {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

// ERROR_INVALID_DATA naming the line for a verb the language lacks, a
// missing argument or an unterminated quote.
Result<std::vector<ScriptAction>> ParseScript(std::string_view text);

// A script is read line by line and bounded, so an endless or binary file
// fails at once instead of being read whole.
inline constexpr std::size_t kMaxScriptLineBytes = 4096;
inline constexpr int kMaxScriptLines = 100000;

// One line (without its '\n') of a script: its action, or nothing for a
// blank line or a comment. ERROR_INVALID_DATA naming line `number`, also
// for a line longer than kMaxScriptLineBytes or holding a 0 byte.
Result<std::optional<ScriptAction>> ParseScriptLine(std::string_view line, int number);

// The actions of the script `file`, read line by line: ERROR_FILE_NOT_FOUND
// when it cannot be read (a folder included), ERROR_INVALID_DATA for a
// line the language lacks, a line too long or more than kMaxScriptLines;
// every message names the file (and the line).
Result<std::vector<ScriptAction>> ReadScriptFile(const std::filesystem::path& file);

// The folder a script's pictures go to, made when missing: ERROR_PATH_NOT_FOUND,
// naming it, when it is a file or cannot be made.
Status PrepareScreenshotFolder(const std::filesystem::path& folder);

// Message boxes, file and folder dialogs and menus answered by the script,
// each printed as it is shown.
class ScriptPrompts : public HeadlessPrompts {
 public:
  explicit ScriptPrompts(std::ostream& out) : out_(out) {}
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override;
  std::optional<std::filesystem::path> OpenFile(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> SaveFile(const FileDialogOptions& options) override;
  std::optional<std::filesystem::path> BrowseForFolder(const std::string& title) override;
  int PopupMenu(const res::MenuItem& popup, int x, int y) override;

 private:
  std::ostream& out_;
};

class ScriptRunner {
 public:
  // `screenshots`: when not empty, a PNG of each window as it is first shown
  // and after each tab change is saved there (the view must be able to draw).
  ScriptRunner(std::vector<ScriptAction> actions, std::ostream& out, std::filesystem::path screenshots = {});

  // Give these to the window (DialogCore::SetPrompts) before it starts.
  ScriptPrompts& prompts() { return prompts_; }

  // Plays the script on `window`, which has started. Ends when the script
  // does; a modal dialog still open then is closed with its close box. Prints
  // "result N" when the window has ended. An action that cannot be done
  // stops the run with an error naming its line.
  Status Run(DialogCore& window);

  // Plays a dialog that a host opened itself, modally, from where the
  // script is; closes it with its close box if the script leaves it open.
  void Drive(DialogCore& dialog);
  // The first failure, if any (Run answers it too).
  const Status& status() const { return failure_; }
  // The first action not played yet although a window was played (the
  // windows closed before it), if any. Without any window the program
  // failed before one opened, and says why itself.
  const ScriptAction* left_over() const {
    return played_ && next_ < actions_.size() ? &actions_[next_] : nullptr;
  }

 private:
  // Makes the runner the player of `window`'s modal dialogs.
  void Attach(DialogCore& window);
  // Runs actions on `window` until it ends or the script does.
  void Continue(DialogCore& window);
  Status Do(DialogCore& window, const ScriptAction& a);
  void Shot(DialogCore& window, std::string_view why);

  std::vector<ScriptAction> actions_;
  std::size_t next_ = 0;
  std::ostream& out_;
  std::filesystem::path screenshots_;
  int shots_ = 0;
  const DialogCore* last_active_ = nullptr;
  ScriptPrompts prompts_;
  Status failure_;
  bool played_ = false;
};

}  // namespace klm::ui
