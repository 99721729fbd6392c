// The host's Qt side: the offscreen view for pictures, the display's windows,
// message boxes for failures.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win_errors.h"
#include "ui/host/scripted_windows.h"
#include "ui/qt/qt_dialog_view.h"
#include "ui/qt/qt_language.h"
#include "ui/qt/qt_prompts.h"
#include "ui/qt/qt_shell.h"

namespace klm::ui::host::detail {

namespace {

// The process's application: the caller's when it has one (a program that
// opens the property sheet), else one made for this run and named after the
// program (the window class a desktop sees).
class Application {
 public:
  explicit Application(std::string_view program) {
    if (QApplication::instance() != nullptr) return;
    name_ = std::string(program);
    argv_[0] = name_.data();
    own_ = std::make_unique<QApplication>(argc_, argv_);
    qt::FollowUiLanguage();
  }

 private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> own_;
};

// While blocking work runs the windows are only repainted: clicks and keys
// given meanwhile are thrown away, not delivered after the work.
class InputSwallower : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Shortcut:
      case QEvent::Close:
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

void SetApplicationIcon(std::span<const std::uint8_t> bmp) {
  QImage image = QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
  if (image.isNull()) return;
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(pixmap.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
  QApplication::setWindowIcon(QIcon(pixmap));
}

std::function<void()> PaintOnly() {
  return [] {
    static InputSwallower swallower;
    QApplication::instance()->installEventFilter(&swallower);
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::instance()->removeEventFilter(&swallower);
  };
}

// Input reaches only the wait's own window (its Cancel); the rest is thrown away.
class InputOnlyTo : public InputSwallower {
 public:
  explicit InputOnlyTo(QWidget* window) : window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    for (QObject* o = watched; o != nullptr; o = o->parent())
      if (o == window_) return QObject::eventFilter(watched, event);
    return InputSwallower::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
};

// A busy bar with Cancel over the active window, shown only when the wait
// lasts (a quick compile shows nothing) and closed when it ends.
std::function<bool(const std::string&)> WaitWithCancel() {
  struct State {
    std::unique_ptr<QProgressDialog> dialog;
    std::chrono::steady_clock::time_point started;
    bool cancelled = false;
  };
  auto state = std::make_shared<State>();
  return [state](const std::string& awaited) {
    using namespace std::chrono;
    if (awaited.empty()) {
      state->dialog.reset();
      state->cancelled = false;
      return false;
    }
    if (!state->dialog) {
      state->dialog = std::make_unique<QProgressDialog>(QApplication::activeWindow());
      state->dialog->setWindowModality(Qt::WindowModal);
      state->dialog->setRange(0, 0);
      state->dialog->setMinimumDuration(0);
      state->dialog->setAutoClose(false);
      state->dialog->setAutoReset(false);
      state->dialog->setCancelButtonText(QObject::tr("Cancel"));
      QObject::connect(state->dialog.get(), &QProgressDialog::canceled, [raw = state.get()] { raw->cancelled = true; });
      state->started = steady_clock::now();
    }
    state->dialog->setLabelText(QString::fromStdString("Waiting for " + awaited + "..."));
    if (!state->dialog->isVisible() && steady_clock::now() - state->started > milliseconds(400)) state->dialog->show();
    InputOnlyTo filter(state->dialog.get());
    QApplication::instance()->installEventFilter(&filter);
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::instance()->removeEventFilter(&filter);
    return state->cancelled;
  };
}

QWidget* WidgetOf(DialogView* view) { return dynamic_cast<QWidget*>(view); }

class OffscreenWindows : public ScriptedWindows {
 public:
  using ScriptedWindows::ScriptedWindows;
  Shell& shell() override { return shell_; }
  void SetIcon(std::span<const std::uint8_t> bmp) override { SetApplicationIcon(bmp); }
  std::function<void()> KeepPainted() override { return PaintOnly(); }
  std::function<bool(const std::string&)> CancellableWait() override { return WaitWithCancel(); }

 protected:
  std::unique_ptr<DialogCore> MakeView(res::DialogTemplate dialog, const res::ResourceLibrary& library,
                                       DialogView* owner) override {
    auto view = std::make_unique<qt::QtDialogView>(std::move(dialog), &library, shell_, WidgetOf(owner));
    view->SetPrompts(&runner_.prompts());  // message boxes of OnInit are the script's too
    return view;
  }
  void Present(DialogCore& window) override { static_cast<qt::QtDialogView&>(window).Present(); }

 private:
  qt::QtShell shell_;
};

class DisplayWindows : public Windows {
 public:
  Prompts& prompts() override { return prompts_; }
  Shell& shell() override { return shell_; }
  int RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key, DialogController& controller,
                DialogView* owner) override {
    return qt::RunDialog(library, key, controller, shell_, WidgetOf(owner));
  }
  void SetIcon(std::span<const std::uint8_t> bmp) override { SetApplicationIcon(bmp); }
  std::function<void()> KeepPainted() override { return PaintOnly(); }
  std::function<bool(const std::string&)> CancellableWait() override { return WaitWithCancel(); }
  void BringForward(DialogView& window) override {
    QWidget* w = WidgetOf(&window);
    if (w == nullptr) return;
    QMetaObject::invokeMethod(w, [w] {
      w->showNormal();
      w->raise();
      w->activateWindow();
    }, Qt::QueuedConnection);
  }

 private:
  qt::QtShell shell_;
  qt::QtPrompts prompts_{nullptr};
};

}  // namespace

Result<int> PlayOffscreen(std::string_view program, ScriptRunner& runner, const Program& run) {
  // Pictures are drawn without a display, whatever the caller's environment.
  if (QApplication::instance() == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application app(program);
  OffscreenWindows windows(runner);
  return run(windows);
}

Result<int> ShowOnDisplay(std::string_view program, const Program& run) {
  Application app(program);
  DisplayWindows windows;
  return run(windows);
}

void ShowFailureBox(std::string_view program, std::string_view caption, std::string_view text) {
  Application app(program);
  QMessageBox::critical(nullptr, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace klm::ui::host::detail
