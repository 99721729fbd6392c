// The conformance suite over the Qt view under the offscreen platform: the
// user acts through the real widgets (clicks, edited text, activated items,
// slider actions, key and mouse events), and what the window shows is read
// back from the widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ui/qt/qt_dialog_view.h"
#include "ui/testing/view_conformance.h"

namespace klm::ui::testing {
namespace {

using qt::QtDialogView;

// Creates the one QApplication on first use. argc and argv are static because QApplication keeps
// references to them for its whole life.
void App() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "klm71_ui_qt_test";
  static char* argv[] = {name, nullptr};
  // Never a real display in tests, whatever the runner passed on.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never deleted; it lives until the process exits.
  new QApplication(argc, argv);
}

// dynamic_cast to a reference throws std::bad_cast if the core is not a QtDialogView.
QtDialogView& View(DialogCore& w) { return dynamic_cast<QtDialogView&>(w); }

template <typename T>
T* Widget(DialogCore& w, int id) {
  // A missing control or a widget of another type records a non-fatal failure naming the control
  // and returns null.
  T* widget = qobject_cast<T*>(View(w).Widget(id));
  EXPECT_NE(widget, nullptr) << "control " << id;
  return widget;
}

// What a person can reach: an enabled control on a window on show.
QWidget* Reachable(DialogCore& w, int id) {
  QWidget* widget = View(w).Widget(id);
  // isVisible is false until the window itself is shown, so user actions before Present reach
  // nothing.
  return widget && widget->isEnabled() && widget->isVisible() ? widget : nullptr;
}

// Runs the event loop for at least `ms` milliseconds, always making at least one pass, so queued
// events and timers get handled.
void Spin(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (t.elapsed() < ms);
}

int QtKey(Key key, int modifiers) {
  switch (key) {
    // Qt reports Shift+Tab as its own Backtab key, not Tab with a modifier.
    case Key::Tab: return (modifiers & kShift) ? Qt::Key_Backtab : Qt::Key_Tab;
    case Key::Enter: return Qt::Key_Return;
    case Key::Escape: return Qt::Key_Escape;
    case Key::F1: return Qt::Key_F1;
    case Key::Left: return Qt::Key_Left;
    case Key::Right: return Qt::Key_Right;
    case Key::Up: return Qt::Key_Up;
    case Key::Down: return Qt::Key_Down;
    case Key::PageUp: return Qt::Key_PageUp;
    case Key::PageDown: return Qt::Key_PageDown;
  }
  // Keys without a Qt counterpart map to 0.
  return 0;
}

QAbstractSlider::SliderAction ActionOf(ScrollCode code) {
  switch (code) {
    case ScrollCode::LineUp: return QAbstractSlider::SliderSingleStepSub;
    case ScrollCode::LineDown: return QAbstractSlider::SliderSingleStepAdd;
    case ScrollCode::PageUp: return QAbstractSlider::SliderPageStepSub;
    case ScrollCode::PageDown: return QAbstractSlider::SliderPageStepAdd;
    case ScrollCode::Top: return QAbstractSlider::SliderToMinimum;
    case ScrollCode::Bottom: return QAbstractSlider::SliderToMaximum;
    // Codes with no slider action here, such as thumb tracking, trigger nothing.
    default: return QAbstractSlider::SliderNoAction;
  }
}

QColor Colour(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

struct QtHarness {
  // Tells the conformance suite this view paints, so the checks that read back pixels take part.
  static constexpr bool kDraws = true;

  static std::unique_ptr<DialogCore> Make(res::DialogTemplate dialog, const res::ResourceLibrary* library,
                                          Prompts& prompts, Shell& shell) {
    App();
    auto view = std::make_unique<QtDialogView>(std::move(dialog), library, shell);
    view->SetPrompts(&prompts);
    return view;
  }
  static void Present(DialogCore& w) {
    QtDialogView& v = View(w);
    v.show();
    v.activateWindow();
    // Lets the show and activation events be handled before the test acts.
    Spin(5);
  }

  // ---- the user ----
  static void Click(DialogCore& w, int id) {
    // click() emits pressed, released and clicked as a real click does; unreachable controls and
    // non-buttons are ignored.
    if (auto* b = qobject_cast<QAbstractButton*>(Reachable(w, id))) b->click();
  }
  static void Type(DialogCore& w, int id, std::string_view text) {
    QWidget* widget = Reachable(w, id);
    QLineEdit* edit = qobject_cast<QLineEdit*>(widget);
    // An editable combo box is typed into through its line edit; a non-editable one has no line
    // edit, so nothing is typed.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) edit = combo->lineEdit();
    if (!edit) return;
    edit->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // setText emits textChanged but never textEdited, which Qt keeps for the user's own edits, so
    // the user's signal is emitted by hand.
    emit edit->textEdited(edit->text());
  }
  static void Select(DialogCore& w, int id, int index) {
    QWidget* widget = Reachable(w, id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      list->setCurrentRow(index);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      combo->setCurrentIndex(index);
      // setCurrentIndex emits only currentIndexChanged; activated is the user's signal and is
      // emitted by hand.
      emit combo->activated(index);
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      tabs->setCurrentIndex(index);
    }
  }
  static void DoubleClick(DialogCore& w, int id, int index) {
    if (auto* list = qobject_cast<QListWidget*>(Reachable(w, id))) {
      list->setCurrentRow(index);
      // item() is null for an index out of range, and that null is what the signal carries.
      emit list->itemDoubleClicked(list->item(index));
    }
  }
  static void DropDown(DialogCore& w, int id) {
    if (auto* combo = qobject_cast<QComboBox*>(Reachable(w, id))) {
      // Opening and closing the popup is the drop-down the user sees.
      combo->showPopup();
      combo->hidePopup();
    }
  }
  static void StepUpDown(DialogCore& w, int id, int delta) {
    QWidget* widget = Reachable(w, id);
    if (!widget) return;
    const QList<QToolButton*> arrows = widget->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    // The first arrow found steps up and the second steps down; the check above requires exactly
    // two.
    arrows[delta > 0 ? 0 : 1]->click();
  }
  static void Scroll(DialogCore& w, int id, ScrollCode code) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(Reachable(w, id))) slider->triggerAction(ActionOf(code));
  }
  static void DragThumb(DialogCore& w, int id, int pos) {
    if (auto* slider = qobject_cast<QAbstractSlider*>(Reachable(w, id))) {
      // Holding the slider down while moving makes Qt treat the move as a drag, and releasing it
      // settles the value.
      slider->setSliderDown(true);
      slider->setSliderPosition(pos);
      slider->setSliderDown(false);
    }
  }
  static void Key(DialogCore& w, ui::Key key, int modifiers) {
    // Keys go where a keyboard would: the core's focused control, or the window when no control
    // has focus.
    QWidget* target = View(w).Widget(w.Focus());
    if (!target) target = &View(w);
    const Qt::KeyboardModifiers mods = ((modifiers & kShift) ? Qt::ShiftModifier : Qt::NoModifier) |
                                       ((modifiers & kCtrl) ? Qt::ControlModifier : Qt::NoModifier);
    QKeyEvent press(QEvent::KeyPress, QtKey(key, modifiers), mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, QtKey(key, modifiers), mods);
    QApplication::sendEvent(target, &release);
  }
  // Alt and the letter through Qt's shortcut machinery, as a keyboard sends it.
  static void Mnemonic(DialogCore& w, std::string_view key) {
    QWidget* target = View(w).Widget(w.Focus());
    // Only the first character is used; it is upper-cased because Qt's letter key codes are the
    // upper-case code points.
    QTest::keyClick(target ? target : &View(w), static_cast<Qt::Key>(QChar(key.front()).toUpper().unicode()),
                    Qt::AltModifier);
  }
  static void Mouse(DialogCore& w, int id, QEvent::Type type) {
    QWidget* widget = Reachable(w, id);
    if (!widget) return;
    // A point just inside the widget's corner, mapped to screen coordinates for the event.
    const QPointF at(2, 2);
    const QPointF global = widget->mapToGlobal(at);
    if (type == QEvent::Enter) {
      QEnterEvent e(at, at, global);
      QApplication::sendEvent(widget, &e);
    } else if (type == QEvent::Leave) {
      QEvent e(QEvent::Leave);
      QApplication::sendEvent(widget, &e);
    } else {
      // A press reports the left button held; a release reports no button held, matching the
      // button state after the event.
      const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
      QMouseEvent e(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(widget, &e);
    }
  }
  static void Hover(DialogCore& w, int id) { Mouse(w, id, QEvent::Enter); }
  static void Press(DialogCore& w, int id) { Mouse(w, id, QEvent::MouseButtonPress); }
  static void Release(DialogCore& w, int id) { Mouse(w, id, QEvent::MouseButtonRelease); }
  static void Leave(DialogCore& w, int id) { Mouse(w, id, QEvent::Leave); }
  static void RightClick(DialogCore& w, int id) {
    if (QWidget* widget = Reachable(w, id)) {
      QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(3, 4), widget->mapToGlobal(QPoint(3, 4)));
      QApplication::sendEvent(widget, &e);
    }
  }
  // Closing the window is what the close box does.
  static void CloseBox(DialogCore& w) { View(w).close(); }
  // Counts the core's "fire timer N" log lines, then waits up to 300 ms for one more; true only if
  // the count grew.
  static bool TimerFires(DialogCore& w, int timer) {
    const std::string fired = "fire timer " + std::to_string(timer);
    auto count = [&] { return std::count(w.log().begin(), w.log().end(), fired); };
    const auto before = count();
    QElapsedTimer t;
    t.start();
    while (count() == before && t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return count() > before;
  }
  // Like Spin, but stops early once `done` holds; at least one pass always runs.
  static void WaitFor(DialogCore&, const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!done() && t.elapsed() < ms);
  }
  // Plays each modal dialog `owner` opens once its own loop shows it.
  static void OnModal(DialogCore& owner, std::function<void(DialogCore&)> play) {
    // Parented to the owner's window, so the timer is deleted with it; it polls every 5 ms.
    auto* poll = new QTimer(&View(owner));
    QObject::connect(poll, &QTimer::timeout, poll, [&owner, play = std::move(play)] {
      DialogCore* child = owner.open_modal();
      // The property marks a modal already played, so the same window is played once even though
      // the timer keeps firing while it is open.
      if (!child || !View(*child).isVisible() || View(*child).property("klm71Played").toBool()) return;
      View(*child).setProperty("klm71Played", true);
      play(*child);
      // If the play left the modal open, it is closed as if by its close box.
      if (!child->ended()) View(*child).close();
    });
    poll->start(5);
  }

  // ---- what the window shows ----
  static std::string Text(DialogCore& w, int id) {
    // QCheckBox is also a QAbstractButton, so the general button case comes last.
    QWidget* widget = View(w).Widget(id);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    ADD_FAILURE() << "control " << id << " shows no text";
    return {};
  }
  static int Check(DialogCore& w, int id) {
    if (auto* box = qobject_cast<QCheckBox*>(View(w).Widget(id)))
      return box->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : box->isChecked() ? BST_CHECKED : 0;
    auto* button = Widget<QAbstractButton>(w, id);
    return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
  }
  static int CurSel(DialogCore& w, int id) {
    QWidget* widget = View(w).Widget(id);
    if (auto* list = qobject_cast<QListWidget*>(widget)) return list->currentRow();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentIndex();
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) return tabs->currentIndex();
    ADD_FAILURE() << "control " << id << " has no selection";
    // -2 stays apart from -1, which a widget reports when nothing is selected.
    return -2;
  }
  static std::vector<std::string> Items(DialogCore& w, int id) {
    std::vector<std::string> out;
    QWidget* widget = View(w).Widget(id);
    if (auto* list = qobject_cast<QListWidget*>(widget))
      for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    if (auto* combo = qobject_cast<QComboBox*>(widget))
      for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
    if (auto* tabs = qobject_cast<QTabBar*>(widget))
      for (int i = 0; i < tabs->count(); ++i) out.push_back(tabs->tabText(i).toStdString());
    return out;
  }
  static int Pos(DialogCore& w, int id) {
    QWidget* widget = View(w).Widget(id);
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
      // Value and slider position must agree, so a drag left half-done fails here.
      EXPECT_EQ(slider->value(), slider->sliderPosition()) << "control " << id;
      return slider->value();
    }
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) return bar->value();
    return w.Pos(id);  // an up-down's arrows show no position
  }
  static bool Enabled(DialogCore& w, int id) { return View(w).Widget(id)->isEnabled(); }
  // Whether the widget would be shown along with the window, whether or not the window is on
  // screen now.
  static bool Visible(DialogCore& w, int id) { return View(w).Widget(id)->isVisibleTo(&View(w)); }
  static Rect Place(DialogCore& w, int id) {
    // Geometry relative to the parent widget.
    const QRect g = View(w).Widget(id)->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
  }
  // A modal window that steps aside stays open but transparent.
  static bool WindowShown(DialogCore& w) { return View(w).isVisible() && View(w).windowOpacity() > 0; }
  static int Focused(DialogCore& w) {
    const QWidget* focus = View(w).focusWidget();
    for (const ControlState* c : w.Controls()) {
      const QWidget* widget = View(w).Widget(c->id);
      // isAncestorOf counts focus held by a child, such as a combo box's line edit; the first
      // control in the core's order that matches wins.
      if (widget && focus && (widget == focus || widget->isAncestorOf(focus))) return c->id;
    }
    return 0;
  }
  // The face painted: the picture of the state whose colour the button shows.
  static std::optional<ButtonState> Face(DialogCore& w, int id) {
    // grab() renders the widget into a pixmap; the pixel at (2, 2) lies just inside its corner.
    const QImage shot = View(w).Widget(id)->grab().toImage();
    const QColor seen = shot.pixelColor(2, 2);
    const std::pair<std::uint32_t, ButtonState> faces[] = {
        {kRed, ButtonState::Normal}, {kGreen, ButtonState::Hot}, {kBlue, ButtonState::Pressed}};
    for (auto [rgb, state] : faces)
      if (seen == Colour(rgb)) return state;
    return std::nullopt;
  }
  static std::optional<std::uint32_t> Painted(DialogCore& w, int id) {
    QWidget* widget = View(w).Widget(id);
    const QImage shot = widget->grab().toImage();
    // The centre pixel's colour, with the alpha byte masked off.
    return shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb() & 0xFFFFFFu;
  }
  static std::optional<std::uint32_t> TextColour(DialogCore& w, int id) {
    return Widget<QLabel>(w, id)->palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu;
  }
  static std::uint32_t Alignment(DialogCore& w, int id) {
    const Qt::Alignment a = Widget<QLabel>(w, id)->alignment();
    // Horizontal centring is checked before right alignment; anything else counts as left.
    return (a & Qt::AlignHCenter) ? res::kCentre : (a & Qt::AlignRight) ? res::kRight : 0u;
  }
  // The scroll bar a person sees under the list, once the window has laid it out.
  static bool HorizontalScroll(DialogCore& w, int id) {
    Spin(5);
    return Widget<QListWidget>(w, id)->horizontalScrollBar()->isVisible();
  }
  // The width the open list may not shrink below.
  static int DroppedWidth(DialogCore& w, int id) { return Widget<QComboBox>(w, id)->view()->minimumWidth(); }
  static bool HasImage(DialogCore& w, int id) { return !Widget<QAbstractButton>(w, id)->icon().isNull(); }
  static std::string ToolTip(DialogCore& w, int id) { return View(w).Widget(id)->toolTip().toStdString(); }
};

// Runs every conformance test against this harness, under the prefix Qt.
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ViewConformance, QtHarness);

}  // namespace
}  // namespace klm::ui::testing
