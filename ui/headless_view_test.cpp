/*
 * These tests drive a sample controller through HeadlessView as a user would: typing, clicking,
 * firing timers and moving focus. They then check the controller's fields and the view's state.
 * SampleController mirrors a property sheet: its edit handler validates and reverts text, its
 * timer and kill-focus handlers clamp the value, and a worker thread posts progress that ends the
 * dialog. Other tests cover posting after close, modal children loaded from a serialized library,
 * the picture button state machine and filter string parsing.
 */
#include "ui/headless_view.h"

#include <gtest/gtest.h>

#include <thread>

namespace klm::ui {
namespace {

using res::ControlKind;

constexpr int kEdit = 1062, kSpin = 1054, kBar = 430, kTrack = 1039, kProgress = 1025, kRadioA = 1052,
              kRadioB = 1053, kCheck = 1065, kList = 1019, kApply = 3, kStart = 1016;
constexpr std::uint32_t kProgressMessage = 1224;

// Every control shares one rect. kApply starts disabled, the radio group starts at kRadioA, and
// the list is sorted.
res::DialogTemplate Template() {
  res::DialogTemplate d;
  d.name = "TEST";
  d.title = "Test";
  d.width = 300;
  d.height = 200;
  auto add = [&](int id, ControlKind kind, std::uint32_t flags = 0) {
    d.controls.push_back({id, kind, flags, {0, 0, 10, 10}, 0, "", {}});
  };
  add(kEdit, ControlKind::Edit);
  add(kSpin, ControlKind::UpDown);
  add(kBar, ControlKind::HScrollBar);
  add(kTrack, ControlKind::TrackBar);
  add(kProgress, ControlKind::ProgressBar);
  add(kRadioA, ControlKind::RadioButton, res::kGroup);
  add(kRadioB, ControlKind::RadioButton);
  add(kCheck, ControlKind::CheckBox);
  add(kList, ControlKind::DropDownList, res::kSort);
  add(kApply, ControlKind::Button, res::kDisabled);
  add(kStart, ControlKind::Button);
  add(IDOK, ControlKind::DefButton);
  add(IDCANCEL, ControlKind::Button);
  return d;
}

// A dialog in the style of the package's sheets: a clamped number edit with
// an up-down, a scroll bar it moves itself, a pending-edit timer and a worker
// that reports progress by posting messages.
class SampleController : public DialogController {
 public:
  bool OnInit() override {
    // The SetText below reaches OnEditChanged, so after Start value is 5 and edit_changes is 1.
    view().SetRange(kSpin, {0, 1});
    view().SetRange(kBar, {0, 50});
    view().SetRange(kTrack, {-20, 20});
    view().SetText(kEdit, "5");
    view().AddItem(kList, "9600");
    view().AddItem(kList, "115200");
    view().SetCurSel(kList, 0);
    return true;
  }
  void OnCommand(int id, Notify code) override {
    DialogController::OnCommand(id, code);
    // Apply is on exactly when value differs from 5, recomputed after each command.
    view().Enable(kApply, value != 5);  // after every command, like an Apply button
  }
  void OnEditChanged(int id) override {
    if (id != kEdit) return;
    ++edit_changes;
    const std::string text = view().Text(kEdit);
    // Rejects empty text, non-digits and more than two digits. The restore calls OnEditChanged
    // again with last_text, which passes, so typing "1x" after "12" leaves "12".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 2) {
      view().SetText(kEdit, last_text);  // restores through the same notification
      return;
    }
    last_text = text;
    value = std::stoi(text);
    // Only user edits arm the 1500 ms commit timer; Clamp's own echo does not.
    if (!committing) view().SetTimer(1, 1500);
  }
  void OnKillFocus(int id) override {
    if (id != kEdit) return;
    view().KillTimer(1);
    Clamp();
  }
  void OnTimer(int timer) override {
    view().KillTimer(timer);
    Clamp();
  }
  bool OnUpDown(int id, int delta) override {
    if (id != kSpin) return false;
    value = std::clamp(value + delta, 1, 99);
    view().SetText(kEdit, std::to_string(value));
    return true;  // the text is the state; the arrow's own position stays
  }
  void OnScroll(int id, ScrollCode code, int pos) override {
    // Every scroll is recorded, but only kBar moves itself: LineDown adds 1, ThumbTrack jumps to
    // pos, and any other code rewrites the current position unchanged.
    scrolls.emplace_back(id, code, pos);
    if (id != kBar) return;
    int v = view().Pos(kBar);
    if (code == ScrollCode::LineDown) ++v;
    if (code == ScrollCode::ThumbTrack) v = pos;
    view().SetPos(kBar, v);
  }
  void OnClick(int id) override {
    if (id == kStart) {
      // The worker sends through a copy of the poster: progress 10, 50 and 100 with wparam 10,
      // then wparam 100. OnMessage joins it and ends the dialog with 1.
      worker = std::thread([poster = view().GetPoster()] {
        for (int p : {10, 50, 100}) poster.Post(kProgressMessage, 10, p);
        poster.Post(kProgressMessage, 100, 0);
      });
      return;
    }
    // Only an IDYES answer lets OK through. An unscripted yes/no box answers IDNO, so the dialog
    // stays open.
    if (id == IDOK && view().prompts().MessageBox("Save?", "", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    DialogController::OnClick(id);
  }
  void OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override {
    if (message != kProgressMessage) return;
    if (wparam == 10) view().SetPos(kProgress, static_cast<int>(lparam));
    if (wparam == 100) {
      worker.join();
      view().EndDialog(1);
    }
  }
  void OnDestroy() override {
    // A std::thread still joinable when destroyed calls std::terminate, so the worker is joined
    // here if OnMessage has not joined it.
    if (worker.joinable()) worker.join();
  }
  void Clamp() {
    // An edit left at "0" becomes 1; "150" cannot be reached because more than two digits are
    // refused.
    value = std::clamp(value, 1, 99);
    committing = true;  // the text set here echoes through OnEditChanged
    if (view().Text(kEdit) != std::to_string(value)) view().SetText(kEdit, std::to_string(value));
    committing = false;
  }

  int value = 0;
  bool committing = false;
  int edit_changes = 0;
  std::string last_text = "5";
  std::vector<std::tuple<int, ScrollCode, int>> scrolls;
  std::thread worker;
};

// prompts, shell and c are declared before view, so they are built before it and destroyed after
// it. The view holds references to all three.
class HeadlessViewTest : public ::testing::Test {
 protected:
  HeadlessViewTest() : view(Template(), nullptr, prompts, shell) { EXPECT_TRUE(view.Start(c)); }
  HeadlessPrompts prompts;
  RecordingShell shell;
  SampleController c;
  HeadlessView view;
};

TEST_F(HeadlessViewTest, TextSetByTheProgramPassesThroughTheEditHandlers) {
  EXPECT_EQ(c.value, 5);  // OnInit's SetText reached OnEditChanged
  EXPECT_EQ(c.edit_changes, 1);
  view.Type(kEdit, "12");
  EXPECT_EQ(c.value, 12);
  EXPECT_TRUE(view.IsEnabled(kApply));
  view.Type(kEdit, "1x");  // refused: the old text comes back through the handler
  EXPECT_EQ(view.Text(kEdit), "12");
  EXPECT_EQ(c.value, 12);
  view.Type(kEdit, "5");
  EXPECT_FALSE(view.IsEnabled(kApply));  // changed back: Apply off again
}

TEST_F(HeadlessViewTest, PendingEditCommitsOnTimerOrLostFocus) {
  // Typing "0" arms timer 1 at 1500 ms. Firing it clamps the text to "1" and kills the timer, so a
  // second FireTimer returns false.
  view.Type(kEdit, "0");
  EXPECT_EQ(view.TimerPeriod(1), 1500);
  EXPECT_TRUE(view.FireTimer(1));
  EXPECT_EQ(view.Text(kEdit), "1");
  EXPECT_TRUE(view.timers().empty());
  EXPECT_FALSE(view.FireTimer(1));  // a killed timer does not fire

  view.Type(kEdit, "0");
  // Moving focus sends OnKillFocus, which kills the pending timer and clamps at once.
  view.MoveFocus(kList);  // leaving the edit clamps it at once
  EXPECT_EQ(view.Text(kEdit), "1");
  EXPECT_TRUE(view.timers().empty());
}

TEST_F(HeadlessViewTest, ButtonsFollowThePlatformRules) {
  // kRadioA opens the group with kRadioB, so checking B clears A.
  view.Click(kRadioA);
  view.Click(kRadioB);
  EXPECT_EQ(view.Check(kRadioA), BST_UNCHECKED);
  EXPECT_EQ(view.Check(kRadioB), BST_CHECKED);
  view.Click(kCheck);
  EXPECT_EQ(view.Check(kCheck), BST_CHECKED);
  view.Click(kCheck);
  EXPECT_EQ(view.Check(kCheck), BST_UNCHECKED);
  view.Enable(kCheck, false);
  EXPECT_FALSE(view.Click(kCheck));  // disabled controls take no clicks
  EXPECT_EQ(view.Check(kCheck), BST_UNCHECKED);

  view.Type(kEdit, "7");
  // The queued IDNO answers the Save? box, so the OK click does not end the dialog and exactly one
  // prompt is logged.
  prompts.AnswerMessage(IDNO);
  view.Click(IDOK);
  EXPECT_FALSE(view.ended());
  ASSERT_EQ(prompts.asked().size(), 1u);
  EXPECT_EQ(prompts.asked()[0].style, MB_YESNO | MB_ICONQUESTION);
  view.CloseBox();  // the close box is IDCANCEL
  EXPECT_TRUE(view.ended());
  EXPECT_EQ(view.result(), IDCANCEL);
}

// The poster outlives its view. Post returns false once the dialog is gone, and a default-made
// poster never delivers.
TEST(MessagePort, PostsAfterTheDialogClosedAreDropped) {
  HeadlessPrompts prompts;
  RecordingShell shell;
  Poster poster;
  {
    SampleController c;
    HeadlessView view(Template(), nullptr, prompts, shell);
    ASSERT_TRUE(view.Start(c));
    poster = view.GetPoster();
    EXPECT_TRUE(poster.Post(kProgressMessage, 10, 1));
  }
  EXPECT_FALSE(poster.Post(kProgressMessage, 10, 2));
  EXPECT_FALSE(Poster().Post(1));
}

// A modal child with its own controller, answered by the test.
class AskName : public DialogController {
 public:
  bool OnInit() override {
    view().SetText(800, "name?");
    return true;
  }
  void OnClick(int id) override {
    if (id == IDOK) name = view().Text(801);
    DialogController::OnClick(id);
  }
  std::string name;
};

TEST(HeadlessModal, ChildDialogsRunFromTheLibraryAndAnswerTheirResult) {
  res::DialogTemplate child;
  child.name = "ASK";
  child.controls.push_back({800, ControlKind::Static, 0, {}, 0, "", {}});
  child.controls.push_back({801, ControlKind::Edit, 0, {}, 0, "", {}});
  child.controls.push_back({IDOK, ControlKind::DefButton, 0, {}, 0, "", {}});
  res::LibraryBuilder b;
  b.AddDialog(child);
  // The child template goes through a serialized library, the only way RunModal finds it.
  auto lib = res::ResourceLibrary::FromBytes(b.Serialize());
  ASSERT_TRUE(lib.ok());

  HeadlessPrompts prompts;
  RecordingShell shell;
  DialogController parent_controller;
  HeadlessView parent(Template(), &*lib, prompts, shell);
  ASSERT_TRUE(parent.Start(parent_controller));

  // The handler returns 0, but the child has already ended through the IDOK click, so RunModal
  // answers IDOK.
  parent.OnModal([](HeadlessView& v, DialogController&) {
    EXPECT_EQ(v.Text(800), "name?");
    v.Type(801, "LM-7100");
    v.Click(IDOK);
    return 0;
  });
  AskName ask;
  // The lookup "ask" finds the template named "ASK"; afterwards the controller is detached and can
  // run again.
  EXPECT_EQ(parent.RunModal("ask", ask), IDOK);
  EXPECT_EQ(ask.name, "LM-7100");
  EXPECT_FALSE(ask.attached());

  parent.OnModal(nullptr);  // nobody answers: closed with the close box
  EXPECT_EQ(parent.RunModal("ASK", ask), IDCANCEL);
  // A name the library lacks answers -1. Every run, including the failed one, is logged under the
  // name as asked.
  EXPECT_EQ(parent.RunModal("MISSING", ask), -1);
  EXPECT_EQ(parent.modal_runs(), (std::vector<std::string>{"ask", "ASK", "MISSING"}));
}

TEST(PictureButton, StatesFollowMouseAndFocus) {
  PictureButtonStateMachine b;
  struct Step {
    void (PictureButtonStateMachine::*event)();
    ButtonState state;
  };
  // A move while the button is down keeps Pressed, and focus alone makes the button Hot.
  const Step steps[] = {
      {&PictureButtonStateMachine::MouseMove, ButtonState::Hot},
      {&PictureButtonStateMachine::LeftDown, ButtonState::Pressed},
      {&PictureButtonStateMachine::MouseMove, ButtonState::Pressed},  // still down
      {&PictureButtonStateMachine::LeftUp, ButtonState::Normal},
      {&PictureButtonStateMachine::FocusIn, ButtonState::Hot},
      {&PictureButtonStateMachine::FocusOut, ButtonState::Normal},
      {&PictureButtonStateMachine::MouseMove, ButtonState::Hot},
      {&PictureButtonStateMachine::MouseLeave, ButtonState::Normal},
  };
  for (const Step& s : steps) {
    (b.*s.event)();
    EXPECT_EQ(b.state(), s.state);
  }
}

TEST(FilterString, SplitsPlatformFilters) {
  // The trailing separator adds no empty filter. Separators may be 0 bytes, as the explicit length
  // of 7 shows, and an empty string yields no filters.
  auto f = ParseFilterString("Text files (*.txt)|*.txt|All files|*.*|");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].second, "*.txt");
  EXPECT_EQ(f[1].first, "All files");
  EXPECT_EQ(ParseFilterString(std::string_view("A\0*.a\0\0", 7)).size(), 1u);
  EXPECT_TRUE(ParseFilterString("").empty());
}

}  // namespace
}  // namespace klm::ui
