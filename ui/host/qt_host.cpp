// The host's Qt side: the offscreen view for pictures, the display's windows,
// message boxes for failures.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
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

QWidget* WidgetOf(DialogView* view) { return dynamic_cast<QWidget*>(view); }

class OffscreenWindows : public ScriptedWindows {
 public:
  using ScriptedWindows::ScriptedWindows;
  Shell& shell() override { return shell_; }
  void SetIcon(std::span<const std::uint8_t> bmp) override { SetApplicationIcon(bmp); }
  std::function<void()> KeepPainted() override { return PaintOnly(); }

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
