// The one contract every view of the dialog framework keeps, written once
// and run over each view (headless_conformance_test.cpp,
// qt/qt_conformance_test.cpp). A test acts only as a user would, through
// the harness, and reads back only what the window shows, so a view that
// behaves differently from the core fails here, not in a dialog later.
//
// A harness H is a struct of static functions:
//   Make(template, library, prompts, shell)  a started-to-be window whose
//                                            prompts are `prompts`
//   Present(w)                               shows it as a person sees it
//   the user:  Click Type Select DoubleClick DropDown StepUpDown
//              Scroll(w, id, code) for lines, pages and ends,
//              DragThumb(w, id, pos), Key(w, key, modifiers) to the focused
//              control, Mnemonic(w, "k") for Alt+K, Hover Press Release Leave, RightClick, CloseBox,
//              TimerFires(w, timer), WaitFor(w, done), OnModal(owner, play)
//   the window: Text Check CurSel Items Pos Enabled Visible Place WindowShown
//              Focused Face Painted HorizontalScroll DroppedWidth
//              HasImage ToolTip
//   kDraws: the view can save a picture of the window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "resources/resource_library.h"
#include "ui/dialog_core.h"
#include "ui/headless_prompts.h"
#include "ui/script.h"

namespace klm::ui::testing {

using res::ControlKind;

// ---- the dialog every test opens: one control of each kind ----

inline constexpr int kStatic = 100, kNarrow = 101, kPicture = 102, kGroupBox = 103, kFrame = 104, kCustom = 105;
// Push buttons. kDrawn shows a drawing only once a test gives it one with SetDrawing. kPicButton
// changes its face only after SetButtonPictures. Otherwise both take clicks like kButton.
inline constexpr int kButton = 110, kDrawn = 111, kPicButton = 112;
// kTri is the only control given res::kTriState, so it is the only box that cycles through three
// states.
inline constexpr int kCheck = 120, kTri = 121;
// kRadioA and kRadioC carry res::kGroup, which makes two groups: A with B, and C with D. Clicking
// B therefore clears A but leaves C checked.
inline constexpr int kRadioA = 130, kRadioB = 131, kRadioC = 132, kRadioD = 133;
// kDrop and kList are built with res::kSort and no items, so items added to them land in sorted
// order. kCombo starts with "red", "green" and kPlainList with "x", "y", "z", both unsorted.
inline constexpr int kEdit = 140, kCombo = 141, kDrop = 142, kList = 143, kPlainList = 144;
inline constexpr int kSpin = 150, kHBar = 151, kVBar = 152, kTrack = 153, kProgress = 154;
// The sheet: a tab strip over two pages.
inline constexpr int kTab = 160, kPageEdit1 = 901, kPageCheck1 = 902, kPageEdit2 = 911;
// The modal dialog in the library.
inline constexpr int kAskText = 800, kAskEdit = 801, kAskHide = 802;
// Command ids of the two entries under "Context" in the POPMENU menu. The right-click test queues
// kMenuPaste as the prompt's answer.
inline constexpr int kMenuCopy = 40001, kMenuPaste = 40002;
// Colours are written as 0xRRGGBB. SolidBmp stores them low byte first, so kRed (0xFF0000) becomes
// the bytes 00 00 FF, which is blue, green, red order.
inline constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

// Controls placed top to bottom in columns, as a template would have them.
class TemplateBuilder {
 public:
  // The title is the template's name. The placing cursor starts at (10, 10), the top of the first
  // column.
  TemplateBuilder(std::string name, int width, int height) {
    d_.name = std::move(name);
    d_.title = d_.name;
    d_.width = width;
    d_.height = height;
  }
  // Places the control at the cursor, h high and w wide, then moves the cursor down by h plus a
  // 6-unit gap. A control that would end past height minus 10 starts a new column 160 to the
  // right, at y 10. In the 130-high ASK template, OK sits at y 94 and ends at 116, within 120, so
  // it stays in the first column.
  TemplateBuilder& Add(int id, ControlKind kind, std::uint32_t flags = 0, std::string text = {},
                       std::vector<std::string> items = {}, int h = 22, int w = 150) {
    if (y_ + h > d_.height - 10) {
      y_ = 10;
      x_ += 160;
    }
    // The rectangle is the cursor position with the control's own size. Default sizes are 150 by
    // 22, so the 160-unit column step leaves a 10-unit gap between columns.
    d_.controls.push_back({id, kind, flags, {x_, y_, w, h}, 0, std::move(text), std::move(items)});
    y_ += h + 6;
    return *this;
  }
  // Marks the template as a child dialog. The PAGE1 and PAGE2 templates use this, and SheetProbe
  // opens them with CreateChild inside the tab strip.
  TemplateBuilder& Child() {
    d_.flags |= res::kChildDialog;
    return *this;
  }
  // Returns a copy, so the builder's own template and cursor are left as they were.
  res::DialogTemplate Build() const { return d_; }

 private:
  // The template that each Add grows.
  res::DialogTemplate d_;
  // Where the next control goes. Add moves it down a column and wraps it to the next column.
  int x_ = 10, y_ = 10;
};

// Control order here is the Tab order the focus test relies on. kButton is the first control that
// takes the focus and IDCANCEL the last, because labels, pictures, frames and group boxes come
// before kButton.
inline res::DialogTemplate EveryControl() {
  return TemplateBuilder("CONFORMANCE", 500, 420)
      .Add(kStatic, ControlKind::Static, 0, "Name:")
      .Add(kNarrow, ControlKind::Static, 0, "Much too long a label", {}, 22, 20)
      .Add(kPicture, ControlKind::Picture, 0, {}, {}, 30)
      .Add(kGroupBox, ControlKind::GroupBox, 0, "Options", {}, 30)
      .Add(kFrame, ControlKind::Frame, 0, {}, {}, 10)
      .Add(kCustom, ControlKind::Custom, 0, {}, {}, 10)
      .Add(kButton, ControlKind::Button, 0, "Go")
      .Add(kDrawn, ControlKind::Button, 0, "Drawn")
      .Add(kPicButton, ControlKind::Button, 0, "Picture")
      .Add(kCheck, ControlKind::CheckBox, 0, "Check")
      .Add(kTri, ControlKind::CheckBox, res::kTriState, "Three states")
      .Add(kRadioA, ControlKind::RadioButton, res::kGroup, "A")
      .Add(kRadioB, ControlKind::RadioButton, 0, "B")
      .Add(kRadioC, ControlKind::RadioButton, res::kGroup, "C")
      .Add(kRadioD, ControlKind::RadioButton, 0, "D")
      .Add(kEdit, ControlKind::Edit)
      .Add(kCombo, ControlKind::ComboBox, 0, {}, {"red", "green"})
      .Add(kDrop, ControlKind::DropDownList, res::kSort)
      .Add(kList, ControlKind::ListBox, res::kSort, {}, {}, 60)
      .Add(kPlainList, ControlKind::ListBox, 0, {}, {"x", "y", "z"}, 60)
      .Add(kSpin, ControlKind::UpDown, 0, {}, {}, 30, 20)
      .Add(kHBar, ControlKind::HScrollBar)
      .Add(kVBar, ControlKind::VScrollBar, 0, {}, {}, 60, 20)
      .Add(kTrack, ControlKind::TrackBar, 0, {}, {}, 30)
      .Add(kProgress, ControlKind::ProgressBar)
      .Add(IDOK, ControlKind::DefButton, 0, "OK")
      .Add(IDCANCEL, ControlKind::Button, 0, "Cancel")
      .Build();
}

// Only the tab strip. SheetProbe adds the PAGE1 and PAGE2 children during OnInit, so the pages
// exist only when a SheetProbe opens this template.
inline res::DialogTemplate Sheet() {
  return TemplateBuilder("SHEET", 340, 240)
      .Add(kTab, ControlKind::Tab, 0, {}, {"One", "Two"}, 26, 300)
      .Build();
}

// A BMP file of one colour, as the package's bitmaps are stored.
inline std::vector<std::uint8_t> SolidBmp(std::uint32_t rgb, int width = 8, int height = 8) {
  // Each pixel row is padded to a multiple of 4 bytes. An 8-pixel row is 24 bytes and needs no
  // padding; a 5-pixel row would be 15 bytes, rounded up to 16.
  const int row = (width * 3 + 3) & ~3;
  // A 54-byte header (14 bytes of file header plus 40 of info header) followed by the pixel rows.
  // Zero-filling leaves the header fields that are never written at 0, including compression,
  // which 0 marks as uncompressed.
  std::vector<std::uint8_t> b(static_cast<std::size_t>(54 + row * height), 0);
  // Writes the low `bytes` bytes of v at offset `at`, least significant byte first, as BMP headers
  // store their numbers.
  auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // The total file size, which is the length of the vector.
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  // The pixels start right after the 54-byte header.
  put(10, 54, 4);
  // The info header's own size, 40 bytes.
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  // A positive height means the rows are stored bottom-up, which makes no difference for a single
  // colour.
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  // One plane (set just above) and 24 bits per pixel, so 3 bytes per pixel as the fill loop writes
  // them.
  put(28, 24, 2);
  // The size of the pixel data: the padded row length times the number of rows.
  put(34, static_cast<std::uint32_t>(row * height), 4);
  // Writing the 0xRRGGBB value low byte first puts the bytes in blue, green, red order. Padding
  // bytes at the end of each row stay zero.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(static_cast<std::size_t>(54 + y * row + x * 3), rgb, 3);  // BGR
  return b;
}

// The templates and menu other windows open, as a resource library holds them.
inline const res::ResourceLibrary& Library() {
  // Built once, on the first call, by the lambda invoked right here; every test and every window
  // then shares it. If FromBytes fails, that first call throws with the library's own message.
  static const res::ResourceLibrary library = [] {
    // Holds the dialog templates and the menu that windows under test open by name.
    res::LibraryBuilder b;
    // ASK is the dialog that the modal, modeless, hidden-window and script tests open. Its
    // kAskHide button is what makes it step aside for a nested dialog.
    b.AddDialog(TemplateBuilder("ASK", 240, 130)
                    .Add(kAskText, ControlKind::Static, 0, "Name?")
                    .Add(kAskEdit, ControlKind::Edit)
                    .Add(kAskHide, ControlKind::Button, 0, "Elsewhere")
                    .Add(IDOK, ControlKind::DefButton, 0, "OK")
                    .Build());
    // PAGE1 and PAGE2 are child templates for SheetProbe's two pages. Only PAGE1 has the check box
    // the tab-strip test clicks.
    b.AddDialog(TemplateBuilder("PAGE1", 300, 150)
                    .Child()
                    .Add(kPageEdit1, ControlKind::Edit)
                    .Add(kPageCheck1, ControlKind::CheckBox, 0, "First page")
                    .Build());
    b.AddDialog(TemplateBuilder("PAGE2", 300, 150).Child().Add(kPageEdit2, ControlKind::Edit).Build());
    res::MenuTemplate menu;
    // One top-level entry, "Context", holding Copy, an id-0 entry with no text, and Paste. The
    // context-menu test passes this first entry to PopupMenu and expects the prompt to be recorded
    // with the text "Context".
    menu.items.push_back({0, "Context", false, {{kMenuCopy, "Copy", false, {}}, {0, "", true, {}},
                                                {kMenuPaste, "Paste", false, {}}}});
    b.AddMenu("POPMENU", menu);
    // The library is serialized and read back, so the suite reads templates the same way as a
    // library loaded from bytes.
    auto lib = res::ResourceLibrary::FromBytes(b.Serialize());
    if (!lib) throw std::runtime_error(lib.error().message);
    // Moves the library out of the successful result; the static keeps it from then on.
    return std::move(*lib);
  }();
  return library;
}

// ---- a controller that records what reaches it ----

inline std::string NotifyName(Notify code) {
  // These strings, followed by the control id, are what Probe records, for example "clicked 120".
  // Tests compare against them exactly. A value not listed here is recorded as "?".
  switch (code) {
    case Notify::Clicked: return "clicked";
    case Notify::DoubleClick: return "dblclk";
    case Notify::EditChange: return "editchange";
    case Notify::EditUpdate: return "editupdate";
    case Notify::SetFocus: return "setfocus";
    case Notify::KillFocus: return "killfocus";
    case Notify::SelChange: return "selchange";
    case Notify::DropDown: return "dropdown";
    case Notify::ComboEdit: return "comboedit";
  }
  return "?";
}

// Builds "Ctrl+", then "Shift+", then the key's name, so Tab with kCtrl | kShift gives
// "Ctrl+Shift+Tab". The name is looked up by the Key's numeric value, so the table must follow the
// enum's order.
inline std::string KeyName(Key key, int modifiers) {
  static const char* names[] = {"Tab", "Enter", "Escape", "F1", "Left", "Right", "Up", "Down", "PageUp", "PageDown"};
  std::string s;
  if (modifiers & kCtrl) s += "Ctrl+";
  if (modifiers & kShift) s += "Shift+";
  return s + names[static_cast<int>(key)];
}

// A controller that records each callback as one line of text, then runs the test's hook if one is
// set. Tests judge a view only by these lines and by what the window shows.
class Probe : public DialogController {
 public:
  // Hooks a test sets to give the dialog behaviour; all optional.
  std::function<bool(Probe&)> init;
  // Called after the event is recorded and after the base class's OnCommand, so anything the hook
  // causes is recorded after the command that led to it.
  std::function<void(Probe&, int, Notify)> command;
  std::function<bool(Probe&, int, int)> updown;  // true keeps the position
  std::function<void(Probe&, int, ScrollCode, int)> scroll;
  std::function<void(Probe&, int)> timer;
  std::function<void(Probe&, std::uint32_t, std::uint64_t, std::int64_t)> message;
  // Returning true takes the key, and the window does nothing more with it. With no hook, OnKey
  // answers false.
  std::function<bool(Probe&, Key, int)> key;
  std::function<void(Probe&, int, int, int)> context_menu;

  // What arrived, oldest first ("clicked 120", "scroll 151 1 5", ...).
  std::vector<std::string> events;
  // Set only by OnDestroy, so a test can check that destroying the window reached the controller.
  bool destroyed = false;

  // The events other than focus moves, which a toolkit may add when it
  // shows or activates a window.
  std::vector<std::string> Actions() const {
    // Drops every "setfocus" and "killfocus" line and keeps the rest in order.
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (!e.starts_with("setfocus") && !e.starts_with("killfocus")) out.push_back(e);
    return out;
  }
  // Counts whole-line matches only, so "clicked 12" does not count a "clicked 120".
  int Count(std::string_view event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  bool Has(std::string_view event) const { return Count(event) > 0; }

  // With no hook, start-up goes ahead. A hook that answers false refuses the window, and the modal
  // test then expects RunModal to answer -1.
  bool OnInit() override { return init ? init(*this) : true; }
  void OnCommand(int id, Notify code) override {
    events.push_back(NotifyName(code) + " " + std::to_string(id));
    DialogController::OnCommand(id, code);
    if (command) command(*this, id, code);
  }
  // With no hook this answers false and the view moves the spin itself. The refusing probe's hook
  // answers true, and the spin keeps its position.
  bool OnUpDown(int id, int delta) override {
    events.push_back("updown " + std::to_string(id) + " " + std::to_string(delta));
    return updown && updown(*this, id, delta);
  }
  // Records the id, the ScrollCode's numeric value and the position. ScrollEvent builds the same
  // line, so the two must stay alike.
  void OnScroll(int id, ScrollCode code, int pos) override {
    events.push_back("scroll " + std::to_string(id) + " " + std::to_string(static_cast<int>(code)) + " " +
                     std::to_string(pos));
    if (scroll) scroll(*this, id, code, pos);
  }
  void OnTimer(int t) override {
    events.push_back("timer " + std::to_string(t));
    if (timer) timer(*this, t);
  }
  void OnMessage(std::uint32_t m, std::uint64_t w, std::int64_t l) override {
    events.push_back("message " + std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
    if (message) message(*this, m, w, l);
  }
  // F1 is recorded as "help <id>" and any other kind as "helpmenu <id>". A right-click is expected
  // to record "helpmenu" before "contextmenu".
  void OnHelp(int id, HelpKind kind) override {
    events.push_back(std::string(kind == HelpKind::F1 ? "help " : "helpmenu ") + std::to_string(id));
  }
  // Records the id and the point as given, then lets the hook pop up a menu there.
  void OnContextMenu(int id, int x, int y) override {
    events.push_back("contextmenu " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
    if (context_menu) context_menu(*this, id, x, y);
  }
  // The key is recorded before the hook decides, so a key the hook takes still shows up in the
  // events.
  bool OnKey(Key k, int modifiers) override {
    events.push_back("key " + KeyName(k, modifiers));
    return key && key(*this, k, modifiers);
  }
  void OnDestroy() override { destroyed = true; }
};

// Scroll codes as OnScroll records them.
inline std::string ScrollEvent(int id, ScrollCode code, int pos) {
  // Must produce exactly the line that Probe::OnScroll records, because tests compare the two for
  // equality.
  return "scroll " + std::to_string(id) + " " + std::to_string(static_cast<int>(code)) + " " + std::to_string(pos);
}

// ---- the suite ----

template <typename H>
class ViewConformance : public ::testing::Test {
 protected:
  // Opens `dialog` with `probe` and shows it; what the start-up reported is
  // forgotten.
  DialogCore& Open(Probe& probe, res::DialogTemplate dialog = EveryControl()) {
    // The fixture owns every window until the test ends. The returned reference stays valid when
    // later Opens grow the vector, because the unique_ptr's target does not move.
    windows_.push_back(H::Make(std::move(dialog), &Library(), prompts, shell));
    DialogCore& w = *windows_.back();
    // EXPECT rather than ASSERT: a refused start is reported, but the window is still returned.
    EXPECT_TRUE(w.Start(probe));
    H::Present(w);
    // Start-up notifications, such as a first focus, are dropped, so each test sees only what its
    // own actions cause.
    probe.events.clear();
    return w;
  }

  // Shared by every window the fixture opens. A test queues answers here (AnswerMenu) and reads
  // back what was asked.
  HeadlessPrompts prompts;
  RecordingShell shell;

 private:
  // Windows stay open until the fixture is destroyed, including the several windows a looping test
  // opens.
  std::vector<std::unique_ptr<DialogCore>> windows_;
};

// A typed, parameterised suite: each view runs every test registered at the end of this file with
// its own harness type.
TYPED_TEST_SUITE_P(ViewConformance);

TYPED_TEST_P(ViewConformance, CheckBoxesToggleAndRadioButtonsKeepToTheirGroup) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);

  H::Click(w, kCheck);
  EXPECT_EQ(H::Check(w, kCheck), BST_CHECKED);
  H::Click(w, kCheck);
  EXPECT_EQ(H::Check(w, kCheck), BST_UNCHECKED);
  // Three states cycle in the platform's order, whatever the toolkit's is.
  for (int want : {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}) {
    // The platform's order is checked, not cleared, then indeterminate, then cleared again. Both
    // the window and the core's w.Check must agree at each step.
    H::Click(w, kTri);
    EXPECT_EQ(H::Check(w, kTri), want);
    EXPECT_EQ(w.Check(kTri), want);
  }

  // A is clicked, then C, then B. B clears A in its own group but leaves C, which belongs to the
  // other group.
  H::Click(w, kRadioA);
  H::Click(w, kRadioC);
  H::Click(w, kRadioB);
  EXPECT_EQ(H::Check(w, kRadioA), BST_UNCHECKED);
  EXPECT_EQ(H::Check(w, kRadioB), BST_CHECKED);
  EXPECT_EQ(H::Check(w, kRadioC), BST_CHECKED);  // another group
  H::Click(w, kRadioB);  // a checked radio button stays checked
  EXPECT_EQ(H::Check(w, kRadioB), BST_CHECKED);
  // Both clicks on B are reported, including the second one, which leaves B checked.
  EXPECT_EQ(p.Count("clicked " + std::to_string(kRadioB)), 2);

  w.Enable(kCheck, false);
  EXPECT_FALSE(H::Enabled(w, kCheck));
  p.events.clear();
  // With the box disabled, the click must change neither the check nor the recorded actions.
  H::Click(w, kCheck);  // a disabled box takes no click
  EXPECT_EQ(H::Check(w, kCheck), BST_UNCHECKED);
  EXPECT_TRUE(p.Actions().empty());
}

TYPED_TEST_P(ViewConformance, ProgramChangesAreSilentExceptAnEditsText) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  // The focus is set first, then the test waits 20 with a predicate that is never true, so any
  // focus report arrives before the events are cleared.
  w.SetFocus(kCheck);
  H::WaitFor(w, [] { return false; }, 20);  // let a toolkit settle its focus
  p.events.clear();

  struct Change {
    const char* what;
    std::function<void(DialogCore&)> apply;
    std::function<bool(DialogCore&)> shown;
  };
  // Each entry makes one program call and checks that the window shows its effect. The loop then
  // requires that no event at all, focus included, reached the controller.
  const Change changes[] = {
      {"SetCheck", [](DialogCore& v) { v.SetCheck(kCheck, BST_CHECKED); },
       [](DialogCore& v) { return H::Check(v, kCheck) == BST_CHECKED; }},
      {"SetCheck radio", [](DialogCore& v) { v.SetCheck(kRadioD, BST_CHECKED); },
       [](DialogCore& v) { return H::Check(v, kRadioD) == BST_CHECKED; }},
      {"AddItem", [](DialogCore& v) { v.AddItem(kList, "b"); },
       [](DialogCore& v) { return H::Items(v, kList) == std::vector<std::string>{"b"}; }},
      {"SetCurSel list", [](DialogCore& v) { v.SetCurSel(kList, 0); },
       [](DialogCore& v) { return H::CurSel(v, kList) == 0; }},
      {"SetCurSel combo", [](DialogCore& v) { v.SetCurSel(kCombo, 1); },
       [](DialogCore& v) { return H::Text(v, kCombo) == "green"; }},
      {"SetRange", [](DialogCore& v) { v.SetRange(kHBar, {0, 40}); },
       [](DialogCore& v) { return H::Pos(v, kHBar) == 0; }},
      {"SetPos", [](DialogCore& v) { v.SetPos(kHBar, 30); }, [](DialogCore& v) { return H::Pos(v, kHBar) == 30; }},
      {"SetPos track", [](DialogCore& v) { v.SetPos(kTrack, 60); },
       [](DialogCore& v) { return H::Pos(v, kTrack) == 60; }},
      {"SetText static", [](DialogCore& v) { v.SetText(kStatic, "Label:"); },
       [](DialogCore& v) { return H::Text(v, kStatic) == "Label:"; }},
      {"Show", [](DialogCore& v) { v.Show(kRadioD, false); }, [](DialogCore& v) { return !H::Visible(v, kRadioD); }},
      {"Enable", [](DialogCore& v) { v.Enable(kButton, false); },
       [](DialogCore& v) { return !H::Enabled(v, kButton); }},
      // Taking away the focused control moves no focus a controller hears of.
      {"Disable the focus", [](DialogCore& v) { v.Enable(kCheck, false); },
       [](DialogCore& v) { return !H::Enabled(v, kCheck); }},
  };
  for (const Change& c : changes) {
    c.apply(w);
    // Gives a toolkit 5 to deliver anything it might queue, so a late report still fails this
    // step.
    H::WaitFor(w, [] { return false; }, 5);
    EXPECT_TRUE(c.shown(w)) << c.what;
    // gtest evaluates the streamed message only when the check fails, so front() is read only when
    // events is not empty.
    EXPECT_TRUE(p.events.empty()) << c.what << ": " << p.events.front();
    p.events.clear();
  }

  // An edit reports the program's text as the platform's edits do.
  w.SetText(kEdit, "42");
  EXPECT_EQ(H::Text(w, kEdit), "42");
  EXPECT_EQ(p.events, (std::vector<std::string>{"editupdate 140", "editchange 140"}));
}

TYPED_TEST_P(ViewConformance, TypingReportsUpdateThenChangeWithinTheTextLimit) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  // Typing gives the edit the focus and reports just one update and one change for the whole
  // string.
  H::Type(w, kEdit, "LM-7100");
  EXPECT_EQ(H::Text(w, kEdit), "LM-7100");
  EXPECT_EQ(w.Text(kEdit), "LM-7100");
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"editupdate 140", "editchange 140"}));
  EXPECT_EQ(H::Focused(w), kEdit);

  w.SetTextLimit(kEdit, 5);
  // With a limit of 5, the result holds only the first five typed characters and nothing of the
  // earlier "LM-7100".
  H::Type(w, kEdit, "123456789");
  EXPECT_EQ(H::Text(w, kEdit), "12345");
  EXPECT_EQ(w.Text(kEdit), "12345");

  // An editable combo box reports typing as its own kind of edit.
  p.events.clear();
  // Typing into the editable combo reports a single comboedit, and no editupdate or editchange.
  H::Type(w, kCombo, "blue");
  EXPECT_EQ(H::Text(w, kCombo), "blue");
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"comboedit 141"}));
}

TYPED_TEST_P(ViewConformance, EchoLoopsEndAtTheDepthGuard) {
  using H = TypeParam;
  Probe p;
  int depth = 0, deepest = 0;
  // Each change writes the edit again, which reports again: an echo loop.
  p.command = [&](Probe& self, int id, Notify code) {
    // Only changes to kEdit count. Each one writes the edit again from inside its own
    // notification, which reports again, nested one level deeper.
    if (id != kEdit || code != Notify::EditChange) return;
    ++depth;
    deepest = std::max(deepest, depth);
    // A different text at each depth, so every write really changes the edit.
    self.view().SetText(kEdit, std::to_string(depth));
    --depth;
  };
  DialogCore& w = this->Open(p);
  H::Type(w, kEdit, "x");
  // The user's own change and kMaxNotifyDepth echoes nested in it.
  EXPECT_EQ(deepest, DialogCore::kMaxNotifyDepth + 1);
  EXPECT_EQ(p.Count("editchange 140"), DialogCore::kMaxNotifyDepth + 1);
  // After the loop is cut off, the window and the core must still show the same text.
  EXPECT_EQ(H::Text(w, kEdit), w.Text(kEdit));
  // The window still answers afterwards.
  H::Click(w, kCheck);
  EXPECT_EQ(H::Check(w, kCheck), BST_CHECKED);
}

TYPED_TEST_P(ViewConformance, SortedListsKeepTheSelectionWhileTheUserChangesIt) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  // Sorted, the list is "bravo" at 0 and "delta" at 1, so index 1 selects "delta".
  for (const char* item : {"delta", "bravo"}) w.AddItem(kList, item);
  w.SetCurSel(kList, 1);  // "delta"
  // "alpha" sorts first and is placed at index 0, which moves "delta" to 2. "echo" sorts last and
  // goes to 3.
  EXPECT_EQ(w.AddItem(kList, "alpha"), 0);
  EXPECT_EQ(w.AddItem(kList, "echo"), 3);
  EXPECT_EQ(H::Items(w, kList), (std::vector<std::string>{"alpha", "bravo", "delta", "echo"}));
  // The selection follows "delta" to its new index rather than staying at 1.
  EXPECT_EQ(H::CurSel(w, kList), 2);  // still "delta"
  EXPECT_EQ(w.CurSel(kList), 2);
  // Item data is tied to the item, not the index. Once index 0 is deleted, "delta" and its data 4
  // are both at 1.
  w.SetItemData(kList, 2, 4);
  w.DeleteItem(kList, 0);
  EXPECT_EQ(H::CurSel(w, kList), 1);
  EXPECT_EQ(w.ItemData(kList, 1), 4);
  // Deleting the selected item leaves nothing selected (-1), and none of these program changes
  // reports anything.
  w.DeleteItem(kList, 1);  // the selected item goes: nothing is selected
  EXPECT_EQ(H::CurSel(w, kList), -1);
  EXPECT_TRUE(p.Actions().empty());

  // A user's selection, unlike the program's, reports selchange.
  H::Select(w, kList, 1);
  EXPECT_EQ(H::CurSel(w, kList), 1);
  EXPECT_EQ(w.CurSel(kList), 1);
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"selchange 143"}));

  // Items from the template, in their order: an unsorted list appends.
  EXPECT_EQ(w.AddItem(kPlainList, "a"), 3);
  EXPECT_EQ(H::Items(w, kPlainList), (std::vector<std::string>{"x", "y", "z", "a"}));
  p.events.clear();
  // A double-click on an item first selects it, then reports the double-click.
  H::DoubleClick(w, kPlainList, 2);
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"selchange 144", "dblclk 144"}));
  EXPECT_EQ(H::CurSel(w, kPlainList), 2);

  // A wide list scrolls sideways; a narrow extent needs no scroll bar.
  EXPECT_FALSE(H::HorizontalScroll(w, kPlainList));
  // An extent wider than the list brings up the horizontal bar; setting a narrow one again takes
  // it away.
  w.SetHorizontalExtent(kPlainList, 600);
  EXPECT_TRUE(H::HorizontalScroll(w, kPlainList));
  w.SetHorizontalExtent(kPlainList, 10);
  EXPECT_FALSE(H::HorizontalScroll(w, kPlainList));
}

// Extents set while the window starts, before it is shown (as a dialog fills
// its list in OnInit): a list whose lines are narrower than it shows no
// horizontal scroll bar, a wider one does.
TYPED_TEST_P(ViewConformance, AListScrollsSidewaysOnlyWhenItsLinesAreWiderThanIt) {
  using H = TypeParam;
  Probe p;
  p.init = [](Probe& self) {
    // If the list is 150 wide, as the template gives it, kPlainList gets an extent of 112, which
    // needs no bar, and kList gets 300, which does.
    const int width = self.view().ControlRect(kPlainList).w;
    self.view().SetHorizontalExtent(kPlainList, width * 3 / 4);
    self.view().SetHorizontalExtent(kList, width * 2);
    return true;
  };
  DialogCore& w = this->Open(p);
  EXPECT_FALSE(H::HorizontalScroll(w, kPlainList));
  EXPECT_TRUE(H::HorizontalScroll(w, kList));
}

TYPED_TEST_P(ViewConformance, CombosShowTheChosenItemAndReportTheirList) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  // Sorted as strings: "115200" < "19200" < "9600", because characters are compared one at a time.
  for (const char* item : {"9600", "115200", "19200"}) w.AddItem(kDrop, item);
  EXPECT_EQ(H::Items(w, kDrop), (std::vector<std::string>{"115200", "19200", "9600"}));
  // Index 2 is "9600". The dropped list shows it as its text, and the program's selection reports
  // nothing.
  w.SetCurSel(kDrop, 2);
  EXPECT_EQ(H::Text(w, kDrop), "9600");
  EXPECT_TRUE(p.Actions().empty());

  // The user opens the list and picks index 0, which reports dropdown and then selchange, in that
  // order.
  H::DropDown(w, kDrop);
  H::Select(w, kDrop, 0);
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"dropdown 142", "selchange 142"}));
  EXPECT_EQ(H::Text(w, kDrop), "115200");
  EXPECT_EQ(w.Text(kDrop), "115200");
  EXPECT_EQ(H::CurSel(w, kDrop), 0);

  // -1 clears the selection and the shown text.
  w.SetCurSel(kDrop, -1);
  EXPECT_EQ(H::CurSel(w, kDrop), -1);
  EXPECT_EQ(H::Text(w, kDrop), "");

  // The editable combo: its template items, the chosen one in its edit.
  EXPECT_EQ(H::Items(w, kCombo), (std::vector<std::string>{"red", "green"}));
  H::Select(w, kCombo, 1);
  EXPECT_EQ(H::Text(w, kCombo), "green");
  EXPECT_EQ(w.Text(kCombo), "green");

  // The width of the dropped-down list, which is separate from the control's own width.
  w.SetDroppedWidth(kDrop, 320);
  EXPECT_EQ(H::DroppedWidth(w, kDrop), 320);
}

TYPED_TEST_P(ViewConformance, UpDownStepsWithinItsRangeAndReportsWhereItStopped) {
  using H = TypeParam;
  struct Case {
    Range range;
    int start, delta, end;
  };
  // Each step is clamped to the range, whichever way the range runs. In the backwards range 10..0,
  // a step of +1 from 5 gives 6, and from 10 it stays at 10; in -5..5, a step of -1 from -5 stays
  // at -5.
  const Case cases[] = {
      {{0, 10}, 5, +1, 6},   {{0, 10}, 5, -1, 4},  {{0, 10}, 10, +1, 10}, {{0, 10}, 0, -1, 0},
      {{10, 0}, 5, +1, 6},   {{10, 0}, 10, +1, 10},  // backwards: positions stay between the two
      {{-5, 5}, -5, -1, -5},
  };
  for (const Case& c : cases) {
    Probe p;
    // A fresh window and probe for each case. The fixture keeps every window open until the test
    // ends.
    DialogCore& w = this->Open(p);
    w.SetRange(kSpin, c.range);
    w.SetPos(kSpin, c.start);
    H::StepUpDown(w, kSpin, c.delta);
    const std::string where = std::to_string(c.range.min) + ".." + std::to_string(c.range.max) + " from " +
                              std::to_string(c.start);
    EXPECT_EQ(H::Pos(w, kSpin), c.end) << where;
    // One step reports the updown with its delta, then a ThumbPosition scroll and an EndScroll,
    // both carrying the position where the spin stopped.
    EXPECT_EQ(p.Actions(), (std::vector<std::string>{"updown 150 " + std::to_string(c.delta),
                                                     ScrollEvent(kSpin, ScrollCode::ThumbPosition, c.end),
                                                     ScrollEvent(kSpin, ScrollCode::EndScroll, c.end)}))
        << where;
  }

  // A controller that keeps the text as its state refuses the move.
  Probe refusing;
  // Answering true keeps the spin where it is. The hook instead writes the delta into the edit, so
  // its edit reports follow the updown line.
  refusing.updown = [](Probe& self, int, int delta) {
    self.view().SetText(kEdit, std::to_string(delta));
    return true;
  };
  DialogCore& w = this->Open(refusing);
  w.SetRange(kSpin, {0, 10});
  H::StepUpDown(w, kSpin, -1);
  // SetRange 0..10 with no SetPos leaves the spin at 0, and the refused step of -1 keeps it there.
  EXPECT_EQ(H::Pos(w, kSpin), 0);
  EXPECT_EQ(H::Text(w, kEdit), "-1");
  EXPECT_EQ(refusing.Actions(), (std::vector<std::string>{"updown 150 -1", "editupdate 140", "editchange 140"}));
}

TYPED_TEST_P(ViewConformance, ScrollBarsStayWhereTheControllerPutsThem) {
  using H = TypeParam;
  Probe p;
  // Lines move by 5 and the thumb is followed; pages are ignored.
  p.scroll = [](Probe& self, int id, ScrollCode code, int pos) {
    DialogView& v = self.view();
    // LineDown moves the bar 5 from where it stands. Only the vertical bar follows a dragged
    // thumb, and every other code is ignored.
    if (code == ScrollCode::LineDown) v.SetPos(id, v.Pos(id) + 5);
    if (code == ScrollCode::ThumbTrack && id == kVBar) v.SetPos(id, pos);
  };
  DialogCore& w = this->Open(p);
  for (int id : {kHBar, kVBar}) {
    w.SetRange(id, {0, 50});
    H::Scroll(w, id, ScrollCode::LineDown);
    // A scroll bar never moves itself: 0 + 5 after the line, and it stays at 5 through the ignored
    // page and bottom.
    EXPECT_EQ(H::Pos(w, id), 5) << id;
    H::Scroll(w, id, ScrollCode::PageDown);
    EXPECT_EQ(H::Pos(w, id), 5) << id;
    H::Scroll(w, id, ScrollCode::Bottom);
    EXPECT_EQ(H::Pos(w, id), 5) << id;
    EXPECT_EQ(w.Pos(id), 5) << id;
  }
  // Reported: where the action leads, not where the bar stays.
  EXPECT_TRUE(p.Has(ScrollEvent(kHBar, ScrollCode::LineDown, 1)));
  EXPECT_TRUE(p.Has(ScrollEvent(kHBar, ScrollCode::PageDown, 15)));
  EXPECT_TRUE(p.Has(ScrollEvent(kVBar, ScrollCode::Bottom, 50)));

  // A dragged thumb reports where it is dropped, followed or not.
  p.events.clear();
  // The horizontal bar is not followed, so it stays at 5 even though both track and drop report
  // 30.
  H::DragThumb(w, kHBar, 30);
  EXPECT_EQ(H::Pos(w, kHBar), 5);
  EXPECT_TRUE(p.Has(ScrollEvent(kHBar, ScrollCode::ThumbTrack, 30)));
  EXPECT_TRUE(p.Has(ScrollEvent(kHBar, ScrollCode::ThumbPosition, 30)));
  H::DragThumb(w, kVBar, 40);
  EXPECT_EQ(H::Pos(w, kVBar), 40);
  EXPECT_TRUE(p.Has(ScrollEvent(kVBar, ScrollCode::ThumbPosition, 40)));
  const std::vector<std::string> a = p.Actions();
  // Only the first 11 characters, "scroll 152 ", are compared, so this holds for any scroll report
  // of the vertical bar as the last action, whatever its code or position.
  EXPECT_EQ(a.back().rfind(ScrollEvent(kVBar, ScrollCode::EndScroll, 0).substr(0, 11), 0), 0u) << a.back();
}

TYPED_TEST_P(ViewConformance, TrackBarsMoveThemselvesBeforeTheyReport) {
  using H = TypeParam;
  struct Case {
    ScrollCode code;
    int pos;
  };
  // Range 0..20 from 10: a line is 1, a page a fifth of the range.
  const Case cases[] = {{ScrollCode::LineDown, 11}, {ScrollCode::LineUp, 9}, {ScrollCode::PageDown, 14},
                        {ScrollCode::PageUp, 6},    {ScrollCode::Top, 0},   {ScrollCode::Bottom, 20}};
  Probe p;
  DialogCore& w = this->Open(p);
  w.SetRange(kTrack, {0, 20});
  for (const Case& c : cases) {
    w.SetPos(kTrack, 10);
    p.events.clear();
    H::Scroll(w, kTrack, c.code);
    EXPECT_EQ(H::Pos(w, kTrack), c.pos) << static_cast<int>(c.code);
    EXPECT_EQ(w.Pos(kTrack), c.pos) << static_cast<int>(c.code);
    // A track bar moves before it reports, so its single report already carries the new position.
    EXPECT_EQ(p.Actions(), (std::vector<std::string>{ScrollEvent(kTrack, c.code, c.pos)}));
  }
  // With an explicit page size of 7, a page down from 10 goes to 17.
  w.SetPageSize(kTrack, 7);
  w.SetPos(kTrack, 10);
  H::Scroll(w, kTrack, ScrollCode::PageDown);
  EXPECT_EQ(H::Pos(w, kTrack), 17);
  H::DragThumb(w, kTrack, 3);
  EXPECT_EQ(H::Pos(w, kTrack), 3);
  EXPECT_TRUE(p.Has(ScrollEvent(kTrack, ScrollCode::ThumbPosition, 3)));
}

TYPED_TEST_P(ViewConformance, ProgressBarsShowTheClampedPosition) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  w.SetRange(kProgress, {0, 200});
  // In 0..200, 150 is shown as it is, 300 is clamped to 200 and -4 to 0.
  for (auto [set, shown] : {std::pair{150, 150}, {300, 200}, {-4, 0}}) {
    w.SetPos(kProgress, set);
    EXPECT_EQ(H::Pos(w, kProgress), shown) << set;
    EXPECT_EQ(w.Pos(kProgress), shown) << set;
  }
  // The position is 0 after the -4 clamp, so it stays 0 in 0..100. A position of 100 is pulled in
  // to 50 when the range shrinks to 0..50.
  w.SetRange(kProgress, {0, 100});  // a smaller range pulls the position in
  EXPECT_EQ(H::Pos(w, kProgress), 0);
  w.SetPos(kProgress, 100);
  w.SetRange(kProgress, {0, 50});
  EXPECT_EQ(H::Pos(w, kProgress), 50);
  EXPECT_TRUE(p.Actions().empty());
}

TYPED_TEST_P(ViewConformance, TimersFireUntilKilledAndPostsArriveInOrder) {
  using H = TypeParam;
  Probe p;
  p.timer = [](Probe& self, int t) {
    // Timer 2 kills itself in its first firing, so it must fire exactly once.
    if (t == 2) self.view().KillTimer(2);
  };
  DialogCore& w = this->Open(p);
  w.SetTimer(1, 10);
  EXPECT_TRUE(H::TimerFires(w, 1));
  w.SetTimer(2, 10);
  EXPECT_TRUE(H::TimerFires(w, 2));
  EXPECT_FALSE(H::TimerFires(w, 2));  // killed in its own handler
  w.KillTimer(1);
  EXPECT_FALSE(H::TimerFires(w, 1));
  EXPECT_FALSE(H::TimerFires(w, 3));  // never set

  // The poster is copied into the thread, which posts three messages and is joined before anything
  // is checked. The window must deliver them later, in order, on its own side.
  std::thread worker([poster = w.GetPoster()] {
    for (int i = 0; i < 3; ++i) poster.Post(1224, 10, i);
  });
  worker.join();
  // Waits up to 2000 for the last of the three, then filters out every event other than posted
  // messages.
  H::WaitFor(w, [&] { return p.Count("message 1224 10 2") > 0; }, 2000);
  std::vector<std::string> messages;
  for (const std::string& e : p.events)
    if (e.starts_with("message")) messages.push_back(e);
  EXPECT_EQ(messages, (std::vector<std::string>{"message 1224 10 0", "message 1224 10 1", "message 1224 10 2"}));
}

// The views used to disagree here: after EndDialog one kept delivering.
TYPED_TEST_P(ViewConformance, NothingArrivesAfterEndDialog) {
  using H = TypeParam;
  Probe p;
  // Default-made here and replaced after Open. The hook captures it by reference, so when the
  // button is clicked it posts through the window's real poster.
  Poster poster;
  // The button posts, arms a timer and ends the dialog in one notification,
  // the way a worker's last report often does.
  p.command = [&](Probe& self, int id, Notify code) {
    if (id != kButton || code != Notify::Clicked) return;
    poster.Post(1224, 1, 1);
    self.view().SetTimer(5, 10);
    // Everything after this call must be refused or dropped: the timer armed right after, the
    // message posted just before, and timers 4 and 5 armed before.
    self.view().EndDialog(77);
    self.view().SetTimer(6, 10);  // too late: refused
  };
  DialogCore& w = this->Open(p);
  poster = w.GetPoster();
  w.SetTimer(4, 10);
  H::Click(w, kButton);
  ASSERT_TRUE(w.ended());
  EXPECT_EQ(w.result(), 77);
  EXPECT_FALSE(H::WindowShown(w));

  p.events.clear();
  // Posting to an ended window is refused and answers false.
  EXPECT_FALSE(poster.Post(1224, 2, 2));
  for (int t : {4, 5, 6}) EXPECT_FALSE(H::TimerFires(w, t)) << t;
  H::WaitFor(w, [] { return false; }, 30);
  H::Click(w, kCheck);
  H::Type(w, kEdit, "late");
  H::Select(w, kList, 0);
  H::Scroll(w, kTrack, ScrollCode::LineDown);
  H::StepUpDown(w, kSpin, +1);
  H::CloseBox(w);
  // The program's SetText would normally report editupdate and editchange; after EndDialog even
  // that report is dropped.
  w.SetText(kEdit, "program");  // an edit's own report is dropped as well
  EXPECT_TRUE(p.Actions().empty()) << p.Actions().front();
  EXPECT_EQ(H::Check(w, kCheck), BST_UNCHECKED);
  EXPECT_EQ(w.result(), 77);

  EXPECT_FALSE(p.destroyed);
  // Destroy still delivers OnDestroy, and the probe is no longer attached afterwards.
  w.Destroy();
  EXPECT_TRUE(p.destroyed);  // OnDestroy still comes when the window goes
  EXPECT_FALSE(p.attached());
}

TYPED_TEST_P(ViewConformance, CloseBoxAndEscapeAreCancel) {
  using H = TypeParam;
  for (bool escape : {false, true}) {
    Probe p;
    DialogCore& w = this->Open(p);
    // Escape is pressed with the focus in an edit, so the edit does not take it; the close box
    // needs no focus.
    if (escape) {
      w.SetFocus(kEdit);
      H::Key(w, Key::Escape, 0);
    } else {
      H::CloseBox(w);
    }
    // Both paths act as a click on IDCANCEL (id 2) and end the window with that id as the result.
    EXPECT_TRUE(p.Has("clicked 2")) << escape;
    EXPECT_TRUE(w.ended()) << escape;
    EXPECT_EQ(w.result(), IDCANCEL) << escape;
    EXPECT_FALSE(H::WindowShown(w)) << escape;
  }
}

TYPED_TEST_P(ViewConformance, ModalDialogsAnswerTheirResult) {
  using H = TypeParam;
  Probe ask;
  // Sets the label during start-up; the child is expected to show it once it opens.
  ask.init = [](Probe& self) {
    self.view().SetText(kAskText, "Printer name?");
    return true;
  };
  Probe p;
  int answer = 0;
  std::string name;
  p.command = [&](Probe& self, int id, Notify code) {
    if (id == kButton && code == Notify::Clicked) {
      // RunModal returns only when the child ends, so the label is read after the child has
      // closed.
      answer = self.view().RunModal("ask", ask);
      name = self.view().Text(kStatic);
    }
  };
  DialogCore& w = this->Open(p);
  // These steps are expected to play while the button's RunModal shows the child. They copy the
  // child's edit into the owner's label, so after RunModal returns the owner reads the child's
  // text as `name`.
  H::OnModal(w, [&](DialogCore& child) {
    EXPECT_TRUE(H::WindowShown(child));
    EXPECT_EQ(H::Text(child, kAskText), "Printer name?");
    H::Type(child, kAskEdit, "LM-7100");
    w.SetText(kStatic, child.Text(kAskEdit));
    H::Click(child, IDOK);
  });
  H::Click(w, kButton);
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(name, "LM-7100");
  EXPECT_TRUE(ask.Has("editchange 801"));
  // The modal dialog's controller is detached once RunModal returns, but the owner stays open.
  EXPECT_FALSE(ask.attached());
  EXPECT_FALSE(w.ended());
  // RunModal was called with "ask" while the library holds "ASK". The test expects it to open
  // anyway and modal_runs to keep the name exactly as passed.
  EXPECT_EQ(w.modal_runs(), std::vector<std::string>{"ask"});

  // Refused in OnInit, or a template the library lacks: -1, nothing shown.
  Probe refusing;
  refusing.init = [](Probe&) { return false; };
  // A refused OnInit and an unknown template both answer -1.
  EXPECT_EQ(w.RunModal("ASK", refusing), -1);
  EXPECT_EQ(w.RunModal("MISSING", refusing), -1);
  // The owner goes on working after its modal dialog closed.
  H::Click(w, kCheck);
  EXPECT_EQ(H::Check(w, kCheck), BST_CHECKED);
}

TYPED_TEST_P(ViewConformance, AHiddenWindowStaysOpenUntilItEnds) {
  using H = TypeParam;
  // A modal dialog steps aside for a dialog of its own and comes back,
  // as the property-sheet frame does for a page's own window.
  Probe inner, outer;
  int inner_answer = 0;
  outer.command = [&](Probe& self, int id, Notify code) {
    if (id != kAskHide || code != Notify::Clicked) return;
    // The outer dialog hides, runs its own modal dialog and shows itself again, all inside a
    // single notification.
    self.view().SetWindowVisible(false);
    inner_answer = self.view().RunModal("ASK", inner);
    self.view().SetWindowVisible(true);
  };
  Probe p;
  int answer = 0;
  p.command = [&](Probe& self, int id, Notify code) {
    if (id == kButton && code == Notify::Clicked) answer = self.view().RunModal("ASK", outer);
  };
  DialogCore& w = this->Open(p);
  bool outer_hidden_meanwhile = false;
  H::OnModal(w, [&](DialogCore& child) {
    H::OnModal(child, [&](DialogCore& grandchild) {
      // While the inner dialog is up, the outer one must be hidden both in the window and in the
      // core's own view of it.
      outer_hidden_meanwhile = !H::WindowShown(child) && !child.IsWindowVisible();
      EXPECT_TRUE(H::WindowShown(grandchild));
      H::Click(grandchild, IDOK);
    });
    H::Click(child, kAskHide);
    // Hiding is not ending: the outer dialog comes back and still takes typing and its OK.
    EXPECT_FALSE(child.ended());
    EXPECT_TRUE(H::WindowShown(child));
    H::Type(child, kAskEdit, "back");
    H::Click(child, IDOK);
  });
  H::Click(w, kButton);
  EXPECT_TRUE(outer_hidden_meanwhile);
  EXPECT_EQ(inner_answer, IDOK);
  EXPECT_EQ(answer, IDOK);
  EXPECT_TRUE(outer.Has("editchange 801"));

  // A top-level window hides and comes back the same way.
  w.SetWindowVisible(false);
  EXPECT_FALSE(H::WindowShown(w));
  w.SetWindowVisible(true);
  EXPECT_TRUE(H::WindowShown(w));
  EXPECT_FALSE(w.ended());
}

TYPED_TEST_P(ViewConformance, AModelessWindowLivesBesideItsOwner) {
  using H = TypeParam;
  Probe p, side;
  DialogCore& w = this->Open(p);
  DialogView* opened = w.OpenModeless("ASK", side);
  ASSERT_NE(opened, nullptr);
  auto& m = static_cast<DialogCore&>(*opened);
  // A modeless window has no parent, yet its owner lists it and both stay shown.
  EXPECT_EQ(m.Parent(), nullptr);  // a window of its own, not a child
  EXPECT_TRUE(H::WindowShown(m));
  EXPECT_TRUE(H::WindowShown(w));
  EXPECT_EQ(w.modeless().size(), 1u);

  // Both take the user's actions, in any order.
  H::Type(m, kAskEdit, "side");
  H::Click(w, kCheck);
  EXPECT_TRUE(side.Has("editchange 801"));
  EXPECT_EQ(H::Check(w, kCheck), BST_CHECKED);

  H::Click(m, IDOK);
  EXPECT_TRUE(m.ended());
  EXPECT_EQ(m.result(), IDOK);
  EXPECT_FALSE(H::WindowShown(m));
  // Ending the modeless window leaves its owner open and shown.
  EXPECT_FALSE(w.ended());  // the owner stays
  EXPECT_TRUE(H::WindowShown(w));

  Probe missing;
  // An unknown template opens nothing and answers nullptr.
  EXPECT_EQ(w.OpenModeless("MISSING", missing), nullptr);
}

// A sheet: the tab strip swaps two child dialogs; Ctrl+Tab from inside a
// page reaches the sheet's hook.
class SheetProbe : public Probe {
 public:
  // Filled in OnInit by CreateChild. The sheet's window keeps these children and destroys them
  // along with itself.
  DialogView* pages[2] = {nullptr, nullptr};
  // One controller per page. As members, they live as long as the SheetProbe that holds the pages.
  Probe page_probes[2];
  // Makes exactly one page visible: `index` is shown and the other is hidden.
  void Show(int index) {
    for (int i = 0; i < 2; ++i) pages[i]->SetWindowVisible(i == index);
  }
  SheetProbe() {
    init = [](Probe& self) {
      auto& s = static_cast<SheetProbe&>(self);
      s.pages[0] = s.view().CreateChild("PAGE1", s.page_probes[0], kTab);
      s.pages[1] = s.view().CreateChild("PAGE2", s.page_probes[1], kTab);
      // If either page fails to open, start-up is refused.
      if (!s.pages[0] || !s.pages[1]) return false;
      s.Show(0);
      return true;
    };
    command = [](Probe& self, int id, Notify code) {
      // A user's tab change shows the page at the tab's new selection.
      if (id == kTab && code == Notify::SelChange) static_cast<SheetProbe&>(self).Show(self.view().CurSel(kTab));
    };
    key = [](Probe& self, Key k, int modifiers) {
      // Only Ctrl+Tab is taken; every other key answers false, and the window then acts on it.
      if (k != Key::Tab || !(modifiers & kCtrl)) return false;
      // With two pages, (0 + 1) % 2 is 1 and (1 + 1) % 2 is 0, so Shift makes no difference.
      const int next = (self.view().CurSel(kTab) + 1) % 2;  // two pages: either way is the other
      self.view().SetCurSel(kTab, next);
      static_cast<SheetProbe&>(self).Show(next);
      return true;
    };
  }
};

TYPED_TEST_P(ViewConformance, ATabStripHostsChildDialogs) {
  using H = TypeParam;
  SheetProbe sheet;
  DialogCore& w = this->Open(sheet, Sheet());
  ASSERT_EQ(w.children().size(), 2u);
  auto& page1 = static_cast<DialogCore&>(*sheet.pages[0]);
  auto& page2 = static_cast<DialogCore&>(*sheet.pages[1]);
  EXPECT_EQ(page1.Parent(), &w);
  // Holder finds the visible page that holds a control. Controls on the hidden page give nullptr.
  EXPECT_EQ(w.Holder(kPageEdit1), &page1);
  EXPECT_EQ(w.Holder(kPageEdit2), nullptr);  // the hidden page's controls are out of reach
  EXPECT_TRUE(H::WindowShown(page1));
  EXPECT_FALSE(H::WindowShown(page2));

  H::Click(page1, kPageCheck1);
  EXPECT_EQ(H::Check(page1, kPageCheck1), BST_CHECKED);
  EXPECT_TRUE(sheet.page_probes[0].Has("clicked 902"));
  // A click inside a page reaches only the page's probe, not the sheet's.
  EXPECT_FALSE(sheet.Has("clicked 902"));  // a page's commands are its own

  H::Select(w, kTab, 1);
  EXPECT_TRUE(sheet.Has("selchange 160"));
  EXPECT_EQ(H::CurSel(w, kTab), 1);
  EXPECT_FALSE(H::WindowShown(page1));
  EXPECT_TRUE(H::WindowShown(page2));
  ASSERT_EQ(w.Holder(kPageEdit2), &page2);
  // Types through the page that Holder found, which must now be page2.
  H::Type(*w.Holder(kPageEdit2), kPageEdit2, "two");
  EXPECT_EQ(H::Text(page2, kPageEdit2), "two");

  // What a dump lists: the window and the page on show.
  std::string dumped;
  for (const std::string& line : w.Dump()) dumped += line + "\n";
  // The dump lists the shown page's controls: 911 on page2 is there, and 901 on the hidden page1
  // is not. The search expects compact JSON with no space after the colon.
  EXPECT_NE(dumped.find("\"id\":911"), std::string::npos);
  EXPECT_EQ(dumped.find("\"id\":901"), std::string::npos);

  // Closing the sheet takes its pages with it.
  H::CloseBox(w);
  EXPECT_TRUE(w.ended());
  w.Destroy();
  // Destroying the sheet destroys both pages, including the hidden one.
  EXPECT_TRUE(sheet.page_probes[0].destroyed);
  EXPECT_TRUE(sheet.page_probes[1].destroyed);
}

TYPED_TEST_P(ViewConformance, KeysTravelFromAPageToItsSheetBeforeTheWindowActs) {
  using H = TypeParam;
  struct Case {
    Key key;
    int modifiers;
  };
  const Case cases[] = {{Key::Tab, 0},    {Key::Tab, kShift}, {Key::Tab, kCtrl}, {Key::Enter, 0},
                        {Key::Escape, 0}, {Key::F1, 0},       {Key::PageDown, 0}};
  for (const Case& c : cases) {
    const std::string name = "key " + KeyName(c.key, c.modifiers);
    SheetProbe sheet;
    // Replaces the Ctrl+Tab hook with one that takes every key, so no key may reach the window's
    // own handling.
    sheet.key = [](Probe&, Key, int) { return true; };  // the sheet takes every key
    DialogCore& w = this->Open(sheet, Sheet());
    auto& page1 = static_cast<DialogCore&>(*sheet.pages[0]);
    page1.SetFocus(kPageEdit1);
    sheet.page_probes[0].events.clear();
    H::Key(page1, c.key, c.modifiers);
    // The page's controller hears the key first and its sheet second, each exactly once.
    EXPECT_EQ(sheet.page_probes[0].Actions(), std::vector<std::string>{name}) << name;  // the page first
    EXPECT_EQ(sheet.Actions(), std::vector<std::string>{name}) << name;               // then its sheet
    EXPECT_FALSE(w.ended()) << name;
    // Because the sheet took the key, Escape and Enter end nothing and Tab moves no focus.
    EXPECT_EQ(page1.Focus(), kPageEdit1) << name;  // taken by the hook: nothing else happened
  }

  // Ctrl+Tab in a page turns the sheet's page.
  SheetProbe sheet;
  DialogCore& w = this->Open(sheet, Sheet());
  auto& page1 = static_cast<DialogCore&>(*sheet.pages[0]);
  page1.SetFocus(kPageEdit1);
  // Back to SheetProbe's own hook: Ctrl+Tab from inside page1 turns the sheet to page 2.
  H::Key(page1, Key::Tab, kCtrl);
  EXPECT_EQ(H::CurSel(w, kTab), 1);
  EXPECT_FALSE(H::WindowShown(page1));
  EXPECT_TRUE(H::WindowShown(static_cast<DialogCore&>(*sheet.pages[1])));
}

TYPED_TEST_P(ViewConformance, EnterAndEscapeInAPageAreTheSheetsDefaultButtonAndCancel) {
  using H = TypeParam;
  const res::DialogTemplate with_buttons = TemplateBuilder("SHEET", 340, 300)
                                               .Add(kTab, ControlKind::Tab, 0, {}, {"One", "Two"}, 26, 300)
                                               .Add(kButton, ControlKind::Button, 0, "Go")
                                               .Add(IDOK, ControlKind::DefButton, 0, "OK")
                                               .Add(IDCANCEL, ControlKind::Button, 0, "Cancel")
                                               .Build();
  // SheetProbe's hook passes Enter and Escape on, so pressing them inside a page acts on the
  // sheet's buttons.
  for (auto [key, pressed] : {std::pair{Key::Enter, IDOK}, std::pair{Key::Escape, IDCANCEL}}) {
    SheetProbe sheet;
    DialogCore& w = this->Open(sheet, with_buttons);
    // The sheet's focus was on kButton before the page took the focus. Enter must still press the
    // sheet's default OK, not kButton.
    w.SetFocus(kButton);  // the sheet's focus before the page took it does not count
    auto& page1 = static_cast<DialogCore&>(*sheet.pages[0]);
    page1.SetFocus(kPageEdit1);
    sheet.page_probes[0].events.clear();
    H::Key(page1, key, 0);
    EXPECT_TRUE(sheet.Has("clicked " + std::to_string(pressed))) << KeyName(key, 0);
    EXPECT_FALSE(sheet.Has("clicked " + std::to_string(kButton))) << KeyName(key, 0);
    EXPECT_TRUE(w.ended()) << KeyName(key, 0);
    EXPECT_EQ(w.result(), pressed) << KeyName(key, 0);
  }
}

TYPED_TEST_P(ViewConformance, TabMovesTheFocusInTemplateOrderAndTheWindowHandlesItsKeys) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  // kDrawn is disabled and kPicButton hidden, so Tab from kButton skips both and lands on kCheck.
  w.Enable(kDrawn, false);  // skipped, as are hidden controls and labels
  w.Show(kPicButton, false);
  w.SetFocus(kButton);
  H::Key(w, Key::Tab, 0);
  EXPECT_EQ(H::Focused(w), kCheck);
  EXPECT_EQ(w.Focus(), kCheck);
  H::Key(w, Key::Tab, kShift);
  EXPECT_EQ(H::Focused(w), kButton);
  // kButton is the first stop, so Shift+Tab wraps round to IDCANCEL, the last control in the
  // template.
  H::Key(w, Key::Tab, kShift);  // from the first stop round to the last
  EXPECT_EQ(H::Focused(w), IDCANCEL);
  EXPECT_TRUE(p.Has("killfocus 110"));
  EXPECT_TRUE(p.Has("setfocus 2"));

  p.events.clear();
  // F1 is offered to the controller first and then asks for help on the focused control, IDCANCEL
  // (id 2).
  H::Key(w, Key::F1, 0);
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"key F1", "help 2"}));

  // Enter presses the focused push button, else the default one.
  p.events.clear();
  w.SetFocus(kButton);
  // With the focus on a push button, Enter clicks that button and the window stays open.
  H::Key(w, Key::Enter, 0);
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"key Enter", "clicked 110"}));
  p.events.clear();
  w.SetFocus(kEdit);
  // With the focus on an edit, Enter clicks the default button, IDOK (id 1), which ends the
  // window.
  H::Key(w, Key::Enter, 0);
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"key Enter", "clicked 1"}));
  EXPECT_TRUE(w.ended());
  EXPECT_EQ(w.result(), IDOK);
}

TYPED_TEST_P(ViewConformance, MnemonicsClickButtonsAndLeadLabelsToTheirFields) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p, TemplateBuilder("MARKS", 300, 260)
                                    .Add(200, ControlKind::Static, 0, "&Name:")
                                    .Add(201, ControlKind::Edit)
                                    .Add(202, ControlKind::CheckBox, 0, "&Keep")
                                    .Add(203, ControlKind::Button, 0, "&Go")
                                    .Add(204, ControlKind::Button, res::kDisabled, "&Off")
                                    .Add(205, ControlKind::GroupBox, 0, "&Size")
                                    .Add(206, ControlKind::Edit)
                                    .Add(207, ControlKind::Button, 0, "&Save as")
                                    .Add(208, ControlKind::Static, 0, "Fish && &chips")
                                    .Build());
  w.SetFocus(203);
  p.events.clear();
  // A label's mark moves the focus to the next control that can take it (201) and clicks nothing.
  H::Mnemonic(w, "n");  // a label: the focus to its field, nothing clicked
  EXPECT_EQ(H::Focused(w), 201);
  EXPECT_EQ(p.Actions(), std::vector<std::string>{});
  H::Mnemonic(w, "k");
  EXPECT_EQ(p.Actions(), std::vector<std::string>{"clicked 202"});
  EXPECT_EQ(H::Check(w, 202), BST_CHECKED);
  p.events.clear();
  H::Mnemonic(w, "g");
  EXPECT_EQ(p.Actions(), std::vector<std::string>{"clicked 203"});
  p.events.clear();
  // "o" belongs to a disabled button. In "Fish && &chips" the doubled ampersand is a literal one,
  // so the mark is "c", and that label has nothing after it that takes the focus.
  H::Mnemonic(w, "o");  // disabled: nobody answers
  H::Mnemonic(w, "c");  // a label before nothing that takes the focus
  EXPECT_EQ(p.Actions(), std::vector<std::string>{});
  EXPECT_EQ(H::Focused(w), 203);
  // Alike marks take turns with the focus and click nothing.
  H::Mnemonic(w, "s");
  EXPECT_EQ(H::Focused(w), 206);
  H::Mnemonic(w, "s");
  EXPECT_EQ(H::Focused(w), 207);
  H::Mnemonic(w, "s");
  EXPECT_EQ(H::Focused(w), 206);
  EXPECT_EQ(p.Actions(), std::vector<std::string>{});

  // A script presses them as "key Alt+K"; a key nobody answers stops it there.
  std::ostringstream out;
  ScriptRunner runner(*ParseScript("key Alt+G\nkey Alt+o\nkey Alt+K\n"), out);
  const Status played = runner.Run(w);
  ASSERT_FALSE(played.ok());
  EXPECT_NE(played.error().message.find("line 2"), std::string::npos) << played.error().message;
  EXPECT_NE(played.error().message.find("Alt+o"), std::string::npos) << played.error().message;
  EXPECT_EQ(p.Actions(), std::vector<std::string>{"clicked 203"});
}

TYPED_TEST_P(ViewConformance, OwnerDrawnControlsShowTheirDrawing) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  for (int id : {kPicture, kDrawn}) {
    // Before any drawing, the control must not already show red, or the next check would prove
    // nothing.
    EXPECT_NE(H::Painted(w, id), std::optional<std::uint32_t>(kRed)) << id;
    w.SetDrawing(id, {DrawFill{{}, kRed}});
    EXPECT_EQ(H::Painted(w, id), std::optional<std::uint32_t>(kRed)) << id;
    // With a blue fill and a yellow frame, the control is expected to show the fill's colour.
    w.SetDrawing(id, {DrawFill{{}, kBlue}, DrawFrame{{}, kYellow, 1}});
    EXPECT_EQ(H::Painted(w, id), std::optional<std::uint32_t>(kBlue)) << id;
    // An empty drawing gives the control back its own look, so blue must be gone.
    w.SetDrawing(id, {});  // its own look again
    EXPECT_NE(H::Painted(w, id), std::optional<std::uint32_t>(kBlue)) << id;
  }
  // A drawn button is still a button.
  w.SetDrawing(kDrawn, {DrawFill{{}, kRed}});
  // Once it has a drawing, the button still reports its click.
  H::Click(w, kDrawn);
  EXPECT_EQ(p.Actions(), std::vector<std::string>{"clicked 111"});
}

TYPED_TEST_P(ViewConformance, PictureButtonsShowTheStateTheMouseLeavesThemIn) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  w.SetButtonPictures(kPicButton, Picture::FromBytes(1, SolidBmp(kRed)), Picture::FromBytes(2, SolidBmp(kGreen)),
                      Picture::FromBytes(3, SolidBmp(kBlue)), std::nullopt);
  EXPECT_EQ(H::Face(w, kPicButton), ButtonState::Normal);
  H::Hover(w, kPicButton);
  EXPECT_EQ(H::Face(w, kPicButton), ButtonState::Hot);
  // Pressing shows the pressed face but clicks nothing yet.
  H::Press(w, kPicButton);
  EXPECT_EQ(H::Face(w, kPicButton), ButtonState::Pressed);
  EXPECT_FALSE(p.Has("clicked 112"));
  // The release over the button is the click, and the face goes back to Hot because the mouse is
  // still over it.
  H::Release(w, kPicButton);  // the release is the click, which gives it the focus
  EXPECT_EQ(H::Face(w, kPicButton), ButtonState::Hot);
  EXPECT_EQ(p.Count("clicked 112"), 1);
  H::Hover(w, kPicButton);
  // Only leaving brings back the normal face, and the core's PictureButtonState must agree with
  // the window.
  H::Leave(w, kPicButton);
  EXPECT_EQ(H::Face(w, kPicButton), ButtonState::Normal);
  EXPECT_EQ(w.PictureButtonState(kPicButton), ButtonState::Normal);
}

TYPED_TEST_P(ViewConformance, ARightClickPopsUpAMenuWhoseCommandArrives) {
  using H = TypeParam;
  Probe p;
  int chosen = -1;
  p.context_menu = [&](Probe& self, int, int x, int y) {
    // Reads the POPMENU that Library() always holds and pops up its first entry at the point the
    // view reported.
    const std::optional<res::MenuTemplate> menu = self.view().library()->Menu("POPMENU");
    chosen = self.view().prompts().PopupMenu(menu->items.front(), x, y);
  };
  DialogCore& w = this->Open(p);
  // The answer is queued before the right-click. The headless prompts hand it to the next
  // PopupMenu.
  this->prompts.AnswerMenu(kMenuPaste);
  H::RightClick(w, kList);
  const Rect at = w.ControlRect(kList);
  // The right-click is reported first as a help request for the list, then as a context menu at 3
  // and 4 units inside the list's top-left corner.
  EXPECT_EQ(p.Actions(), (std::vector<std::string>{"helpmenu 143", "contextmenu 143 " + std::to_string(at.x + 3) +
                                                                        " " + std::to_string(at.y + 4)}));
  EXPECT_EQ(chosen, kMenuPaste);
  ASSERT_EQ(this->prompts.asked().size(), 1u);
  EXPECT_EQ(this->prompts.asked()[0].kind, "menu");
  EXPECT_EQ(this->prompts.asked()[0].text, "Context");

  // With no answer queued, the popup is dismissed and PopupMenu answers 0.
  H::RightClick(w, kButton);  // nobody answers: dismissed
  EXPECT_EQ(chosen, 0);
}

TYPED_TEST_P(ViewConformance, DumpListsEveryControlAndFindsClippedText) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  w.AddItem(kDrop, "one");
  w.SetCurSel(kDrop, 0);
  w.Show(kRadioD, false);
  std::map<int, nlohmann::json> dumped;
  // Each dump line must parse as one JSON object carrying the eight keys listed below.
  for (const std::string& line : w.Dump()) {
    const nlohmann::json j = nlohmann::json::parse(line);
    for (const char* key : {"id", "kind", "text", "check", "selection", "enabled", "visible", "clipped"})
      EXPECT_TRUE(j.contains(key)) << key << " in " << line;
    dumped[j["id"].get<int>()] = j;
  }
  // One line per control of EveryControl, each with a distinct id.
  EXPECT_EQ(dumped.size(), EveryControl().controls.size());
  EXPECT_EQ(dumped[kDrop]["items"], nlohmann::json({"one"}));
  EXPECT_EQ(dumped[kDrop]["selection"], 0);
  EXPECT_EQ(dumped[kDrop]["kind"], "dropdownlist");
  EXPECT_EQ(dumped[kRadioD]["visible"], false);
  // The track bar was never given a range, so the dump shows 0..100.
  EXPECT_EQ(dumped[kTrack]["range"], nlohmann::json({0, 100}));

  // Measured in the window's own font: the narrow label is cut, the rest fit.
  EXPECT_TRUE(w.Clipped(kNarrow));
  EXPECT_EQ(dumped[kNarrow]["clipped"], true);
  for (const auto& [id, j] : dumped) {
    if (id == kNarrow) continue;
    EXPECT_EQ(j["clipped"], false) << j.dump();
  }
  // A one-letter text fits, so the label is no longer clipped.
  w.SetText(kNarrow, "A");
  EXPECT_FALSE(w.Clipped(kNarrow));
  EXPECT_EQ(H::Text(w, kNarrow), "A");
}

TYPED_TEST_P(ViewConformance, AScriptDrivesTheWindowAndTheModalDialogItOpens) {
  using H = TypeParam;
  Probe ask, p;
  std::string name;
  p.init = [](Probe& self) {
    // Sorted, the list is "alpha", "beta", so the script's "beta" is index 1, which the dump is
    // later expected to show.
    for (const char* item : {"beta", "alpha"}) self.view().AddItem(kDrop, item);
    return true;
  };
  p.command = [&](Probe& self, int id, Notify code) {
    // RunModal returns only after the script's "click 1" has ended ASK. By then ask must be
    // detached, and only then is name set.
    if (id == kButton && code == Notify::Clicked && self.view().RunModal("ASK", ask) == IDOK)
      name = ask.attached() ? "" : "answered";
  };
  const std::filesystem::path shots =
      std::filesystem::temp_directory_path() / ("klm71_conformance_" + std::to_string(::getpid()));
  std::filesystem::remove_all(shots);
  std::filesystem::create_directories(shots);
  // The script clicks 110, which opens ASK. The next two lines act on that dialog until its OK
  // closes it; the dump and the last OK then act on the main window again.
  std::string script =
      "# the main window, then the dialog its button opens\n"
      "check 120 1\n"
      "select 142 \"beta\"\n"
      "type 140 \"Bar label\"\n"
      "click 110\n"
      "type 801 LM-7100\n"
      "click 1\n"
      "dump\n";
  // A screenshot is asked for only from views that can draw.
  if (H::kDraws) script += "screenshot " + (shots / "window.png").string() + "\n";
  script += "click 1\n";
  auto actions = ParseScript(script);
  ASSERT_TRUE(actions.ok()) << actions.error().message;

  std::ostringstream out;
  ScriptRunner runner(std::move(*actions), out);
  DialogCore& w = this->Open(p);
  ASSERT_TRUE(runner.Run(w).ok()) << runner.status().error().message << "\n" << out.str();
  EXPECT_EQ(name, "answered");
  EXPECT_TRUE(ask.Has("editchange 801"));
  EXPECT_EQ(H::Check(w, kCheck), BST_CHECKED);
  EXPECT_EQ(H::Text(w, kDrop), "beta");
  EXPECT_EQ(H::Text(w, kEdit), "Bar label");
  EXPECT_TRUE(w.ended());
  const std::string text = out.str();
  std::map<int, nlohmann::json> dumped;
  std::istringstream lines(text);
  // Only lines starting with "{" are dump JSON; other output such as "result 1" is skipped.
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("{")) dumped[nlohmann::json::parse(line)["id"].get<int>()] = nlohmann::json::parse(line);
  EXPECT_EQ(dumped[kCheck]["check"], 1) << text;
  EXPECT_EQ(dumped[kEdit]["text"], "Bar label") << text;
  EXPECT_EQ(dumped[kDrop]["selection"], 1) << text;
  // The output must report the main window's end with result 1, the id of OK.
  EXPECT_NE(text.find("result 1\n"), std::string::npos) << text;
  if (H::kDraws) {
    ASSERT_TRUE(std::filesystem::exists(shots / "window.png")) << text;
    EXPECT_GT(std::filesystem::file_size(shots / "window.png"), 0u);
  }
  std::filesystem::remove_all(shots);

  // A failure names its line and stops the run there.
  Probe q;
  DialogCore& again = this->Open(q);
  ScriptRunner failing(*ParseScript("click 120\nclick 4242\nclick 121\n"), out);
  const Status failed = failing.Run(again);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("line 2"), std::string::npos) << failed.error().message;
  EXPECT_EQ(H::Check(again, kCheck), BST_CHECKED);
  EXPECT_EQ(H::Check(again, kTri), BST_UNCHECKED);
}

TYPED_TEST_P(ViewConformance, StaticsShowTheColourAndAlignmentTheyAreGiven) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  w.SetTextColour(kStatic, kBlue);
  EXPECT_EQ(H::TextColour(w, kStatic), std::optional<std::uint32_t>(kBlue));
  w.SetTextColour(kStatic, kRed);
  EXPECT_EQ(H::TextColour(w, kStatic), std::optional<std::uint32_t>(kRed));
  // Each alignment is shown as set, ending with 0, which carries no alignment flag.
  for (std::uint32_t align : {res::kRight, res::kCentre, 0u}) {
    w.SetAlignment(kStatic, align);
    EXPECT_EQ(H::Alignment(w, kStatic), align);
  }
  // Hidden, shown and moved by the program (a dialog that drops a line and
  // moves the lines below up into its place): where the program says.
  w.Show(kStatic, false);
  EXPECT_FALSE(H::Visible(w, kStatic));
  w.Show(kStatic, true);
  EXPECT_TRUE(H::Visible(w, kStatic));
  const Rect was = w.ControlRect(kStatic);
  // Moved 7 right and 30 down, and made 10 wider. The window and the core must both report exactly
  // this rectangle.
  const Rect moved{was.x + 7, was.y + 30, was.w + 10, was.h};
  w.MoveControl(kStatic, moved);
  EXPECT_EQ(H::Place(w, kStatic), moved);
  EXPECT_EQ(w.ControlRect(kStatic), moved);
  // Walking the window's controls finds each once, in template order.
  const std::vector<int> ids = w.ControlIds();
  // ControlIds lists each control once, in template order, so kStatic comes before kEdit.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), kEdit), 1);
  EXPECT_LT(std::find(ids.begin(), ids.end(), kStatic) - ids.begin(),
            std::find(ids.begin(), ids.end(), kEdit) - ids.begin());
}

TYPED_TEST_P(ViewConformance, AScriptActsOnAWindowOpenedBesideTheOneItRuns) {
  using H = TypeParam;
  Probe beside, p;
  p.command = [&](Probe& self, int id, Notify code) {
    if (id == kButton && code == Notify::Clicked) {
      // The button opens ASK beside the main window, from Library(), rather than as a modal
      // dialog.
      EXPECT_NE(self.view().OpenModelessFrom(Library(), "ASK", beside), nullptr);
    }
  };
  std::ostringstream out;
  // The script types into the window it opened (801), closes that window with its OK, then checks
  // 120 and ends the main window.
  ScriptRunner runner(*ParseScript("click 110\ntype 801 beside\nclick 1\ncheck 120 1\nclick 1\n"), out);
  DialogCore& w = this->Open(p);
  ASSERT_TRUE(runner.Run(w).ok()) << runner.status().error().message << "\n" << out.str();
  EXPECT_TRUE(beside.Has("editchange 801"));
  // After the window beside it closes, the main window is the active one again.
  EXPECT_EQ(&w.Active(), &w) << "its OK closed the window beside";
  EXPECT_EQ(H::Check(w, kCheck), BST_CHECKED);
  EXPECT_TRUE(w.ended());
}

TYPED_TEST_P(ViewConformance, ButtonsShowTheImageAndTooltipTheyAreGiven) {
  using H = TypeParam;
  Probe p;
  DialogCore& w = this->Open(p);
  EXPECT_FALSE(H::HasImage(w, kRadioA));
  EXPECT_EQ(H::ToolTip(w, kRadioA), "");
  // The picture and tooltip are set on a radio button. Taking the image away again with an empty
  // Picture must leave its check alone.
  w.SetButtonImage(kRadioA, Picture::FromBytes(1, SolidBmp(kRed, 16, 12)), kMagenta);
  w.SetToolTip(kRadioA, "Labels on rolls");
  EXPECT_TRUE(H::HasImage(w, kRadioA));
  EXPECT_EQ(H::ToolTip(w, kRadioA), "Labels on rolls");
  w.SetButtonImage(kRadioA, Picture{}, std::nullopt);
  EXPECT_FALSE(H::HasImage(w, kRadioA));
  EXPECT_EQ(H::Check(w, kRadioA), BST_UNCHECKED) << "an image changes nothing else";
}

// Every TYPED_TEST_P above must be listed here; gtest reports a name that is listed but not
// defined, or defined but not listed.
REGISTER_TYPED_TEST_SUITE_P(ViewConformance, AListScrollsSidewaysOnlyWhenItsLinesAreWiderThanIt, CheckBoxesToggleAndRadioButtonsKeepToTheirGroup,
                            StaticsShowTheColourAndAlignmentTheyAreGiven,
                            AScriptActsOnAWindowOpenedBesideTheOneItRuns,
                            ProgramChangesAreSilentExceptAnEditsText,
                            TypingReportsUpdateThenChangeWithinTheTextLimit, EchoLoopsEndAtTheDepthGuard,
                            SortedListsKeepTheSelectionWhileTheUserChangesIt,
                            CombosShowTheChosenItemAndReportTheirList,
                            UpDownStepsWithinItsRangeAndReportsWhereItStopped,
                            ScrollBarsStayWhereTheControllerPutsThem, TrackBarsMoveThemselvesBeforeTheyReport,
                            ProgressBarsShowTheClampedPosition, TimersFireUntilKilledAndPostsArriveInOrder,
                            NothingArrivesAfterEndDialog, CloseBoxAndEscapeAreCancel, ModalDialogsAnswerTheirResult,
                            AHiddenWindowStaysOpenUntilItEnds, AModelessWindowLivesBesideItsOwner,
                            ATabStripHostsChildDialogs, KeysTravelFromAPageToItsSheetBeforeTheWindowActs,
                            TabMovesTheFocusInTemplateOrderAndTheWindowHandlesItsKeys,
                            MnemonicsClickButtonsAndLeadLabelsToTheirFields,
                            EnterAndEscapeInAPageAreTheSheetsDefaultButtonAndCancel,
                            OwnerDrawnControlsShowTheirDrawing, PictureButtonsShowTheStateTheMouseLeavesThemIn,
                            ARightClickPopsUpAMenuWhoseCommandArrives, DumpListsEveryControlAndFindsClippedText,
                            AScriptDrivesTheWindowAndTheModalDialogItOpens,
                            ButtonsShowTheImageAndTooltipTheyAreGiven);

}  // namespace klm::ui::testing
