// The Qt Widgets view: a QDialog showing the dialog core's controls. All
// behaviour is the core's (dialog_core.h); this file only creates the
// widgets (one adapter per control, control_adapters.h), forwards the
// window's own events (close box, keys, focus, context menu) to the core and
// runs timers and loops. Runs on the GUI thread; needs a QApplication.
#pragma once

#include <QDialog>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "resources/resource_library.h"
#include "ui/dialog_core.h"
#include "ui/qt/accessibility.h"
#include "ui/qt/qt_prompts.h"

class QEventLoop;
class QTimer;

namespace klm::ui::qt {

class ControlAdapter;

namespace detail {
// Holds the window's prompts so they exist before the core takes them.
struct PromptsHolder {
  explicit PromptsHolder(QWidget* owner) : qt_prompts(owner) {}
  QtPrompts qt_prompts;
};
}  // namespace detail

class QtDialogView : public QDialog, private detail::PromptsHolder, public DialogCore, private ViewBackend {
 public:
  // `shell` must outlive the view. `as_child`: a sheet embedded in `parent`.
  QtDialogView(res::DialogTemplate dialog, const res::ResourceLibrary* library, Shell& shell,
               QWidget* parent = nullptr, bool as_child = false);
  ~QtDialogView() override;

  using DialogCore::result;  // the EndDialog result, not QDialog's
  using DialogCore::Show;

  // Runs modally; the EndDialog result, or IDCANCEL when closed otherwise.
  // A window its controller hid (SetWindowVisible) runs unseen until shown.
  int RunModalLoop();
  // Shows the window unless its controller hid it or it ended (a sheet frame
  // that gave way to a page's own window stays out of sight).
  void Present();
  QWidget* Widget(int id) const;
  // What a screen reader is told control `id` is called (dump's "accessible").
  std::optional<std::string> AccessibleName(int id) const override;
  // The widget of the template's `index`-th control, labels nobody
  // addresses included.
  QWidget* TemplateWidget(std::size_t index) const { return index < widgets_.size() ? widgets_[index] : nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void reject() override;
  void accept() override {}
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // ---- ViewBackend ----
  FontMetrics Metrics() const override;
  int MeasureText(int id, std::string_view text) const override;
  void Render(const ControlState& control, Aspect aspect) override;
  void RenderTitle(std::string_view title) override;
  void RenderWindowVisible(bool visible) override;
  void StartTimer(int timer, int ms) override;
  void StopTimer(int timer) override;
  void WakeForPosts() override;
  void Closed(int result) override;
  std::unique_ptr<DialogCore> MakeWindow(res::DialogTemplate dialog, int host_id, bool top_level,
                                         const res::ResourceLibrary* library) override;
  void RenderBackground(std::optional<std::uint32_t> rgb) override;
  bool RunModalLoop(DialogCore& child) override;
  void ShowWindow(DialogCore& window) override;
  bool Screenshot(const std::filesystem::path& png) override;

  void Build();
  // Names, descriptions, roles and label buddies from the template
  // (accessibility.h); again for the controls control `id` names when its
  // text changes.
  void Label();
  void Name(std::size_t index);
  void Relabel(int id);
  std::string CurrentText(std::size_t index) const;
  int IdOf(QObject* widget) const;
  // Alt and one character: the core's mnemonic. Never Qt's own shortcuts,
  // which would act past the core.
  bool MnemonicKey(const QKeyEvent& key, std::string* mark) const;

  const res::ResourceLibrary* library_;
  Shell& shell_;
  std::map<int, std::unique_ptr<ControlAdapter>> adapters_;
  std::vector<std::unique_ptr<ControlAdapter>> labels_;  // controls nobody addresses
  std::vector<QWidget*> widgets_;                        // by template index
  std::vector<bool> kept_;                               // by template index: the core keeps its state
  std::vector<Labelling> labelling_;                     // by template index
  std::set<int> labels_in_use_;                          // ids whose text names or describes a control
  std::map<int, QTimer*> timers_;
  QEventLoop* loop_ = nullptr;  // while RunModalLoop runs
  bool shown_once_ = false;
};

// Builds `key` from `library` and runs it modally over `parent` with
// `controller`: the EndDialog result, -1 when the template is missing or
// OnInit refused.
int RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key, DialogController& controller,
              Shell& shell, QWidget* parent = nullptr, Prompts* prompts = nullptr);

}  // namespace klm::ui::qt
