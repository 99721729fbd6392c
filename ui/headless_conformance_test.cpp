// The conformance suite over the headless view: the user is the core's own
// input functions, and what the window shows is the core's state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temp_root.h"
#include "ui/headless_view.h"
#include "ui/script.h"
#include "ui/testing/view_conformance.h"

namespace klm::ui::testing {
namespace {

// Fits the typed ViewConformance suite to the headless view. Each user action becomes a direct
// call to an input function of DialogCore, and each readout reads the core's state instead of
// pixels. kDraws is false because this view's Render and RenderTitle do nothing.
struct HeadlessHarness {
  static constexpr bool kDraws = false;

  // HeadlessView keeps prompts and shell by reference, so both must outlive the returned window.
  static std::unique_ptr<DialogCore> Make(res::DialogTemplate dialog, const res::ResourceLibrary* library,
                                          Prompts& prompts, Shell& shell) {
    return std::make_unique<HeadlessView>(std::move(dialog), library, prompts, shell);
  }
  // Nothing to present: the state the suite reads is already current.
  static void Present(DialogCore&) {}

  // ---- the user ----
  static void Click(DialogCore& w, int id) { w.Click(id); }
  static void Type(DialogCore& w, int id, std::string_view text) { w.Type(id, text); }
  static void Select(DialogCore& w, int id, int index) { w.Select(id, index); }
  static void DoubleClick(DialogCore& w, int id, int index) { w.DoubleClick(id, index); }
  static void DropDown(DialogCore& w, int id) { w.DropDown(id); }
  static void StepUpDown(DialogCore& w, int id, int delta) { w.StepUpDown(id, delta); }
  static void Scroll(DialogCore& w, int id, ScrollCode code) { w.Scroll(id, code); }
  // Replays a thumb drag: ThumbTrack and ThumbPosition at the target, then EndScroll. EndScroll
  // carries the position the control holds after the controller has handled the first two, which
  // may differ from pos.
  static void DragThumb(DialogCore& w, int id, int pos) {
    w.Scroll(id, ScrollCode::ThumbTrack, pos);
    w.Scroll(id, ScrollCode::ThumbPosition, pos);
    w.Scroll(id, ScrollCode::EndScroll, w.Pos(id));
  }
  static void Key(DialogCore& w, ui::Key key, int modifiers) { w.KeyDown(key, modifiers); }
  static void Mnemonic(DialogCore& w, std::string_view key) { w.Mnemonic(key); }
  static void Hover(DialogCore& w, int id) { w.Hover(id); }
  static void Press(DialogCore& w, int id) { w.PressMouse(id); }
  static void Release(DialogCore& w, int id) { w.ReleaseMouse(id); }
  static void Leave(DialogCore& w, int id) { w.Leave(id); }
  // The click lands 3 and 4 units inside the control's top-left corner. For a rect at (10, 20),
  // that is the point (13, 24).
  static void RightClick(DialogCore& w, int id) {
    const Rect r = w.ControlRect(id);
    w.RightClick(id, r.x + 3, r.y + 4);
  }
  static void CloseBox(DialogCore& w) { w.CloseBox(); }
  // Passes on what FireTimer answers, which is false for a timer that has been killed.
  static bool TimerFires(DialogCore& w, int timer) { return w.FireTimer(timer); }
  // Delivers pending work in 5 ms slices until done() holds or ms have passed. Because of the
  // do-while, at least one slice runs even when ms is 0 or done() is already true. The caller has
  // to check done() afterwards.
  static void WaitFor(DialogCore& w, const std::function<bool()>& done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      w.WaitAndDeliver(std::chrono::milliseconds(5));
    } while (!done() && std::chrono::steady_clock::now() < until);
  }
  // Runs play on each modal child. If play leaves the child open, the close box ends it, so the
  // modal run still returns.
  static void OnModal(DialogCore& owner, std::function<void(DialogCore&)> play) {
    owner.SetModalDriver([play = std::move(play)](DialogCore& child) {
      play(child);
      if (!child.ended()) child.CloseBox();
    });
  }

  // ---- what the window shows ----
  static std::string Text(DialogCore& w, int id) { return ShownText(w.Text(id)); }
  static int Check(DialogCore& w, int id) { return w.Check(id); }
  static int CurSel(DialogCore& w, int id) { return w.CurSel(id); }
  // Precondition for this and the later State readouts: id must name a control of w, since State's
  // result is dereferenced unchecked.
  static std::vector<std::string> Items(DialogCore& w, int id) { return w.State(id)->items; }
  static int Pos(DialogCore& w, int id) { return w.Pos(id); }
  static bool Enabled(DialogCore& w, int id) { return w.IsEnabled(id); }
  static bool Visible(DialogCore& w, int id) { return w.IsVisible(id); }
  static Rect Place(DialogCore& w, int id) { return w.ControlRect(id); }
  static bool WindowShown(DialogCore& w) { return !w.ended() && w.IsWindowVisible(); }
  static int Focused(DialogCore& w) { return w.Focus(); }
  static std::optional<ButtonState> Face(DialogCore& w, int id) { return w.PictureButtonState(id); }
  // The colour filling the control when a drawing replaces its look.
  static std::optional<std::uint32_t> Painted(DialogCore& w, int id) {
    // Scans every draw op and keeps the last DrawFill whose rect width is zero or less. A later
    // fill replaces an earlier one, and the result is empty if there is no such fill.
    std::optional<std::uint32_t> colour;
    for (const DrawOp& op : w.Drawing(id))
      if (const auto* fill = std::get_if<DrawFill>(&op); fill && fill->rect.w <= 0) colour = fill->colour;
    return colour;
  }
  static std::optional<std::uint32_t> TextColour(DialogCore& w, int id) { return w.State(id)->text_colour; }
  // Only the kCentre and kRight bits are kept, so left-aligned text reads 0.
  static std::uint32_t Alignment(DialogCore& w, int id) { return w.State(id)->flags & (res::kCentre | res::kRight); }
  // True only when the extent is strictly wider than the control: an extent equal to its width
  // does not scroll.
  static bool HorizontalScroll(DialogCore& w, int id) {
    return w.State(id)->horizontal_extent > w.ControlRect(id).w;
  }
  static int DroppedWidth(DialogCore& w, int id) { return w.State(id)->dropped_width; }
  static bool HasImage(DialogCore& w, int id) { return static_cast<bool>(w.State(id)->image); }
  static std::string ToolTip(DialogCore& w, int id) { return w.State(id)->tooltip; }
};

// Registers every test of the ViewConformance typed suite for HeadlessHarness, under the prefix
// Headless.
INSTANTIATE_TYPED_TEST_SUITE_P(Headless, ViewConformance, HeadlessHarness);

TEST(ScriptLanguage, ErrorsNameTheirLine) {
  struct Case {
    const char* script;
    const char* says;
  };
  const Case cases[] = {
      {"click 1\nfrobnicate 2\n", "line 2: unknown action \"frobnicate\""},
      {"# comment\n\nclick\n", "line 3: \"click\" takes 1 argument(s), not 0"},
      {"type 140 \"open\n", "line 1: the quote is not closed"},
      {"select 1 2 3\n", "line 1: \"select\" takes 2 argument(s), not 3"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseScript(c.script);
    // The match is on a substring, so a message may carry more text around the expected words.
    ASSERT_FALSE(parsed.ok()) << c.script;
    EXPECT_NE(parsed.error().message.find(c.says), std::string::npos) << parsed.error().message;
  }
  // Escaped quotes inside a quoted argument are unescaped, and trailing spaces plus CRLF are
  // accepted, so the second argument becomes the text Bar "label".
  auto quoted = ParseScript("type 140 \"Bar \\\"label\\\"\"  \r\n");
  ASSERT_TRUE(quoted.ok());
  EXPECT_EQ((*quoted)[0].args, (std::vector<std::string>{"140", "Bar \"label\""}));
}

// A script file is read line by line and bounded: an endless file, a
// binary one or one of endless lines fails at once, naming the file and the
// line, with an error line of its own size, not the file's.
TEST(ScriptLanguage, ScriptFilesAreReadLineByLineWithinBounds) {
  // Files are written in binary mode, so their bytes reach the reader without newline translation.
  klm::testing::TempRoot root;
  auto put = [&](const char* name, const std::string& text) {
    const std::filesystem::path file = root.path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  };
  std::string many;
  for (int i = 0; i <= kMaxScriptLines; ++i) many += "dump\n";
  const struct {
    std::filesystem::path file;
    std::string says;
  } cases[] = {
      {"/dev/zero", "/dev/zero: line 1: longer than 4096 bytes"},
      {put("long.txt", "dump\n" + std::string(3 << 20, 'x')), "long.txt: line 2: longer than 4096 bytes"},
      {put("binary.txt", std::string("click 1\nQMD\0\x01 2\n", 15)), "binary.txt: line 2: holds a 0 byte"},
      {put("many.txt", many), "many.txt: line 100001: the script is longer than 100000 lines"},
      {put("garbage.txt", std::string(4000, '\x7F') + "\n"), "garbage.txt: line 1: unknown action \"??"},
      {root.path(), "it is a folder"},
  };
  for (const auto& c : cases) {
    auto read = ReadScriptFile(c.file);
    ASSERT_FALSE(read.ok()) << c.file;
    EXPECT_NE(read.error().message.find(c.says), std::string::npos) << read.error().message.substr(0, 300);
    // Every error stays under 400 bytes, so a 3 MiB line is never copied into the message. The
    // failure output is cut to 300 bytes for the same reason.
    EXPECT_LT(read.error().message.size(), 400u) << c.file;
  }
  // A comment, CRLF endings, a blank line and a last line with no newline: two commands are kept,
  // and the second records its source line, 4.
  auto fine = ReadScriptFile(put("fine.txt", "# a comment\r\nclick 1\r\n\ndump"));
  ASSERT_TRUE(fine.ok()) << fine.error().message;
  ASSERT_EQ(fine->size(), 2u);
  EXPECT_EQ((*fine)[1].line, 4);
}

// Each case gets a fresh view and an empty script runner, so no error leaks from one case into the
// next. All these scripts parse; they only fail when run against the view.
TEST(ScriptLanguage, ValuesAUserCannotGiveAreErrorsOfTheirLine) {
  struct Case {
    const char* script;
    const char* says;
  };
  const Case cases[] = {
      {"click 1x\n", "line 1: \"1x\" is not a control id"},
      {"check 120 1\ncheck 120 5\n", "line 2: check takes 0, 1 or 2"},
      {"select 142 \"none\"\n", "line 1: control 142 has no item \"none\""},
      {"updown 150 +2\n", "line 1: updown takes +1 or -1"},
      {"scroll 151 Sideways\n", "line 1: \"Sideways\" is not a scroll code"},
      {"timer 9\n", "line 1: timer 9 is not running"},
      {"tab 0\n", "has no tab control"},
      {"screenshot /tmp/x.png\n", "pictures need the Qt view"},
      {"click 110\nclick 110\n", "line 2: control 110 is disabled"},
      // Nothing a user can press: a label, a picture.
      {"click 100\n", "line 1: control 100 is not a button, check box or radio button"},
      {"click 102\n", "line 1: control 102 is not a button, check box or radio button"},
  };
  for (const Case& c : cases) {
    HeadlessPrompts prompts;
    RecordingShell shell;
    HeadlessView view(EveryControl(), &Library(), prompts, shell);
    Probe p;
    // The first command from kButton disables it, so a second click on that control is refused as
    // disabled.
    p.command = [](Probe& self, int id, Notify) {
      if (id == kButton) self.view().Enable(kButton, false);
    };
    ASSERT_TRUE(view.Start(p));
    std::ostringstream out;
    // ParseScript's result is dereferenced unchecked: each case here must parse.
    ScriptRunner runner(*ParseScript(c.script), out);
    const Status s = runner.Run(view);
    ASSERT_FALSE(s.ok()) << c.script;
    EXPECT_NE(s.error().message.find(c.says), std::string::npos) << s.error().message;
  }
}

// Two child dialogs shown together with the same id: a bare id is refused,
// naming both windows and the WINDOW:ID form; the named form is played.
TEST(ScriptLanguage, AnIdTwoShownWindowsShareMustNameItsWindow) {
  HeadlessPrompts prompts;
  RecordingShell shell;
  HeadlessView view(EveryControl(), &Library(), prompts, shell);
  Probe p, first, second, third;
  p.init = [&](Probe& self) {
    return self.view().CreateChild("PAGE1", first, kTab) != nullptr &&
           self.view().CreateChild("PAGE2", second, kTab) != nullptr &&
           self.view().CreateChild("PAGE1", third, kCustom) != nullptr;
  };
  ASSERT_TRUE(view.Start(p));
  std::ostringstream out;
  ScriptRunner shared(*ParseScript("type 911 \"one\"\ntype 901 \"two\"\n"), out);
  const Status s = shared.Run(view);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().message.find("line 2: control 901 is in 2 windows shown together (PAGE1 and PAGE1)"),
            std::string::npos)
      << s.error().message;
  EXPECT_NE(s.error().message.find("WINDOW:ID"), std::string::npos) << s.error().message;
  EXPECT_TRUE(second.Has("editchange 911"));  // the line before, with one holder, was played

  // The WINDOW:ID form is expected to play even though two shown windows are named PAGE1.
  ScriptRunner named(*ParseScript("type PAGE1:901 \"three\"\n"), out);
  EXPECT_TRUE(named.Run(view).ok());
}

}  // namespace
}  // namespace klm::ui::testing
