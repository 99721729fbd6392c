/*
 * Supplies the host's parts that need no toolkit: headless windows a script drives, the modal run
 * that scripted windows share, script playback with its after-checks, and the display check before
 * windows or a failure box. PlayScript reads the script and prepares the picture folder when one
 * is asked for. It then runs the program on offscreen Qt windows or on Headless windows over a
 * PlatformShell, and the runner's status and any left-over action decide the answer.
 */
#include "ui/host/program_host.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/win_errors.h"
#include "ui/headless_view.h"
#include "ui/host/scripted_windows.h"
#include "ui/platform_shell.h"

namespace klm::ui::host {

namespace {

class Headless : public detail::ScriptedWindows {
 public:
  Headless(ScriptRunner& runner, Shell& shell) : ScriptedWindows(runner), shell_(shell) {}
  Shell& shell() override { return shell_; }

 protected:
  std::unique_ptr<DialogCore> MakeView(res::DialogTemplate dialog, const res::ResourceLibrary& library,
                                       DialogView*) override {
    // The owner is ignored; message boxes go to the script runner's prompts.
    return std::make_unique<HeadlessView>(std::move(dialog), &library, runner_.prompts(), shell_);
  }

 private:
  Shell& shell_;
};

}  // namespace

namespace detail {

int ScriptedWindows::RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key,
                               DialogController& controller, DialogView* owner) {
  std::optional<res::DialogTemplate> dialog = library.Dialog(key);
  // -1 when the template is missing or, below, when the controller's Start refuses.
  if (!dialog) return -1;
  std::unique_ptr<DialogCore> view = MakeView(std::move(*dialog), library, owner);
  if (!view->Start(controller)) return -1;
  // When Start already ended the dialog, nothing is presented or played.
  if (!view->ended()) {
    Present(*view);
    // A dialog another window runs is played from where the script is; a
    // window of its own is played until it ends or the script does.
    if (owner != nullptr) {
      runner_.Drive(*view);
    } else {
      (void)runner_.Run(*view);  // a failure stays in the runner for the host
      // Messages still posted when the script ran out are delivered before closing.
      if (!view->ended()) view->DeliverPostedAll();
    }
  }
  // A window the script left open is closed with its close box; if even that does not end it, the
  // answer is IDCANCEL.
  if (!view->ended()) view->CloseBox();
  const int result = view->ended() ? view->result() : IDCANCEL;
  // Destroy comes only after the result is read.
  view->Destroy();
  return result;
}

}  // namespace detail

std::unique_ptr<Windows> HeadlessWindows(ScriptRunner& runner, Shell& shell) {
  return std::make_unique<Headless>(runner, shell);
}

Result<std::vector<ScriptAction>> ReadScript(const std::filesystem::path& file) { return ReadScriptFile(file); }

Result<int> PlayScript(std::string_view program, const std::filesystem::path& script,
                       const std::filesystem::path& screenshots, std::ostream& out, const Program& run) {
  auto actions = ReadScript(script);
  if (!actions) return actions.error();
  if (!screenshots.empty())
    if (auto s = PrepareScreenshotFolder(screenshots); !s) return s.error();
  ScriptRunner runner(std::move(*actions), out, screenshots);
  Result<int> answer = 0;
  if (!screenshots.empty()) {
    answer = detail::PlayOffscreen(program, runner, run);
  } else {
    PlatformShell shell;
    answer = run(*HeadlessWindows(runner, shell));
  }
  // A runner failure outranks the program's own answer and gets the script's name as a prefix.
  if (!runner.status())
    return MakeError(runner.status().error().code, script.string() + ": " + runner.status().error().message);
  // What the script meant to do after the windows closed was never done.
  if (const ScriptAction* left = runner.left_over())
    return MakeError(ERROR_INVALID_DATA, script.string() + ": line " + std::to_string(left->line) + ": \"" +
                                             left->verb + "\" is left over: the windows closed before it");
  return answer;
}

Result<int> ShowWindows(std::string_view program, const Program& run) {
  if (!HasDisplay())
    return MakeError(ERROR_NOT_SUPPORTED, "no display to show the windows on (set DISPLAY, or play them from a "
                                          "script with --script FILE)");
  return detail::ShowOnDisplay(program, run);
}

void ReportFailure(std::string_view program, std::string_view caption, std::string_view text, bool scripted) {
  std::cerr << program << ": " << text << "\n";
  // Scripted runs and runs without a display get only the standard-error line.
  if (!scripted && HasDisplay()) detail::ShowFailureBox(program, caption, text);
}

}  // namespace klm::ui::host
