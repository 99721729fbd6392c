// The one implementation of a window's behaviour, shared by every view. It
// keeps each control's state, dispatches notifications to the controller,
// and is driven by the user's actions (the input functions below), which a
// toolkit backend calls from its events, a test calls directly, and the
// script runner calls from a script. The backend (view_backend.h) only
// creates, paints and reads controls.
//
// Rules every view therefore shares:
// - Notifications nest at most kMaxNotifyDepth deep (echo loops end there).
// - After EndDialog the window takes no user action, fires no timer and
//   delivers no posted message; OnDestroy still comes when it goes.
// - Programmatic changes (SetCurSel, SetPos, SetCheck) are silent; SetText on
//   an edit reports EditUpdate and EditChange, as the platform's edits do.
// - Template geometry is in template units: pixels at kTemplateMetrics. A
//   window converts them with its own font's metrics, so a layout that fits
//   in one font fits in another.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resources/resource_library.h"
#include "ui/dialog_controller.h"
#include "ui/dialog_view.h"
#include "ui/view_backend.h"

namespace klm::ui {

// The font metrics templates are drawn at: the package's dialog font
// (DejaVu Sans, 12 pixels) as the toolkit measures it.
inline constexpr FontMetrics kTemplateMetrics{7, 14};

class DialogCore : public DialogView {
 public:
  static constexpr int kMaxNotifyDepth = 32;

  DialogCore(res::DialogTemplate dialog, const res::ResourceLibrary* library, Prompts& prompts, Shell& shell);
  ~DialogCore() override;
  DialogCore(const DialogCore&) = delete;
  DialogCore& operator=(const DialogCore&) = delete;

  // Must be set before Start; the backend outlives the core's use of it.
  void SetBackend(ViewBackend* backend);
  ViewBackend* backend() const { return backend_; }
  // A rectangle of the template in this window's pixels.
  Rect ToPixels(const Rect& template_rect) const;

  // Attaches the controller and runs OnInit; false when it refused (the
  // window is then destroyed).
  bool Start(DialogController& controller);
  // OnDestroy, detaches, drops posted messages and children. Also done by the
  // destructor.
  void Destroy();
  bool ended() const { return ended_; }
  int result() const { return result_; }
  DialogController* controller() const { return controller_; }
  DialogCore* parent() const { return parent_; }
  const res::DialogTemplate& dialog_template() const { return template_; }

  // ---- input: what the user did. Each answers false and does nothing on a
  // missing, disabled or hidden control, or once the dialog has ended. ----
  // Focus to `id`, the text replaced (cut to the text limit), then
  // EditUpdate and EditChange (ComboEdit for an editable combo box).
  bool Type(int id, std::string_view text);
  // Focus to `id`; check boxes toggle (three states when tri-state), radio
  // buttons check and clear the rest of their group; then Clicked.
  bool Click(int id);
  // The selection set (a combo shows the item's text, a tab its page), then
  // SelChange. -1 clears.
  bool Select(int id, int index);
  // A double click on list item `index`: the selection, SelChange, DoubleClick.
  bool DoubleClick(int id, int index);
  bool DropDown(int id);
  // An up-down arrow: OnUpDown, then unless refused the position moves by
  // `delta` within the range, and ThumbPosition and EndScroll follow.
  bool StepUpDown(int id, int delta);
  // A scroll-bar or track-bar action. A track bar moves first (line, page,
  // to `pos` for ThumbTrack/ThumbPosition, to an end); a scroll bar stays
  // where the controller left it. Both report where the action leads
  // (`pos` is used only by the thumb codes).
  bool Scroll(int id, ScrollCode code, int pos = 0);
  // Focus moves: KillFocus to the old control, SetFocus to the new.
  void MoveFocus(int id);
  // The mouse over, pressed on, released on and leaving a picture button;
  // the release is a click.
  void Hover(int id);
  void PressMouse(int id);
  void ReleaseMouse(int id);
  // The button released without the click (a toolkit reports that itself).
  void MouseUp(int id);
  void Leave(int id);
  // A key: first the hooks (this window's controller, then its parents'),
  // then the window's own handling (Tab order, Enter, Escape, F1).
  bool KeyDown(Key key, int modifiers = 0);
  // Alt+`key`: the control whose text marks `key` with "&" acts, in this
  // window and the pages shown in it, then in the windows it sits in. A
  // button, check box or radio button is clicked; a label or group box sends
  // the focus to the first control after it that takes it. Where several
  // controls mark the key, the focus moves to the next of them instead.
  // False when no enabled, visible control marks it.
  bool Mnemonic(std::string_view key);
  // False when the timer is not running.
  bool FireTimer(int timer);
  // Delivers what was posted so far; answers how many.
  int DeliverPosted();
  // Waits up to `timeout` for a post from another thread, then delivers.
  int WaitAndDeliver(std::chrono::milliseconds timeout);
  void PressF1(int id);
  void RightClick(int id, int x = 0, int y = 0);
  void CloseBox();
  void Activate(bool active);

  // ---- what happened ----
  // Every change and action, one line each ("enable 3 0", "click 1").
  const std::vector<std::string>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  bool LogHas(std::string_view entry) const;
  const std::set<int>& timers() const { return timer_set_; }
  int TimerPeriod(int timer) const;
  std::vector<DrawOp> Drawing(int id) const;
  int Invalidations(int id) const;
  int TextLimit(int id) const;
  const ControlState* State(int id) const;
  // Controls in template order.
  std::vector<const ControlState*> Controls() const;
  // The controls Tab visits, in order: enabled, visible, taking the focus.
  std::vector<int> TabStops() const;
  // True when control `id` shows text wider (or taller) than it is.
  bool Clipped(int id) const;
  // One JSON object per control of this window and its visible child
  // windows: id, kind, text, check, selection, items, enabled, visible,
  // clipped, and range/pos where they apply; "accessible" where the view
  // gives controls a name for screen readers.
  std::vector<std::string> Dump() const;

  // The window a user would act on now: the innermost open modal dialog.
  DialogCore& Topmost();
  // The window a user acts on beside this one: the last visible modeless
  // window opened from it or its pages (its own modeless windows first
  // searched the same way); this window when there is none.
  DialogCore& Active();
  // Delivers what was posted to this window and every window it holds.
  int DeliverPostedAll();
  // The window holding control `id`: this one, else a visible child's.
  DialogCore* Holder(int id);
  std::vector<DialogCore*> children() const;
  std::vector<DialogCore*> modeless() const;
  DialogCore* open_modal() const { return modal_; }
  // The last modal dialog this window ran, after it closed (its log and
  // controls stay readable).
  DialogCore* last_modal() const { return last_modal_.get(); }

  // Modal runs in windows without a loop of their own: `driver` plays the
  // user of the child and ends it; without one the child is closed with
  // the close box. Windows this one opens do not inherit it.
  using ModalDriver = std::function<void(DialogCore& child)>;
  void SetModalDriver(ModalDriver driver) { modal_driver_ = std::move(driver); }
  // Every modal run and modeless window opened, by template ("DLG_VERSION", "500").
  const std::vector<std::string>& modal_runs() const { return modal_runs_; }

  // ---- DialogView ----
  void ForgetController(DialogController* controller) override;
  void SetTitle(std::string_view title) override;
  std::string Title() const override { return title_; }
  void EndDialog(int result) override;
  bool HasControl(int id) const override { return controls_.count(id) != 0; }
  res::ControlKind Kind(int id) const override;
  Rect ClientRect() const override { return {0, 0, width_, height_}; }
  Rect ControlRect(int id) const override;
  void MoveControl(int id, const Rect& rect) override;
  void SetText(int id, std::string_view text) override;
  std::string Text(int id) const override;
  void Enable(int id, bool enabled) override;
  bool IsEnabled(int id) const override;
  void Show(int id, bool visible) override;
  bool IsVisible(int id) const override;
  void SetFocus(int id) override;
  int Focus() const override { return focus_; }
  void Invalidate(int id) override;
  int TextWidth(int id, std::string_view text) const override;
  std::vector<int> ControlIds() const override { return order_; }
  void SetTextColour(int id, std::optional<std::uint32_t> rgb) override;
  void SetAlignment(int id, std::uint32_t align) override;
  void SetBackground(std::optional<std::uint32_t> rgb) override;
  std::optional<std::uint32_t> Background() const { return background_; }
  void SetCheck(int id, int state) override;
  int Check(int id) const override;
  void SetSelection(int id, int start, int end) override;
  std::pair<int, int> Selection(int id) const override;
  void SetTextLimit(int id, int characters) override;
  void ClearItems(int id) override;
  int AddItem(int id, std::string_view text) override;
  int InsertItem(int id, int index, std::string_view text) override;
  void DeleteItem(int id, int index) override;
  int ItemCount(int id) const override;
  std::string ItemText(int id, int index) const override;
  void SetItemData(int id, int index, std::int64_t data) override;
  std::int64_t ItemData(int id, int index) const override;
  void SetCurSel(int id, int index) override;
  int CurSel(int id) const override;
  void SetHorizontalExtent(int id, int pixels) override;
  void SetDroppedWidth(int id, int pixels) override;
  void SetRange(int id, Range range) override;
  Range GetRange(int id) const override;
  void SetPos(int id, int pos) override;
  int Pos(int id) const override;
  void SetPageSize(int id, int page) override;
  void SetDrawing(int id, std::vector<DrawOp> ops) override;
  void SetButtonPictures(int id, Picture normal, Picture hot, Picture pressed,
                         std::optional<std::uint32_t> transparent) override;
  ButtonState PictureButtonState(int id) const override;
  void SetButtonImage(int id, Picture image, std::optional<std::uint32_t> transparent) override;
  void SetToolTip(int id, std::string text) override;
  void SetTimer(int timer, int ms) override;
  void KillTimer(int timer) override;
  Poster GetPoster() override { return Poster(port_); }
  int RunModal(const res::DialogKey& key, DialogController& controller) override;
  int RunModalFrom(const res::ResourceLibrary& library, const res::DialogKey& key,
                   DialogController& controller) override;
  DialogView* OpenModeless(const res::DialogKey& key, DialogController& controller) override;
  DialogView* OpenModelessFrom(const res::ResourceLibrary& library, const res::DialogKey& key,
                               DialogController& controller) override;
  DialogView* CreateChild(const res::DialogKey& key, DialogController& controller, int host_id) override;
  void DestroyChild(DialogView* child) override;
  DialogView* Parent() override { return parent_; }
  void SetWindowVisible(bool visible) override;
  bool IsWindowVisible() const override { return window_visible_; }
  // The window's prompts: set here, else its parent's (a page asks what its
  // sheet asks), else the ones it was made with.
  Prompts& prompts() override;
  Shell& shell() override { return shell_; }
  const res::ResourceLibrary* library() const override { return library_; }

  // Replaces the prompts of this window and the windows it opens later.
  void SetPrompts(Prompts* prompts) { prompts_override_ = prompts; }

 private:
  ControlState* Find(int id);
  const ControlState* Find(int id) const;
  bool Usable(int id) const;
  bool Live() const { return controller_ != nullptr && !ended_; }
  void Notify(int id, ui::Notify code);
  // Runs `call` on the controller one level deeper, unless too deep.
  template <typename F>
  void Dispatch(F&& call);
  void Log(std::string entry) { log_.push_back(std::move(entry)); }
  void RenderControl(const ControlState& c, Aspect aspect);
  void ApplyMetrics();
  int RunModalWith(const res::ResourceLibrary* library, const res::DialogKey& key, DialogController& controller);
  std::unique_ptr<DialogCore> Open(const res::DialogKey& key, int host_id, bool top_level,
                                   const res::ResourceLibrary* library = nullptr);
  bool DefaultKey(Key key, int modifiers);
  // Where Alt+`key` leads in this window alone (the controls marking it,
  // each with the control it acts on), in template order.
  struct MnemonicHit {
    int marked;  // the control marking the key; -1 for a label nobody addresses
    int target;  // the control clicked or focused; 0 when none takes it
    bool click;
  };
  std::vector<MnemonicHit> MnemonicHits(std::string_view key) const;

  res::DialogTemplate template_;
  const res::ResourceLibrary* library_;
  std::optional<std::uint32_t> background_;
  Prompts& prompts_;
  Prompts* prompts_override_ = nullptr;
  Shell& shell_;
  ViewBackend* backend_ = nullptr;
  DialogController* controller_ = nullptr;
  DialogCore* parent_ = nullptr;
  std::map<int, ControlState> controls_;
  std::vector<int> order_;  // ids in template order (the Tab order)
  std::string title_;
  int width_ = 0, height_ = 0;
  FontMetrics metrics_ = kTemplateMetrics;
  int focus_ = 0;
  bool ended_ = false;
  bool destroyed_ = false;
  bool window_visible_ = true;
  int result_ = 0;
  int depth_ = 0;
  std::map<int, int> timers_;
  std::set<int> timer_set_;
  std::shared_ptr<MessagePort> port_ = std::make_shared<MessagePort>();
  std::vector<std::string> log_;
  std::vector<std::string> modal_runs_;
  ModalDriver modal_driver_;
  DialogCore* modal_ = nullptr;
  std::unique_ptr<DialogCore> last_modal_;
  std::vector<std::unique_ptr<DialogCore>> children_;
  std::vector<std::unique_ptr<DialogCore>> modeless_;
};

}  // namespace klm::ui
