#include "ui/sheet_host/qt/qt_sheet.h"

#include <QTimer>

namespace klm::ui::sheet {

int QtSheet::RunFrame(void*, const res::ResourceLibrary& library, const res::DialogKey& key,
                      DialogController& controller) {
  std::optional<res::DialogTemplate> dialog = library.Dialog(key);
  if (!dialog) return -1;
  qt::QtDialogView frame(std::move(*dialog), &library, shell_);
  frame.setModal(true);
  if (!frame.Start(controller)) return -1;
  if (runner_) {
    frame.show();
    (void)runner_->Run(frame);  // a failure stays in the runner for the caller
    if (!frame.ended()) frame.DeliverPosted();
    if (!frame.ended()) frame.CloseBox();
    return frame.ended() ? frame.result() : IDCANCEL;
  }
  if (shown_) QTimer::singleShot(0, &frame, [this, &frame] { shown_(frame); });
  return frame.RunModalLoop();
}

int QtSheet::RunDialog(DialogView& owner, const res::ResourceLibrary& library, const res::DialogKey& key,
                       DialogController& controller) {
  if (runner_) {
    std::optional<res::DialogTemplate> dialog = library.Dialog(key);
    if (!dialog) return -1;
    qt::QtDialogView view(std::move(*dialog), &library, shell_, dynamic_cast<QWidget*>(&owner));
    if (!view.Start(controller)) return -1;
    view.show();
    runner_->Drive(view);
    return view.ended() ? view.result() : IDCANCEL;
  }
  return qt::RunDialog(library, key, controller, shell_, dynamic_cast<QWidget*>(&owner));
}

}  // namespace klm::ui::sheet
