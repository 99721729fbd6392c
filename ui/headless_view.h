// A window without a toolkit: the dialog core with a backend that draws
// nothing. Tests act as the user through the core's input functions (Type,
// Click, Select, Scroll, StepUpDown, FireTimer, DeliverPosted, ...) and read
// what happened from the core's log and state; script runs use it when no
// pictures are asked for. What it does is what the Qt view does: both are
// the same core.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/dialog_core.h"
#include "ui/headless_prompts.h"

namespace klm::ui {

class HeadlessView : public DialogCore, private ViewBackend {
 public:
  // `library` may be null (then RunModal/CreateChild find no templates).
  HeadlessView(res::DialogTemplate dialog, const res::ResourceLibrary* library, Prompts& prompts, Shell& shell);
  ~HeadlessView() override;

  // Modal runs: `handler` plays the user of the child window and answers its
  // result (or ends it through the child view). Without one, a modal dialog
  // that did not end in OnInit is closed with the close box.
  using ModalHandler = std::function<int(HeadlessView& child, DialogController& controller)>;
  void OnModal(ModalHandler handler);
  HeadlessView* last_modal() { return static_cast<HeadlessView*>(DialogCore::last_modal()); }
  std::vector<HeadlessView*> children();

 private:
  // ---- ViewBackend: nothing to draw ----
  FontMetrics Metrics() const override { return kTemplateMetrics; }
  int MeasureText(int id, std::string_view text) const override;
  void Render(const ControlState&, Aspect) override {}
  void RenderTitle(std::string_view) override {}
  void RenderWindowVisible(bool) override {}
  void StartTimer(int, int) override {}
  void StopTimer(int) override {}
  void WakeForPosts() override {}
  void Closed(int) override {}
  std::unique_ptr<DialogCore> MakeWindow(res::DialogTemplate dialog, int host_id, bool top_level,
                                         const res::ResourceLibrary* library) override;
  bool RunModalLoop(DialogCore&) override { return false; }
  void ShowWindow(DialogCore&) override {}

  using DialogCore::TextWidth;

  Prompts& prompts_;
  Shell& shell_;
};

}  // namespace klm::ui
