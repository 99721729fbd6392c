/*
 * Plays the utility's dialogs from a script without drawing: each is loaded from the library,
 * started on a headless view and played until it ends.
 */
#include "utility/app/script_host.h"

#include "ui/headless_view.h"

namespace klm::utility::app {

int ScriptHost::Play(ui::DialogCore& window) {
  (void)runner_.Run(window);  // a failure stays in the runner for the program
  // Pending worker posts go first, since they may end the dialog; only then is the close box
  // pressed.
  if (!window.ended()) window.DeliverPosted();
  if (!window.ended()) window.CloseBox();
  return window.ended() ? window.result() : ui::IDCANCEL;
}

int HeadlessScriptHost::RunDialog(const UtilityApp& app, const res::DialogKey& key, ui::DialogController& controller) {
  auto dialog = app.library().Dialog(key);
  // A missing template or a failed start answers -1.
  if (!dialog) return -1;
  ui::HeadlessView view(std::move(*dialog), &app.library(), runner_.prompts(), shell_);
  if (!view.Start(controller)) return -1;
  if (view.ended()) return view.result();
  return Play(view);
}

}  // namespace klm::utility::app
