/*
 * Runs the sheet's frame, and any dialog its pages open, as HeadlessViews with no display, so that
 * a ScriptRunner or the OnShow and OnDialog callbacks can play the user. RunFrame points frame_ at
 * a view that lives on its own stack for the length of the run. PageShown, called by the sheet
 * logic, sets page_ so that Item and Control can find the current page's option items. RunFrame
 * clears both pointers before it returns.
 */
#include "ui/sheet_host/headless_sheet.h"

namespace klm::ui::sheet {

HeadlessView* HeadlessSheet::Page() {
  if (frame_ == nullptr) return nullptr;
  auto children = frame_->children();
  // The current page is taken to be the frame's last child window, so a frame with no children
  // gives nullptr.
  return children.empty() ? nullptr : children.back();
}

cpsui::OptItem* HeadlessSheet::Item(std::uintptr_t user_data) const {
  if (page_ == nullptr || page_->page().pOptItem == nullptr) return nullptr;
  for (int i = 0; i < page_->page().cOptItem; ++i)
    if (page_->page().pOptItem[i].UserData == user_data) return &page_->page().pOptItem[i];
  return nullptr;
}

int HeadlessSheet::Control(std::uintptr_t user_data, int part) const {
  const cpsui::OptItem* item = Item(user_data);
  // The item's index is its offset in the page's item array. For example, the third item with part
  // kValue gives control id 1000 + 2*100 + 1 = 1201.
  return item ? ItemControlId(static_cast<int>(item - page_->page().pOptItem), part) : 0;
}

void HeadlessSheet::PageShown(OptionPage* page) { page_ = page; }

int HeadlessSheet::RunFrame(void*, const res::ResourceLibrary& library, const res::DialogKey& key,
                            DialogController& controller) {
  std::optional<res::DialogTemplate> dialog = library.Dialog(key);
  if (!dialog) return -1;
  HeadlessView frame(std::move(*dialog), &library, prompts, *shell_);
  frame_ = &frame;
  if (!frame.Start(controller)) {
    frame_ = nullptr;
    return -1;
  }
  shown_ = true;
  title_ = frame.Title();
  if (runner_) (void)runner_->Run(frame);  // a failure stays in the runner for the caller
  else if (user_ && !frame.ended()) user_(*this);
  // A script that leaves the sheet open gets its posted messages (such as a deferred button press)
  // delivered first, and only then does the close box end the run.
  if (!frame.ended()) frame.DeliverPosted();
  if (!frame.ended()) frame.CloseBox();
  const int result = frame.result();
  // The page log is copied before Destroy, so it is still there after the window is gone.
  if (HeadlessView* shown = Page()) page_log_ = shown->log();
  frame.Destroy();
  frame_ = nullptr;
  page_ = nullptr;
  return result;
}

int HeadlessSheet::RunDialog(DialogView&, const res::ResourceLibrary& library, const res::DialogKey& key,
                             DialogController& controller) {
  // Every dialog request is recorded by its key, even one whose template the library lacks.
  dialogs_.push_back(key.ToString());
  std::optional<res::DialogTemplate> dialog = library.Dialog(key);
  if (!dialog) return -1;
  HeadlessView view(std::move(*dialog), &library, prompts, *shell_);
  if (!view.Start(controller)) return -1;
  if (runner_) runner_->Drive(view);
  if (!view.ended() && dialog_handler_) {
    const int answer = dialog_handler_(view, controller);
    if (!view.ended()) view.EndDialog(answer);
  }
  if (!view.ended()) view.CloseBox();
  const int result = view.result();
  view.Destroy();
  return result;
}

}  // namespace klm::ui::sheet
