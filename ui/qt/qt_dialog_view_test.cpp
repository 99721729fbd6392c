// The Qt view under Qt's offscreen platform (klm71_test sets QT_QPA_PLATFORM).
#include "ui/qt/qt_dialog_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <filesystem>
#include <thread>

#include "ui/headless_view.h"

namespace klm::ui::qt {
namespace {

using res::ControlKind;

// Creates one QApplication on the first call and returns it on every later call; it is never
// deleted, and argc and argv are static because Qt requires them to stay valid for the
// application's whole life.
QApplication& App() {
  static int argc = 1;
  static char name[] = "klm71_ui_qt_test";
  static char* argv[] = {name, nullptr};
  // Never a real display in tests, whatever the runner passed on.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The platform plugin is chosen when the application is built, so the QT_QPA_PLATFORM check
  // above must come first; later calls skip this line.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or 5 s pass.
template <typename F>
bool SpinUntil(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

constexpr int kEdit = 10, kSpin = 11, kBar = 12, kTrack = 13, kCombo = 14, kRadioA = 15, kRadioB = 16;

// Each control sits 20 units below the one before it, using the count taken before its push: kEdit
// is at y = 10 and kCombo, the fifth, at y = 10 + 20 * 4 = 90. The combo box sorts its items, and
// kRadioA starts a group that kRadioB joins.
res::DialogTemplate SignalTemplate() {
  res::DialogTemplate d;
  d.name = "SIGNALS";
  d.width = 300;
  d.height = 200;
  auto add = [&](int id, ControlKind kind, std::uint32_t flags = 0) {
    d.controls.push_back({id, kind, flags, {10, 10 + 20 * static_cast<int>(d.controls.size()), 120, 18}, 0, "", {}});
  };
  add(kEdit, ControlKind::Edit);
  add(kSpin, ControlKind::UpDown);
  add(kBar, ControlKind::HScrollBar);
  add(kTrack, ControlKind::TrackBar);
  add(kCombo, ControlKind::DropDownList, res::kSort);
  add(kRadioA, ControlKind::RadioButton, res::kGroup);
  add(kRadioB, ControlKind::RadioButton);
  return d;
}

// Records every notification so the tests can check which ones the Qt signals produced and in what
// order.
class Recorder : public DialogController {
 public:
  bool OnInit() override {
    // The ranges set here are the ones the tests check: 0..20 on the track bar gives it a tick
    // interval of 2.
    view().SetRange(kSpin, {0, 10});
    view().SetRange(kBar, {0, 100});
    view().SetRange(kTrack, {0, 20});
    // Added as "b" then "a", so the combo's sorting is visible when item 0 reads "a".
    view().AddItem(kCombo, "b");
    view().AddItem(kCombo, "a");
    return true;
  }
  void OnCommand(int id, Notify code) override { commands.emplace_back(id, code); }
  void OnScroll(int id, ScrollCode code, int pos) override { scrolls.emplace_back(id, code, pos); }
  // The timer is killed from its own handler, so it fires once even though the test spins the loop
  // for a while.
  void OnTimer(int timer) override {
    ++fired;
    view().KillTimer(timer);
  }
  void OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override {
    messages.emplace_back(message, wparam, lparam);
  }
  bool Has(int id, Notify code) const {
    return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
  }
  std::vector<std::pair<int, Notify>> commands;
  std::vector<std::tuple<int, ScrollCode, int>> scrolls;
  std::vector<std::tuple<std::uint32_t, std::uint64_t, std::int64_t>> messages;
  int fired = 0;
};

TEST(QtDialogView, QtSignalsBecomeTheControllersNotifications) {
  App();
  RecordingShell shell;
  QtDialogView view(SignalTemplate(), nullptr, shell);
  Recorder r;
  ASSERT_TRUE(view.Start(r));
  view.show();

  view.SetText(kEdit, "42");  // the program's text is reported too
  EXPECT_TRUE(r.Has(kEdit, Notify::EditChange));
  EXPECT_EQ(view.ItemText(kCombo, 0), "a");  // sorted

  auto* bar = static_cast<QScrollBar*>(view.Widget(kBar));
  // The scroll bar reports LineDown with the position it would reach, 1, but stays at 0 until the
  // controller moves it.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_FALSE(r.scrolls.empty());
  EXPECT_EQ(r.scrolls.back(), std::make_tuple(kBar, ScrollCode::LineDown, 1));
  EXPECT_EQ(view.Pos(kBar), 0);  // a scroll bar waits for the controller
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(std::get<1>(r.scrolls.back()), ScrollCode::Bottom);

  auto* track = static_cast<QSlider*>(view.Widget(kTrack));
  track->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(std::get<1>(r.scrolls.back()), ScrollCode::PageDown);
  EXPECT_EQ(view.Pos(kTrack), track->pageStep());  // a track bar moves itself

  r.scrolls.clear();
  // One click yields two scroll notifications: ThumbPosition with the new value, then EndScroll.
  view.Widget(kSpin)->findChildren<QToolButton*>().front()->click();  // the up arrow
  ASSERT_EQ(r.scrolls.size(), 2u);
  EXPECT_EQ(r.scrolls[0], std::make_tuple(kSpin, ScrollCode::ThumbPosition, 1));
  EXPECT_EQ(std::get<1>(r.scrolls[1]), ScrollCode::EndScroll);

  auto* combo = static_cast<QComboBox*>(view.Widget(kCombo));
  view.SetCurSel(kCombo, 1);
  EXPECT_FALSE(r.Has(kCombo, Notify::SelChange));  // the program's selection is silent
  // The signal is emitted directly to stand for a user's choice, unlike the SetCurSel call above.
  emit combo->activated(0);
  EXPECT_TRUE(r.Has(kCombo, Notify::SelChange));

  static_cast<QAbstractButton*>(view.Widget(kRadioA))->click();
  // Clicking B unchecks A, because kGroup puts both buttons in one group.
  static_cast<QAbstractButton*>(view.Widget(kRadioB))->click();
  EXPECT_EQ(view.Check(kRadioA), BST_UNCHECKED);
  EXPECT_EQ(view.Check(kRadioB), BST_CHECKED);

  view.SetTimer(7, 10);
  EXPECT_TRUE(SpinUntil([&] { return r.fired > 0; }));
  EXPECT_EQ(r.fired, 1);

  // The poster is copied into a worker thread, so the posts arrive from off the GUI thread.
  // SpinUntil then runs the loop that delivers them, and the third one carries lparam 2.
  std::thread worker([poster = view.GetPoster()] {
    for (int i = 0; i < 3; ++i) poster.Post(1224, 10, i);
  });
  worker.join();
  EXPECT_TRUE(SpinUntil([&] { return r.messages.size() == 3; }));
  EXPECT_EQ(std::get<2>(r.messages[2]), 2);

  view.close();  // the close box is IDCANCEL, which the recorder does not end on
  EXPECT_TRUE(r.Has(IDCANCEL, Notify::Clicked));
}

// A 24-bit BMP of one colour.
std::vector<std::uint8_t> Bmp(int width, int height) {
  // Each pixel row is padded to a multiple of 4 bytes: a width of 24 gives 72 bytes, and a width
  // of 100 gives 300.
  const int row = (width * 3 + 3) & ~3;
  // 54 header bytes come before the pixel rows. Every byte starts as 0x80, so all pixels share one
  // colour and only the header fields are written afterwards.
  std::vector<std::uint8_t> b(static_cast<std::size_t>(54 + row * height), 0x80);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<std::uint32_t>(b.size()));
  put(6, 0);
  put(10, 54);
  put(14, 40);
  put(18, static_cast<std::uint32_t>(width));
  put(22, static_cast<std::uint32_t>(height));
  // The planes count (1) and the bit depth (24) are two 16-bit fields, written together as one
  // 32-bit value.
  put(26, 1 | 24 << 16);
  put(30, 0);
  put(34, static_cast<std::uint32_t>(row * height));
  for (std::size_t at : {38u, 42u, 46u, 50u}) put(at, 0);
  return b;
}

// Track bars carry tick marks; a radio button shows the image and the tooltip
// its controller gives it, and the clipping check counts the image's width.
TEST(QtDialogView, TrackBarsHaveTicksAndRadioButtonsAnImageAndATooltip) {
  App();
  RecordingShell shell;
  QtDialogView view(SignalTemplate(), nullptr, shell);
  Recorder r;
  ASSERT_TRUE(view.Start(r));
  auto* track = static_cast<QSlider*>(view.Widget(kTrack));
  EXPECT_EQ(track->tickPosition(), QSlider::TicksBelow);
  EXPECT_EQ(track->tickInterval(), 2);  // a tenth of 0..20

  auto* radio = static_cast<QAbstractButton*>(view.Widget(kRadioA));
  EXPECT_TRUE(radio->icon().isNull());
  view.SetButtonImage(kRadioA, Picture::FromBytes(101, Bmp(24, 16)), kMagenta);
  view.SetToolTip(kRadioA, "Labels on rolls");
  EXPECT_FALSE(radio->icon().isNull());
  EXPECT_EQ(radio->iconSize(), QSize(24, 16));
  EXPECT_EQ(radio->toolTip(), "Labels on rolls");
  ASSERT_NE(view.State(kRadioA), nullptr);
  EXPECT_EQ(view.State(kRadioA)->tooltip, "Labels on rolls");

  // 120 pixels hold the text alone, not with a 100-pixel image beside it.
  view.SetText(kRadioA, "Rolls");
  EXPECT_FALSE(view.Clipped(kRadioA));
  // A 100-pixel image beside the text no longer fits the 120-pixel width, so the clipping check
  // now counts it.
  view.SetButtonImage(kRadioA, Picture::FromBytes(101, Bmp(100, 16)), kMagenta);
  EXPECT_TRUE(view.Clipped(kRadioA));
}

}  // namespace
}  // namespace klm::ui::qt
