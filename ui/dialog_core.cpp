/*
 * Holds the live state of one dialog built from a resource template and drives a DialogController
 * through simulated input such as typing, clicks, selection, scrolling, keys, mnemonics, timers
 * and posted messages. Controls are kept in a map keyed by id, and order_ keeps their template
 * order. Each input or setter changes that state, logs a text entry, asks the optional ViewBackend
 * to render the changed aspect, and then notifies the controller through Dispatch, which caps
 * re-entrant depth. Windows nest: modal runs, modeless windows and child pages are opened through
 * the backend from library templates, and parent_ links let keys, Enter, Escape, mnemonics and
 * prompts reach enclosing windows. Start runs the controller's OnInit; Destroy, also run by the
 * destructor, tears it down.
 */
#include "ui/dialog_core.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace klm::ui {

using res::ControlKind;

namespace {

// Embedded quotes are not escaped, so log entries show the text exactly as given.
std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }
// Formats as "x,y,w,h"; used in the "move" log entry.
std::string RectText(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

// Template units to pixels along one axis, so that both edges land where the
// font puts them (a control's width follows from its two scaled edges).
int Scale(int v, int have, int base) {
  // A non-positive base would divide by zero, so the value passes through unscaled.
  if (have == base || base <= 0) return v;
  const long long n = static_cast<long long>(v) * have;
  // Rounds half away from zero, the same way for both signs. With v=5, have=3, base=2: n=15 and
  // (15+1)/2 gives 8; with v=-5 the result is -8.
  return static_cast<int>(n >= 0 ? (n + base / 2) / base : -((-n + base / 2) / base));
}
// Scales both edges and derives the size from them, so controls that abut in the template still
// abut. With have=3 and base=2, x=1 and w=1 give edges 2 and 3 and width 1, while scaling the
// width alone would give 2.
Rect ScaleRect(const Rect& r, const FontMetrics& m) {
  const int x0 = Scale(r.x, m.char_width, kTemplateMetrics.char_width);
  const int y0 = Scale(r.y, m.line_height, kTemplateMetrics.line_height);
  const int x1 = Scale(r.x + r.w, m.char_width, kTemplateMetrics.char_width);
  const int y1 = Scale(r.y + r.h, m.line_height, kTemplateMetrics.line_height);
  return {x0, y0, x1 - x0, y1 - y0};
}

// These names are the "kind" values written by Dump.
const char* KindName(ControlKind k) {
  switch (k) {
    case ControlKind::Static: return "static";
    case ControlKind::Picture: return "picture";
    case ControlKind::Button: return "button";
    case ControlKind::DefButton: return "defbutton";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::RadioButton: return "radio";
    case ControlKind::GroupBox: return "groupbox";
    case ControlKind::Edit: return "edit";
    case ControlKind::ListBox: return "listbox";
    case ControlKind::ComboBox: return "combobox";
    case ControlKind::DropDownList: return "dropdownlist";
    case ControlKind::UpDown: return "updown";
    case ControlKind::HScrollBar: return "hscrollbar";
    case ControlKind::VScrollBar: return "vscrollbar";
    case ControlKind::TrackBar: return "trackbar";
    case ControlKind::ProgressBar: return "progressbar";
    case ControlKind::Tab: return "tab";
    case ControlKind::Frame: return "frame";
    case ControlKind::Custom: return "custom";
  }
  // Reached only for a value outside the listed enumerators.
  return "custom";
}

// Lets TabStops and MnemonicHits test a control's state directly.
bool TakesFocus(const ControlState& c) { return ui::TakesFocus(c.kind); }

}  // namespace

// Labels, pictures, frames, custom controls, progress bars and up-downs never receive focus; every
// other kind, including lists and scroll bars, does.
bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static:
    case ControlKind::Picture:
    case ControlKind::GroupBox:
    case ControlKind::Frame:
    case ControlKind::Custom:
    case ControlKind::ProgressBar:
    case ControlKind::UpDown:
      return false;
    default:
      return true;
  }
}

namespace {

// Room a control's own decoration takes beside its text.
int Decoration(ControlKind k) {
  // Used only by Clipped to add to the measured text width.
  switch (k) {
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: return 20;  // the box or circle and its gap
    case ControlKind::Button:
    case ControlKind::DefButton: return 8;     // the bevel on both sides
    case ControlKind::GroupBox: return 16;     // the frame's corners
    default: return 0;
  }
}

}  // namespace

// A single '&' is dropped because it only marks the mnemonic, and "&&" shows as one '&'. "Save &&
// &Quit" becomes "Save & Quit", and a trailing lone '&' disappears.
std::string ShownText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Returns the character after the first single '&', skipping "&&" pairs. ASCII is lowercased;
// otherwise the UTF-8 sequence length is taken from its lead byte. "Save && &Quit" gives "q". A
// missing mark or a trailing '&' gives an empty string.
std::string MnemonicOf(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[i + 1]);
    if (lead < 0x80) return std::string(1, static_cast<char>(std::tolower(lead)));
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return std::string(text.substr(i + 1, length));
  }
  return {};
}

// The template is moved in and kept whole, because ApplyMetrics and MnemonicHits read it again
// later.
DialogCore::DialogCore(res::DialogTemplate dialog, const res::ResourceLibrary* library, Prompts& prompts, Shell& shell)
    : template_(std::move(dialog)), library_(library), prompts_(prompts), shell_(shell) {
  title_ = template_.title;
  width_ = template_.width;
  height_ = template_.height;
  // Radio buttons share a group number until a control with kGroup or a non-radio control starts a
  // new one. For Static, Radio, Radio, Radio+kGroup, Radio the numbers are 1,1,1,2,2; Click
  // compares only radios, so the static sharing 1 does not matter.
  int group = 0;
  for (const res::ControlTemplate& t : template_.controls) {
    if (t.flags & res::kGroup || t.kind != ControlKind::RadioButton) ++group;
    // The counter still advances for these, but negative ids and repeated ids get no state. The
    // first control with a given id wins; later ones live only in template_.
    if (t.id < 0 || controls_.count(t.id)) continue;
    ControlState c;
    c.id = t.id;
    c.kind = t.kind;
    c.flags = t.flags;
    c.rect = t.rect;
    c.group = group;
    c.buddy = t.buddy;
    c.text = t.text;
    c.enabled = !(t.flags & res::kDisabled);
    c.visible = !(t.flags & res::kHidden);
    c.items = t.items;
    // item_data runs parallel to items, one zero per item, and every item edit below keeps the two
    // vectors the same length.
    c.item_data.assign(t.items.size(), 0);
    // A tab control with pages starts on the first one; other lists start with the default
    // selection.
    if (t.kind == ControlKind::Tab && !t.items.empty()) c.sel = 0;
    controls_.emplace(t.id, std::move(c));
    order_.push_back(t.id);
  }
}

// Destroy returns early once destroyed_ is set, so an earlier explicit Destroy makes this a no-op.
DialogCore::~DialogCore() { Destroy(); }

void DialogCore::SetBackend(ViewBackend* backend) {
  backend_ = backend;
  // The lambda copies the backend pointer, so posts wake the backend set here even if backend_
  // later changes.
  port_->SetWake([backend] { backend->WakeForPosts(); });
  ApplyMetrics();
}

void DialogCore::ApplyMetrics() {
  const FontMetrics m = backend_->Metrics();
  // Non-positive metrics from the backend fall back to the template units, leaving rects unscaled.
  metrics_ = (m.char_width <= 0 || m.line_height <= 0) ? kTemplateMetrics : m;
  if (metrics_ == kTemplateMetrics) return;
  // Rects are recomputed from the template, not from the current rect, so positions set by
  // MoveControl are replaced.
  for (const res::ControlTemplate& t : template_.controls)
    if (ControlState* c = Find(t.id)) c->rect = ScaleRect(t.rect, metrics_);
  const Rect size = ScaleRect({0, 0, template_.width, template_.height}, metrics_);
  width_ = size.w;
  height_ = size.h;
}

Rect DialogCore::ToPixels(const Rect& template_rect) const { return ScaleRect(template_rect, metrics_); }

// depth_ is raised around OnInit so any input the controller triggers during init counts toward
// kMaxNotifyDepth.
bool DialogCore::Start(DialogController& controller) {
  controller_ = &controller;
  controller.Attach(this);
  ++depth_;
  const bool ok = controller.OnInit();
  --depth_;
  if (!ok) {
    Log("init refused");
    // A refused init tears the window down at once: OnDestroy runs and the controller is detached
    // before Start returns false.
    Destroy();
  }
  return ok;
}

// Child and modeless windows are released first, so their own teardown runs before this
// controller's OnDestroy. The controller pointer is copied and cleared last, and timers are
// stopped through the backend before both timer records are emptied.
void DialogCore::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  modeless_.clear();
  children_.clear();
  if (controller_) {
    DialogController* c = controller_;
    c->OnDestroy();
    c->Attach(nullptr);
    controller_ = nullptr;
  }
  port_->Close();
  if (backend_)
    for (int timer : timer_set_) backend_->StopTimer(timer);
  timers_.clear();
  timer_set_.clear();
}

// Only clears the pointer if it is still the given controller, so a stale call cannot detach a
// newer one.
void DialogCore::ForgetController(DialogController* controller) {
  if (controller_ == controller) controller_ = nullptr;
}

ControlState* DialogCore::Find(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}
const ControlState* DialogCore::Find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

// Unknown ids, disabled or hidden controls, and a window that is no longer Live all refuse
// simulated input.
bool DialogCore::Usable(int id) const {
  const ControlState* c = Find(id);
  return c && c->enabled && c->visible && Live();
}

// Calls into the controller only if one is attached and the nesting is within kMaxNotifyDepth;
// deeper calls are dropped silently, which bounds handlers that trigger further input.
template <typename F>
void DialogCore::Dispatch(F&& call) {
  if (!controller_ || depth_ > kMaxNotifyDepth) return;
  ++depth_;
  call(*controller_);
  --depth_;
}

void DialogCore::Notify(int id, ui::Notify code) {
  // After EndDialog no commands reach the controller, even though state changes still apply.
  if (ended_) return;
  Dispatch([&](DialogController& c) { c.OnCommand(id, code); });
}

void DialogCore::RenderControl(const ControlState& c, Aspect aspect) {
  // Without a backend the state still changes and is logged; only rendering is skipped.
  if (backend_) backend_->Render(c, aspect);
}

// ---- input ----

bool DialogCore::Type(int id, std::string_view text) {
  // Typing replaces the whole text rather than inserting at the caret, and applies only to
  // editable edits and combo boxes.
  if (!Usable(id)) return false;
  ControlState* c = Find(id);
  if (c->kind != ControlKind::Edit && c->kind != ControlKind::ComboBox) return false;
  if (c->flags & res::kReadOnly) return false;
  MoveFocus(id);
  // MoveFocus runs KillFocus/SetFocus handlers, which may end the window, so the state is looked
  // up and checked again.
  c = Find(id);
  if (!c || !Live()) return false;
  std::string typed(text);
  // A text_limit of zero or less means no limit; otherwise the typed string is cut to that many
  // bytes.
  if (c->text_limit > 0 && static_cast<int>(typed.size()) > c->text_limit)
    typed.resize(static_cast<std::size_t>(c->text_limit));
  c->text = typed;
  // The caret is placed after the new text, with no selection.
  c->sel_start = c->sel_end = static_cast<int>(typed.size());
  RenderControl(*c, Aspect::Text);
  Log("type " + std::to_string(id) + " " + Quote(typed));
  // A combo box reports only ComboEdit; an edit reports EditUpdate and then EditChange.
  if (c->kind == ControlKind::ComboBox) {
    Notify(id, ui::Notify::ComboEdit);
  } else {
    Notify(id, ui::Notify::EditUpdate);
    Notify(id, ui::Notify::EditChange);
  }
  return true;
}

bool DialogCore::Click(int id) {
  if (!Usable(id)) return false;
  MoveFocus(id);
  ControlState* c = Find(id);
  if (!c || !Live()) return false;
  if (c->kind == ControlKind::CheckBox) {
    // A tri-state box cycles 0, 1, 2, 0; a two-state box goes to 0 only from BST_CHECKED, so from
    // state 2 it goes to 1.
    c->check = (c->flags & res::kTriState) ? (c->check + 1) % 3 : (c->check == BST_CHECKED ? 0 : 1);
    RenderControl(*c, Aspect::Check);
  } else if (c->kind == ControlKind::RadioButton) {
    // Only radios with the same group number are cleared, and only those currently set are
    // re-rendered.
    for (auto& [other_id, other] : controls_) {
      if (other.kind == ControlKind::RadioButton && other.group == c->group && other.check != 0 && other_id != id) {
        other.check = 0;
        RenderControl(other, Aspect::Check);
      }
    }
    c->check = BST_CHECKED;
    RenderControl(*c, Aspect::Check);
  }
  Log("click " + std::to_string(id));
  // Every usable kind reports Clicked, including ones whose state does not change, such as push
  // buttons and labels.
  Notify(id, ui::Notify::Clicked);
  return true;
}

bool DialogCore::Select(int id, int index) {
  // Index -1 clears the selection; anything outside -1..count-1 is refused without changing state.
  if (!Usable(id) || !Find(id)->IsList()) return false;
  ControlState* c = Find(id);
  if (index < -1 || index >= static_cast<int>(c->items.size())) return false;
  c->sel = index;
  // A combo's edit text mirrors the chosen item, or becomes empty when cleared.
  if (c->IsCombo()) c->text = index >= 0 ? c->items[static_cast<std::size_t>(index)] : "";
  RenderControl(*c, Aspect::Selection);
  Log("select " + std::to_string(id) + " " + std::to_string(index));
  // SelChange is sent even when the index is unchanged.
  Notify(id, ui::Notify::SelChange);
  return true;
}

bool DialogCore::DoubleClick(int id, int index) {
  if (!Usable(id) || !Find(id)->IsList()) return false;
  // Selects first only when needed; if that selection is refused, no double-click is reported.
  if (Find(id)->sel != index && !Select(id, index)) return false;
  Log("double click " + std::to_string(id) + " " + std::to_string(index));
  Notify(id, ui::Notify::DoubleClick);
  return true;
}

bool DialogCore::DropDown(int id) {
  if (!Usable(id) || !Find(id)->IsCombo()) return false;
  Notify(id, ui::Notify::DropDown);
  return true;
}

// The controller sees OnUpDown first and can veto the step by returning true; the call still
// counts as handled.
bool DialogCore::StepUpDown(int id, int delta) {
  if (!Usable(id) || Find(id)->kind != ControlKind::UpDown) return false;
  Log("updown " + std::to_string(id) + " " + std::to_string(delta));
  bool refused = false;
  Dispatch([&](DialogController& c) { refused = c.OnUpDown(id, delta); });
  if (refused || !Live()) return true;
  ControlState* c = Find(id);
  // The state is looked up again after the handler, and the new position is kept inside the
  // control's range.
  c->pos = c->range.Clamp(c->pos + delta);
  RenderControl(*c, Aspect::Position);
  const int pos = c->pos;
  // ThumbPosition carries the stepped position, but EndScroll re-reads it because the first
  // handler may have moved it.
  Dispatch([&](DialogController& k) { k.OnScroll(id, ScrollCode::ThumbPosition, pos); });
  if (Live()) Dispatch([&](DialogController& k) { k.OnScroll(id, ScrollCode::EndScroll, Find(id)->pos); });
  return true;
}

bool DialogCore::Scroll(int id, ScrollCode code, int pos) {
  if (!Usable(id) || !Find(id)->IsSlider()) return false;
  ControlState* c = Find(id);
  // Where the action leads: the position reported, whatever the toolkit
  // passed, so every view reports the same. Only a track bar goes there
  // itself before it reports, as the platform's does.
  int target = c->pos;
  const int page = c->EffectivePage();
  // With pos 10, page 5 and range 0..12, PageDown gives target 15, which the clamp below brings to
  // 12. EndScroll keeps the current position.
  switch (code) {
    case ScrollCode::LineUp: target -= 1; break;
    case ScrollCode::LineDown: target += 1; break;
    case ScrollCode::PageUp: target -= page; break;
    case ScrollCode::PageDown: target += page; break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: target = pos; break;
    case ScrollCode::Top: target = c->range.Lo(); break;
    case ScrollCode::Bottom: target = c->range.Hi(); break;
    case ScrollCode::EndScroll: break;
  }
  pos = c->range.Clamp(target);
  // A scroll bar keeps its old position here; it moves only if the controller sets it during
  // OnScroll.
  if (c->kind == ControlKind::TrackBar) c->pos = pos;
  Log("scroll " + std::to_string(id) + " " + std::to_string(static_cast<int>(code)) + " " + std::to_string(pos));
  Dispatch([&](DialogController& k) { k.OnScroll(id, code, pos); });
  // A scroll bar shows where the controller put it, whatever the toolkit did.
  if (const ControlState* after = Find(id)) RenderControl(*after, Aspect::Position);
  return true;
}

void DialogCore::MoveFocus(int id) {
  // Id 0 means no focus, so MoveFocus(0) clears it.
  if (focus_ == id) return;
  const int old = focus_;
  focus_ = id;
  if (ControlState* c = Find(id)) RenderControl(*c, Aspect::Focus);
  // KillFocus for the old control runs after focus_ has changed, so its handler already sees the
  // new owner.
  if (old != 0) Notify(old, ui::Notify::KillFocus);
  // If the KillFocus handler moved the focus elsewhere, the new control gets neither SetFocus nor
  // a FocusIn.
  if (id != 0 && focus_ == id) {
    if (ControlState* c = Find(id); c && c->picture_button) {
      c->button.FocusIn();
      RenderControl(*c, Aspect::ButtonState);
    }
    Notify(id, ui::Notify::SetFocus);
  }
  // The old picture button drops its focus look last, after SetFocus has been handled.
  if (ControlState* c = Find(old); c && c->picture_button) {
    c->button.FocusOut();
    RenderControl(*c, Aspect::ButtonState);
  }
}

// Mouse events drive a picture button's state machine; every control, picture button or not, also
// counts an invalidation and is redrawn.
void DialogCore::Hover(int id) {
  if (ControlState* c = Find(id); c && c->picture_button) {
    c->button.MouseMove();
    RenderControl(*c, Aspect::ButtonState);
  }
  Invalidate(id);
}
void DialogCore::PressMouse(int id) {
  if (ControlState* c = Find(id); c && c->picture_button) {
    c->button.LeftDown();
    RenderControl(*c, Aspect::ButtonState);
  }
  Invalidate(id);
}
void DialogCore::MouseUp(int id) {
  if (ControlState* c = Find(id); c && c->picture_button) {
    c->button.LeftUp();
    RenderControl(*c, Aspect::ButtonState);
  }
  Invalidate(id);
}
void DialogCore::ReleaseMouse(int id) {
  // The release is always passed to the button; the click follows only if the control still
  // accepts input.
  MouseUp(id);
  if (Usable(id)) Click(id);
}
void DialogCore::Leave(int id) {
  if (ControlState* c = Find(id); c && c->picture_button) {
    c->button.MouseLeave();
    RenderControl(*c, Aspect::ButtonState);
  }
  Invalidate(id);
}

bool DialogCore::KeyDown(Key key, int modifiers) {
  if (!Live()) return false;
  // The key goes first to this window's controller and then up through each enclosing window's
  // controller; the first that returns true consumes it.
  for (DialogCore* w = this; w; w = w->parent_) {
    bool used = false;
    if (w->Live()) w->Dispatch([&](DialogController& c) { used = c.OnKey(key, modifiers); });
    if (used) return true;
    // If a handler ended or destroyed this window, the key counts as handled and no default action
    // runs.
    if (!Live()) return true;
  }
  // Defaults act on this window, not on the parent that declined the key.
  return DefaultKey(key, modifiers);
}

bool DialogCore::DefaultKey(Key key, int modifiers) {
  switch (key) {
    case Key::Tab: {
      // The next (Shift: previous) enabled, visible control that takes the focus.
      const std::vector<int> stops = TabStops();
      // With no tab stops the key is not handled.
      if (stops.empty()) return false;
      auto it = std::find(stops.begin(), stops.end(), focus_);
      std::size_t at = 0;
      if (it != stops.end()) {
        const std::size_t here = static_cast<std::size_t>(it - stops.begin());
        // The search wraps around: with stops {3,5,8}, Tab from 8 goes to 3 and Shift+Tab from 3
        // goes to 8.
        at = (modifiers & kShift) ? (here + stops.size() - 1) % stops.size() : (here + 1) % stops.size();
      } else if (modifiers & kShift) {
        at = stops.size() - 1;
      }
      MoveFocus(stops[at]);
      return true;
    }
    case Key::Enter: {
      // IDOK is the fallback, the last default button in template order overrides it, and a
      // focused push button overrides both.
      int target = IDOK;
      for (int id : order_)
        if (controls_.at(id).kind == ControlKind::DefButton) target = id;
      if (const ControlState* f = Find(focus_); f && (f->kind == ControlKind::Button || f->kind == ControlKind::DefButton))
        target = focus_;
      // Click still requires the target to be enabled and visible; if it is not, Enter is reported
      // as not handled.
      if (Find(target)) return Click(target);
      // A page without buttons of its own: the window it sits in presses its
      // default button, whatever had the focus there before.
      if (parent_ && parent_->Live()) {
        const int before = parent_->focus_;
        // The parent's focus is cleared for the call so that its default button wins over whatever
        // it had focused. It is restored only if nothing took focus meanwhile.
        parent_->focus_ = 0;
        const bool done = parent_->DefaultKey(key, modifiers);
        if (parent_ && parent_->focus_ == 0) parent_->focus_ = before;
        return done;
      }
      // With no such control and no parent, the controller still gets the IDOK command, as if the
      // button had been pressed.
      Notify(target, ui::Notify::Clicked);
      return true;
    }
    case Key::Escape:
      // A page without a Cancel button of its own: the window it sits in cancels.
      if (!Find(IDCANCEL) && parent_ && parent_->Live()) return parent_->DefaultKey(key, modifiers);
      Notify(IDCANCEL, ui::Notify::Clicked);
      return true;
    case Key::F1:
      // The focused id is passed as it is, and may be 0 when nothing has focus.
      PressF1(focus_);
      return true;
    default:
      return false;
  }
}

// Stops follow template order and include only enabled, visible controls that can take focus.
std::vector<int> DialogCore::TabStops() const {
  std::vector<int> stops;
  for (int id : order_) {
    const ControlState& c = controls_.at(id);
    if (c.enabled && c.visible && TakesFocus(c)) stops.push_back(id);
  }
  return stops;
}

// Scans the template rather than controls_, so labels with negative or repeated ids still offer
// their mnemonic. Each hit records the source id (-1 for such labels), its target, and whether to
// click rather than focus.
std::vector<DialogCore::MnemonicHit> DialogCore::MnemonicHits(std::string_view key) const {
  std::vector<MnemonicHit> hits;
  const std::vector<res::ControlTemplate>& all = template_.controls;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A control the core keeps shows its state; a label nobody addresses
    // keeps its template's text and flags.
    const ControlState* c = all[i].id >= 0 ? Find(all[i].id) : nullptr;
    // A control uses its live state only if this template entry is the first one with its id,
    // because that is the entry the constructor kept.
    const bool kept = c && std::find_if(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(i), [&](const auto& t) {
                             return t.id == all[i].id;
                           }) == all.begin() + static_cast<std::ptrdiff_t>(i);
    const std::string& text = kept ? c->text : all[i].text;
    const bool usable = kept ? c->enabled && c->visible : !(all[i].flags & (res::kDisabled | res::kHidden));
    if (!usable || MnemonicOf(text) != key) continue;
    const ControlKind kind = kept ? c->kind : all[i].kind;
    // Buttons, check boxes and radio buttons act on themselves, so the key clicks them.
    if (kind == ControlKind::Button || kind == ControlKind::DefButton || kind == ControlKind::CheckBox ||
        kind == ControlKind::RadioButton) {
      hits.push_back({kept ? c->id : -1, kept ? c->id : 0, true});
      continue;
    }
    // A label hands the key on to the control it names: the next one Tab stops at.
    int next = 0;
    // The target is the first later template entry with a kept, enabled, visible control that
    // takes focus. If none exists, next stays 0 and Mnemonic discards the hit.
    for (std::size_t j = i + 1; j < all.size() && next == 0; ++j) {
      const ControlState* n = Find(all[j].id);
      if (n && n->id == all[j].id && n->enabled && n->visible && TakesFocus(*n)) next = n->id;
    }
    hits.push_back({kept ? c->id : -1, next, false});
  }
  return hits;
}

bool DialogCore::Mnemonic(std::string_view key) {
  if (!Live()) return false;
  // Prefixing '&' folds the key the same way a control's mark is folded. A key longer than one
  // character comes back shorter and is refused: "ab" folds to "a", and 1 != 2.
  const std::string folded = MnemonicOf("&" + std::string(key));
  if (folded.empty() || folded.size() != key.size()) return false;
  // The windows a person sees together with this one: its shown pages, then
  // the windows it sits in with theirs.
  std::vector<DialogCore*> windows;
  // Windows are added depth first and duplicates are skipped. Hidden or no longer Live children,
  // and all their descendants, are left out.
  const std::function<void(DialogCore*)> add = [&](DialogCore* w) {
    if (std::find(windows.begin(), windows.end(), w) != windows.end()) return;
    windows.push_back(w);
    for (const auto& child : w->children_)
      if (child->window_visible_ && child->Live()) add(child.get());
  };
  for (DialogCore* w = this; w; w = w->parent_) add(w);
  struct Target {
    DialogCore* window;
    MnemonicHit hit;
  };
  std::vector<Target> targets;
  for (DialogCore* w : windows)
    for (const MnemonicHit& h : w->MnemonicHits(folded))
      if (h.target != 0) targets.push_back({w, h});
  if (targets.empty()) return false;
  // A single match acts: buttons are clicked, and labels move focus to the control they name.
  if (targets.size() == 1) {
    const Target& t = targets.front();
    if (t.hit.click) return t.window->Click(t.hit.target);
    t.window->MoveFocus(t.hit.target);
    return true;
  }
  // Alike marks: each press moves on to the next, acting on none.
  std::size_t next = 0;
  // Only a target that is focused in this window counts as current. With three matches and the
  // second focused here, focus goes to the third; with none focused, it goes to the first.
  for (std::size_t i = 0; i < targets.size(); ++i)
    if (targets[i].window->focus_ == targets[i].hit.target && targets[i].window == this) next = (i + 1) % targets.size();
  targets[next].window->MoveFocus(targets[next].hit.target);
  return true;
}

bool DialogCore::FireTimer(int timer) {
  // Unknown timers, killed timers, and timers of an ended window are refused.
  if (!timer_set_.count(timer) || !Live()) return false;
  Log("fire timer " + std::to_string(timer));
  Dispatch([&](DialogController& c) { c.OnTimer(timer); });
  return true;
}

int DialogCore::DeliverPosted() {
  int n = 0;
  // Drain empties the port up front, so messages left undelivered after the window stops being
  // Live are dropped, and n counts only the delivered ones.
  for (const PostedMessage& m : port_->Drain()) {
    if (!Live()) break;
    ++n;
    Dispatch([&](DialogController& c) { c.OnMessage(m.message, m.wparam, m.lparam); });
  }
  return n;
}

int DialogCore::WaitAndDeliver(std::chrono::milliseconds timeout) {
  port_->WaitForMessage(timeout);
  return DeliverPosted();
}

void DialogCore::PressF1(int id) {
  // F1 goes to the controller as a help request for the given control.
  if (Live()) Dispatch([&](DialogController& c) { c.OnHelp(id, HelpKind::F1); });
}

void DialogCore::RightClick(int id, int x, int y) {
  if (!Live()) return;
  // The help request comes first; the context menu follows only if the window is still Live after
  // it.
  Dispatch([&](DialogController& c) { c.OnHelp(id, HelpKind::ContextMenu); });
  if (Live()) Dispatch([&](DialogController& c) { c.OnContextMenu(id, x, y); });
}

void DialogCore::CloseBox() {
  if (Live()) Dispatch([](DialogController& c) { c.OnClose(); });
}

void DialogCore::Activate(bool active) {
  if (Live()) Dispatch([&](DialogController& c) { c.OnActivate(active); });
}

// ---- inspection ----

bool DialogCore::LogHas(std::string_view entry) const {
  // Matches a whole log entry exactly, not a prefix.
  return std::find(log_.begin(), log_.end(), entry) != log_.end();
}

int DialogCore::TimerPeriod(int timer) const {
  auto it = timers_.find(timer);
  // Timers never set, or already killed, report period 0.
  return it == timers_.end() ? 0 : it->second;
}

std::vector<DrawOp> DialogCore::Drawing(int id) const {
  const ControlState* c = Find(id);
  // Returns a copy, so later SetDrawing calls do not change what the caller holds.
  return c ? c->drawing : std::vector<DrawOp>{};
}

int DialogCore::Invalidations(int id) const {
  const ControlState* c = Find(id);
  return c ? c->invalidations : 0;
}

int DialogCore::TextLimit(int id) const {
  const ControlState* c = Find(id);
  return c ? c->text_limit : 0;
}

const ControlState* DialogCore::State(int id) const { return Find(id); }

// Pointers point into controls_ and stay in template order.
std::vector<const ControlState*> DialogCore::Controls() const {
  std::vector<const ControlState*> out;
  for (int id : order_) out.push_back(&controls_.at(id));
  return out;
}

bool DialogCore::Clipped(int id) const {
  const ControlState* c = Find(id);
  // Only visible text-bearing labels and buttons are judged; custom-drawn controls and picture
  // buttons draw their own content.
  if (!c || !c->visible || c->text.empty() || !c->drawing.empty() || c->picture_button) return false;
  switch (c->kind) {
    case ControlKind::Static:
    case ControlKind::Button:
    case ControlKind::DefButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
      break;
    default:
      return false;  // edits and lists scroll their text
  }
  const std::string shown = ShownText(c->text);
  int lines = 0, widest = 0;
  std::size_t start = 0;
  // A trailing newline counts as one more, empty line: "ab\n" gives lines "ab" and "", so lines is
  // 2.
  while (start <= shown.size()) {
    const std::size_t end = std::min(shown.find('\n', start), shown.size());
    widest = std::max(widest, TextWidth(id, std::string_view(shown).substr(start, end - start)));
    ++lines;
    start = end + 1;
  }
  const int line_height = metrics_.line_height;
  // A group box's text sits on its frame, so only its width is checked.
  if (c->kind == ControlKind::GroupBox) return widest + Decoration(c->kind) > c->rect.w;
  // An image beside the text takes its width and a gap (BMP width at byte 18).
  int image = 0;
  if (c->image && c->image.bmp->size() >= 22) {
    const auto& b = *c->image.bmp;
    // The width read from the header gets a gap of 4 pixels added.
    image = static_cast<int>(b[18] | b[19] << 8 | b[20] << 16) + 4;
  }
  // The height allows at least one line, so a control shorter than line_height still holds one
  // line; two lines need a height of at least 2 * line_height.
  return widest + Decoration(c->kind) + image > c->rect.w || lines * line_height > std::max(c->rect.h, line_height);
}

std::vector<std::string> DialogCore::Dump() const {
  std::vector<std::string> out;
  for (int id : order_) {
    const ControlState& c = controls_.at(id);
    // One compact JSON object per control, in template order, with range and pos only for sliders,
    // up-downs and progress bars.
    nlohmann::json j;
    j["id"] = id;
    j["kind"] = KindName(c.kind);
    j["text"] = c.text;
    j["check"] = c.check;
    j["selection"] = c.sel;
    if (c.IsList()) j["items"] = c.items;
    if (c.IsSlider() || c.kind == ControlKind::UpDown || c.kind == ControlKind::ProgressBar) {
      j["range"] = {c.range.min, c.range.max};
      j["pos"] = c.pos;
    }
    j["enabled"] = c.enabled;
    j["visible"] = c.visible;
    j["clipped"] = Clipped(id);
    if (!c.tooltip.empty()) j["tooltip"] = c.tooltip;
    if (c.image) j["image"] = c.image.id;
    if (backend_)
      if (std::optional<std::string> name = backend_->AccessibleName(id)) j["accessible"] = *name;
    j["window"] = template_.name.empty() ? std::to_string(template_.number) : template_.name;
    // Invalid UTF-8 is replaced instead of throwing, so any control text can be dumped.
    out.push_back(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // Visible child pages follow, each dumped recursively after all of this window's controls.
  for (const auto& child : children_)
    if (child->window_visible_)
      for (std::string& line : child->Dump()) out.push_back(std::move(line));
  return out;
}

DialogCore& DialogCore::Topmost() {
  DialogCore* w = this;
  while (w->modal_) w = w->modal_;
  return *w;
}

DialogCore& DialogCore::Active() {
  // The most recently opened visible modeless window that has not ended wins, searched
  // recursively.
  for (auto it = modeless_.rbegin(); it != modeless_.rend(); ++it)
    if ((*it)->window_visible_ && !(*it)->ended_) return (*it)->Active();
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (!(*it)->window_visible_) continue;
    DialogCore& inner = (*it)->Active();
    // A visible child page only redirects when something inside it is active; otherwise this
    // window stays the answer.
    if (&inner != it->get()) return inner;
  }
  return *this;
}

int DialogCore::DeliverPostedAll() {
  int n = DeliverPosted();
  // Copies: a delivered message may open or close windows.
  const std::vector<DialogCore*> held = [&] {
    std::vector<DialogCore*> v;
    for (const auto& c : children_) v.push_back(c.get());
    for (const auto& m : modeless_) v.push_back(m.get());
    return v;
  }();
  for (DialogCore* w : held) {
    const bool still_held = std::any_of(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == w; }) ||
                            std::any_of(modeless_.begin(), modeless_.end(), [&](const auto& m) { return m.get() == w; });
    if (still_held) n += w->DeliverPostedAll();
  }
  return n;
}

DialogCore* DialogCore::Holder(int id) {
  // Searches this window first, then visible child pages depth first.
  if (Find(id)) return this;
  for (const auto& child : children_)
    if (child->window_visible_)
      if (DialogCore* h = child->Holder(id)) return h;
  return nullptr;
}

// Non-owning pointers; they stop being valid when the window is destroyed.
std::vector<DialogCore*> DialogCore::children() const {
  std::vector<DialogCore*> out;
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

std::vector<DialogCore*> DialogCore::modeless() const {
  std::vector<DialogCore*> out;
  for (const auto& c : modeless_) out.push_back(c.get());
  return out;
}

// ---- DialogView ----

void DialogCore::SetTitle(std::string_view title) {
  title_ = title;
  Log("title " + Quote(title));
  if (backend_) backend_->RenderTitle(title_);
}

// Idempotent: a second call keeps the first result.
void DialogCore::EndDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  Log("end " + std::to_string(result));
  // An ended window hears nothing more: no timers, no posts.
  if (backend_)
    for (int timer : timer_set_) backend_->StopTimer(timer);
  port_->Close();
  if (backend_) backend_->Closed(result);
}

ControlKind DialogCore::Kind(int id) const {
  const ControlState* c = Find(id);
  // Unknown ids report Custom, the same kind Dump uses as its fallback.
  return c ? c->kind : ControlKind::Custom;
}

Rect DialogCore::ControlRect(int id) const {
  const ControlState* c = Find(id);
  return c ? c->rect : Rect{};
}

void DialogCore::MoveControl(int id, const Rect& rect) {
  // The rect is stored as given, with no template-to-pixel scaling.
  if (ControlState* c = Find(id)) {
    c->rect = rect;
    Log("move " + std::to_string(id) + " " + RectText(rect));
    RenderControl(*c, Aspect::Geometry);
  }
}

void DialogCore::SetText(int id, std::string_view text) {
  ControlState* c = Find(id);
  if (!c) return;
  c->text = text;
  Log("text " + std::to_string(id) + " " + Quote(text));
  // Setting an edit's text puts the selection at the start and reports Update then Change. Other
  // kinds are changed without any notification.
  if (c->kind == ControlKind::Edit) c->sel_start = c->sel_end = 0;
  RenderControl(*c, Aspect::Text);
  if (c->kind == ControlKind::Edit) {
    Notify(id, ui::Notify::EditUpdate);
    Notify(id, ui::Notify::EditChange);
  }
}

std::string DialogCore::Text(int id) const {
  const ControlState* c = Find(id);
  return c ? c->text : std::string();
}

void DialogCore::Enable(int id, bool enabled) {
  // Nothing is logged or rendered when the state is already as asked.
  if (ControlState* c = Find(id); c && c->enabled != enabled) {
    c->enabled = enabled;
    Log("enable " + std::to_string(id) + " " + (enabled ? "1" : "0"));
    RenderControl(*c, Aspect::Enabled);
  }
}

bool DialogCore::IsEnabled(int id) const {
  const ControlState* c = Find(id);
  return c && c->enabled;
}

void DialogCore::Show(int id, bool visible) {
  if (ControlState* c = Find(id); c && c->visible != visible) {
    c->visible = visible;
    Log("show " + std::to_string(id) + " " + (visible ? "1" : "0"));
    RenderControl(*c, Aspect::Visible);
  }
}

bool DialogCore::IsVisible(int id) const {
  const ControlState* c = Find(id);
  return c && c->visible;
}

void DialogCore::SetFocus(int id) {
  // Id 0 is accepted and clears the focus. The entry is logged even when the focus is already
  // there, although MoveFocus then does nothing.
  if (id != 0 && !Find(id)) return;
  Log("focus " + std::to_string(id));
  MoveFocus(id);
}

void DialogCore::Invalidate(int id) {
  if (ControlState* c = Find(id)) {
    // Counts redraw requests so that Invalidations can report them.
    ++c->invalidations;
    RenderControl(*c, Aspect::Drawing);
  }
}

int DialogCore::TextWidth(int id, std::string_view text) const {
  // Id 0 measures in the dialog's own font; other unknown ids measure as 0.
  if (id != 0 && !Find(id)) return 0;
  if (backend_) return backend_->MeasureText(id, text);
  int chars = 0;
  // Without a backend, each UTF-8 code point counts one template character width; continuation
  // bytes are skipped.
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++chars;
  return chars * kTemplateMetrics.char_width;
}

void DialogCore::SetCheck(int id, int state) {
  if (ControlState* c = Find(id)) {
    // Any value is stored as given: radio siblings are not cleared and no Clicked is sent.
    c->check = state;
    Log("check " + std::to_string(id) + " " + std::to_string(state));
    RenderControl(*c, Aspect::Check);
  }
}

int DialogCore::Check(int id) const {
  const ControlState* c = Find(id);
  return c ? c->check : 0;
}

void DialogCore::SetSelection(int id, int start, int end) {
  if (ControlState* c = Find(id)) {
    const int len = static_cast<int>(c->text.size());
    // Negative positions mean the end of the text, and positions past it are pulled back. With
    // text "hello", (2, -1) becomes (2, 5).
    c->sel_start = start < 0 ? len : std::min(start, len);
    c->sel_end = end < 0 ? len : std::min(end, len);
    RenderControl(*c, Aspect::EditSelection);
  }
}

std::pair<int, int> DialogCore::Selection(int id) const {
  const ControlState* c = Find(id);
  return c ? std::pair{c->sel_start, c->sel_end} : std::pair{0, 0};
}

void DialogCore::SetTextLimit(int id, int characters) {
  if (ControlState* c = Find(id)) {
    // Unlike most setters, this is not logged.
    c->text_limit = characters;
    RenderControl(*c, Aspect::TextLimit);
  }
}

void DialogCore::ClearItems(int id) {
  if (ControlState* c = Find(id)) {
    c->items.clear();
    c->item_data.clear();
    c->sel = -1;
    // A combo's edit text empties along with its list.
    if (c->IsCombo()) c->text.clear();
    Log("clear " + std::to_string(id));
    RenderControl(*c, Aspect::Items);
  }
}

int DialogCore::AddItem(int id, std::string_view text) {
  ControlState* c = Find(id);
  if (!c) return -1;
  int at = static_cast<int>(c->items.size());
  // Sorted lists insert after any equal items using byte-wise comparison, assuming the list is
  // already in order. With {"a","c"}, adding "b" goes to index 1.
  if (c->flags & res::kSort)
    at = static_cast<int>(std::upper_bound(c->items.begin(), c->items.end(), std::string(text)) - c->items.begin());
  return InsertItem(id, at, text);
}

int DialogCore::InsertItem(int id, int index, std::string_view text) {
  ControlState* c = Find(id);
  if (!c || !c->IsList()) return -1;
  // An out-of-range index appends rather than failing.
  if (index < 0 || index > static_cast<int>(c->items.size())) index = static_cast<int>(c->items.size());
  c->items.insert(c->items.begin() + index, std::string(text));
  c->item_data.insert(c->item_data.begin() + index, 0);
  // The selection follows its item: inserting at or before it shifts it by one.
  if (c->sel >= index) ++c->sel;
  Log("add " + std::to_string(id) + " " + Quote(text));
  RenderControl(*c, Aspect::Items);
  return index;
}

void DialogCore::DeleteItem(int id, int index) {
  ControlState* c = Find(id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return;
  c->items.erase(c->items.begin() + index);
  c->item_data.erase(c->item_data.begin() + index);
  // Deleting the selected item clears the selection; deleting an earlier item shifts it down by
  // one.
  if (c->sel == index) {
    c->sel = -1;
    if (c->IsCombo()) c->text.clear();
  } else if (c->sel > index) {
    --c->sel;
  }
  Log("delete " + std::to_string(id) + " " + std::to_string(index));
  RenderControl(*c, Aspect::Items);
}

int DialogCore::ItemCount(int id) const {
  const ControlState* c = Find(id);
  return c ? static_cast<int>(c->items.size()) : 0;
}

std::string DialogCore::ItemText(int id, int index) const {
  const ControlState* c = Find(id);
  if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[static_cast<std::size_t>(index)];
}

void DialogCore::SetItemData(int id, int index, std::int64_t data) {
  ControlState* c = Find(id);
  // An index out of range is ignored without notice.
  if (c && index >= 0 && index < static_cast<int>(c->item_data.size()))
    c->item_data[static_cast<std::size_t>(index)] = data;
}

std::int64_t DialogCore::ItemData(int id, int index) const {
  const ControlState* c = Find(id);
  if (!c || index < 0 || index >= static_cast<int>(c->item_data.size())) return 0;
  return c->item_data[static_cast<std::size_t>(index)];
}

void DialogCore::SetCurSel(int id, int index) {
  ControlState* c = Find(id);
  if (!c) return;
  // Unlike Select, an invalid index clears the selection instead of being refused, and no
  // notification is sent.
  c->sel = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
  if (c->IsCombo()) c->text = c->sel >= 0 ? c->items[static_cast<std::size_t>(c->sel)] : "";
  Log("sel " + std::to_string(id) + " " + std::to_string(c->sel));
  RenderControl(*c, Aspect::Selection);
}

int DialogCore::CurSel(int id) const {
  const ControlState* c = Find(id);
  return c ? c->sel : -1;
}

void DialogCore::SetHorizontalExtent(int id, int pixels) {
  if (ControlState* c = Find(id)) {
    c->horizontal_extent = pixels;
    Log("extent " + std::to_string(id) + " " + std::to_string(pixels));
    RenderControl(*c, Aspect::Extent);
  }
}

void DialogCore::SetDroppedWidth(int id, int pixels) {
  if (ControlState* c = Find(id)) {
    c->dropped_width = pixels;
    Log("dropped width " + std::to_string(id) + " " + std::to_string(pixels));
    RenderControl(*c, Aspect::Extent);
  }
}

void DialogCore::SetRange(int id, Range range) {
  ControlState* c = Find(id);
  if (!c) return;
  c->range = range;
  // The current position is kept inside the new range.
  c->pos = range.Clamp(c->pos);
  Log("range " + std::to_string(id) + " " + std::to_string(range.min) + ".." + std::to_string(range.max));
  RenderControl(*c, Aspect::Range);
}

Range DialogCore::GetRange(int id) const {
  const ControlState* c = Find(id);
  return c ? c->range : Range{0, 0};
}

void DialogCore::SetPos(int id, int pos) {
  ControlState* c = Find(id);
  if (!c) return;
  c->pos = c->range.Clamp(pos);
  Log("pos " + std::to_string(id) + " " + std::to_string(c->pos));
  RenderControl(*c, Aspect::Position);
}

int DialogCore::Pos(int id) const {
  const ControlState* c = Find(id);
  return c ? c->pos : 0;
}

void DialogCore::SetPageSize(int id, int page) {
  if (ControlState* c = Find(id)) {
    // Stored as given; Scroll reads it through EffectivePage.
    c->page = page;
    RenderControl(*c, Aspect::Range);
  }
}

void DialogCore::SetDrawing(int id, std::vector<DrawOp> ops) {
  ControlState* c = Find(id);
  if (!c) return;
  // The log entry summarises each op in order by its kind and its picture id or text.
  std::string entry = "draw " + std::to_string(id);
  for (const DrawOp& op : ops) {
    if (auto* p = std::get_if<DrawPicture>(&op)) entry += " picture " + std::to_string(p->picture.id);
    else if (auto* t = std::get_if<DrawText>(&op)) entry += " text " + Quote(t->text);
    else if (std::holds_alternative<DrawFrame>(op)) entry += " frame";
    else entry += " fill";
  }
  c->drawing = std::move(ops);
  // Setting a drawing counts as an invalidation, like Invalidate.
  ++c->invalidations;
  Log(entry);
  RenderControl(*c, Aspect::Drawing);
}

void DialogCore::SetButtonPictures(int id, Picture normal, Picture hot, Picture pressed,
                                   std::optional<std::uint32_t> transparent) {
  ControlState* c = Find(id);
  if (!c) return;
  // Once set, the control follows the picture-button paths in MoveFocus, the mouse handlers and
  // Clipped.
  c->picture_button = true;
  c->transparent = transparent;
  Log("button pictures " + std::to_string(id) + " " + std::to_string(normal.id) + " " + std::to_string(hot.id) + " " +
      std::to_string(pressed.id));
  c->pictures = {std::move(normal), std::move(hot), std::move(pressed)};
  RenderControl(*c, Aspect::Pictures);
}

void DialogCore::SetButtonImage(int id, Picture image, std::optional<std::uint32_t> transparent) {
  ControlState* c = Find(id);
  if (!c) return;
  Log("button image " + std::to_string(id) + " " + std::to_string(image.id));
  // The image's width is counted in Clipped beside the text.
  c->image = std::move(image);
  c->transparent = transparent;
  RenderControl(*c, Aspect::Image);
}

void DialogCore::SetToolTip(int id, std::string text) {
  ControlState* c = Find(id);
  if (!c) return;
  c->tooltip = std::move(text);
  RenderControl(*c, Aspect::ToolTip);
}

ButtonState DialogCore::PictureButtonState(int id) const {
  const ControlState* c = Find(id);
  return c ? c->button.state() : ButtonState::Normal;
}

void DialogCore::SetTimer(int timer, int ms) {
  // Ignored once the window has ended or been destroyed. Setting an existing id again replaces its
  // period.
  if (ended_ || destroyed_) return;
  timers_[timer] = ms;
  timer_set_.insert(timer);
  Log("timer " + std::to_string(timer) + " " + std::to_string(ms));
  if (backend_) backend_->StartTimer(timer, ms);
}

void DialogCore::KillTimer(int timer) {
  // Only a known timer is logged and stopped, but the period entry is erased either way.
  if (timer_set_.erase(timer)) {
    Log("kill timer " + std::to_string(timer));
    if (backend_) backend_->StopTimer(timer);
  }
  timers_.erase(timer);
}

std::unique_ptr<DialogCore> DialogCore::Open(const res::DialogKey& key, int host_id, bool top_level,
                                             const res::ResourceLibrary* library) {
  // With no library given, this window's own library is used.
  if (library == nullptr) library = library_;
  std::optional<res::DialogTemplate> dialog = library ? library->Dialog(key) : std::nullopt;
  // Fails without a template or a backend, so every opener can rely on backend_ after a successful
  // Open.
  if (!dialog || !backend_) return nullptr;
  std::unique_ptr<DialogCore> window = backend_->MakeWindow(std::move(*dialog), host_id, top_level, library);
  if (!window) return nullptr;
  // Only child pages link to this window; top-level windows do not forward keys, Enter or Escape
  // here or ask it for prompts.
  window->parent_ = top_level ? nullptr : this;
  window->prompts_override_ = prompts_override_;
  return window;
}

int DialogCore::RunModal(const res::DialogKey& key, DialogController& controller) {
  return RunModalWith(nullptr, key, controller);
}

int DialogCore::RunModalFrom(const res::ResourceLibrary& library, const res::DialogKey& key,
                             DialogController& controller) {
  return RunModalWith(&library, key, controller);
}

int DialogCore::RunModalWith(const res::ResourceLibrary* library, const res::DialogKey& key,
                             DialogController& controller) {
  // The key is recorded before opening, so failed runs are recorded too.
  modal_runs_.push_back(key.ToString());
  Log("modal " + key.ToString());
  std::unique_ptr<DialogCore> child = Open(key, 0, true, library);
  // Both a missing template and a refused init give -1.
  if (!child) return -1;
  if (!child->Start(controller)) return -1;
  // Set only after init, so Topmost reaches the child only while its loop runs.
  modal_ = child.get();
  // OnInit may already have ended the dialog, in which case no loop runs.
  if (!child->ended()) {
    if (modal_driver_) modal_driver_(*child);
    else if (!backend_->RunModalLoop(*child)) child->CloseBox();
  }
  // If the loop returned without an end, the close box is pressed; a controller that still does
  // not end leaves the result at IDCANCEL.
  if (!child->ended()) child->CloseBox();
  const int result = child->ended() ? child->result() : IDCANCEL;
  modal_ = nullptr;
  // The child is destroyed while still held, so its OnDestroy runs before the run returns.
  child->Destroy();
  last_modal_ = std::move(child);  // kept for inspection until the next run
  return result;
}

DialogView* DialogCore::OpenModeless(const res::DialogKey& key, DialogController& controller) {
  // Without a library of its own, there is nothing to open from.
  if (library_ == nullptr) return nullptr;
  return OpenModelessFrom(*library_, key, controller);
}

DialogView* DialogCore::OpenModelessFrom(const res::ResourceLibrary& library, const res::DialogKey& key,
                                         DialogController& controller) {
  modal_runs_.push_back(key.ToString());
  Log("modeless " + key.ToString());
  std::unique_ptr<DialogCore> window = Open(key, 0, true, &library);
  if (!window) return nullptr;
  DialogCore* w = window.get();
  // The window is held before Start so that it is already reachable during OnInit; a refused init
  // removes it again.
  modeless_.push_back(std::move(window));
  if (!w->Start(controller)) {
    modeless_.pop_back();
    return nullptr;
  }
  backend_->ShowWindow(*w);
  return w;
}

DialogView* DialogCore::CreateChild(const res::DialogKey& key, DialogController& controller, int host_id) {
  // Child pages always use this window's library and get this window as parent.
  std::unique_ptr<DialogCore> child = Open(key, host_id, false);
  if (!child) return nullptr;
  Log("child " + key.ToString() + " in " + std::to_string(host_id));
  DialogCore* c = child.get();
  children_.push_back(std::move(child));
  if (!c->Start(controller)) {
    // The page is already held during OnInit, and a refused init removes it again.
    children_.pop_back();
    return nullptr;
  }
  backend_->ShowWindow(*c);
  return c;
}

void DialogCore::DestroyChild(DialogView* child) {
  auto gone = [&](const auto& c) { return c.get() == child; };
  // Erasing releases the window, and its destructor runs Destroy. A pointer held nowhere is
  // ignored.
  if (auto it = std::find_if(children_.begin(), children_.end(), gone); it != children_.end()) children_.erase(it);
  else if (auto m = std::find_if(modeless_.begin(), modeless_.end(), gone); m != modeless_.end()) modeless_.erase(m);
}

Prompts& DialogCore::prompts() {
  // An override wins; otherwise child pages ask their parent chain, and only top-level windows use
  // their own prompts.
  if (prompts_override_) return *prompts_override_;
  return parent_ ? parent_->prompts() : prompts_;
}

void DialogCore::SetTextColour(int id, std::optional<std::uint32_t> rgb) {
  ControlState* c = Find(id);
  // A nullopt colour means the default; no log or render happens unless the value changes.
  if (!c || c->text_colour == rgb) return;
  c->text_colour = rgb;
  Log("colour " + std::to_string(id) + " " + (rgb ? std::to_string(*rgb) : std::string("-")));
  RenderControl(*c, Aspect::Style);
}

void DialogCore::SetAlignment(int id, std::uint32_t align) {
  ControlState* c = Find(id);
  if (!c) return;
  // Only the centre and right bits are taken from align, so passing neither means left. Other
  // flags are kept.
  const std::uint32_t flags = (c->flags & ~(res::kCentre | res::kRight)) | (align & (res::kCentre | res::kRight));
  if (flags == c->flags) return;
  c->flags = flags;
  Log("align " + std::to_string(id) + " " + std::to_string(align));
  RenderControl(*c, Aspect::Style);
}

void DialogCore::SetBackground(std::optional<std::uint32_t> rgb) {
  // Stored even without a backend, so a later backend can read it.
  background_ = rgb;
  if (backend_) backend_->RenderBackground(rgb);
}

void DialogCore::SetWindowVisible(bool visible) {
  if (window_visible_ == visible) return;
  // Hidden windows are skipped by Dump, Holder, Active, Mnemonic and window search.
  window_visible_ = visible;
  Log(std::string("window ") + (visible ? "1" : "0"));
  if (backend_) backend_->RenderWindowVisible(visible);
}

}  // namespace klm::ui
