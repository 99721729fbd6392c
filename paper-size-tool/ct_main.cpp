// KLM71ct, the paper-format editor. "KLM71ct [/i|/m]" opens its window;
// "--script FILE" plays the user from a file of actions without a display,
// and "--screenshots DIR" saves pictures of the windows (Qt's offscreen
// platform) while it does.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string_view>

#include "paper-size-tool/editor_ids.h"
#include "paper-size-tool/editor_program.h"
#include "paper-size-tool/main_dialog.h"
#include "platform/instance.h"
#include "ui/headless_view.h"
#include "ui/platform_shell.h"
#include "ui/script.h"

#ifdef KLM71CT_QT
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

#include "ui/qt/qt_dialog_view.h"
#include "ui/qt/qt_shell.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace klm;

constexpr const char* kNoResources = "Resource file not found.";
constexpr const char* kNoResourcesTitle = "Mediaform";

fs::path ProgramFile(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::absolute(argv0) : self;
}

// A window someone can answer: Qt's offscreen and minimal platforms have
// nobody to close it, so the program would never end.
bool HasDisplay() {
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa && *qpa) {
    const std::string_view platform(qpa);
    return platform.substr(0, 9) != "offscreen" && platform.substr(0, 7) != "minimal";
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

#ifdef KLM71CT_QT
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  return std::make_unique<QApplication>(argc, argv);
}

// While the compiler or converter runs the window is only repainted: clicks
// and keys given meanwhile are thrown away, not delivered after the run.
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

// Keeps the windows painted while an outside program runs.
std::function<void()> KeepPainted() {
  return [] {
    static InputSwallower swallower;
    QApplication::instance()->installEventFilter(&swallower);
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::instance()->removeEventFilter(&swallower);
  };
}

void SetIcon(const res::ResourceLibrary& library) {
  if (auto bmp = library.Bitmap(ct::kIconBitmap)) {
    QImage image = QImage::fromData(bmp->data(), static_cast<int>(bmp->size()), "BMP");
    if (!image.isNull()) {
      QPixmap pixmap = QPixmap::fromImage(image);
      pixmap.setMask(pixmap.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
      QApplication::setWindowIcon(QIcon(pixmap));
    }
  }
}
#endif

int PlayScript(ct::EditorSession& session, const res::ResourceLibrary& library, const ct::ProgramOptions& o,
               int argc, char** argv) {
  std::ifstream in(*o.script, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "KLM71ct: cannot read the script " << *o.script << "\n";
    return 2;
  }
  auto actions = ui::ParseScript(text.str());
  if (!actions) {
    std::cerr << *o.script << ": " << actions.error().message << "\n";
    return 2;
  }
  ui::ScriptRunner runner(std::move(*actions), std::cout, o.screenshots ? *o.screenshots : "");
  ct::MainDialog dialog(session);
  auto key = res::DialogKey(ct::kMainTemplate);
  if (o.screenshots) {
#ifdef KLM71CT_QT
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto app = MakeApplication(argc, argv);
    SetIcon(library);
    ui::qt::QtShell shell;
    ui::qt::QtDialogView view(*library.Dialog(key), &library, shell);
    view.SetPrompts(&runner.prompts());
    session.pipeline.keep_painted = KeepPainted();
    if (!view.Start(dialog)) return 1;
    view.show();
    (void)runner.Run(view);
    if (!view.ended()) view.CloseBox();
#else
    (void)argc, (void)argv;
    std::cerr << "KLM71ct: pictures need the Qt view, which this build lacks\n";
    return 2;
#endif
  } else {
    (void)argc, (void)argv;
    ui::PlatformShell shell;
    ui::HeadlessView view(*library.Dialog(key), &library, runner.prompts(), shell);
    if (!view.Start(dialog)) return 1;
    (void)runner.Run(view);
    if (!view.ended()) view.CloseBox();
    view.Destroy();
  }
  if (!runner.status()) {
    std::cerr << *o.script << ": " << runner.status().error().message << "\n";
    return 1;
  }
  return 0;
}

int Interactive(ct::EditorSession& session, const res::ResourceLibrary& library, platform::InstanceLock& lock,
                int argc, char** argv) {
#ifdef KLM71CT_QT
  if (!HasDisplay()) {
    std::cerr << "KLM71ct: no display to show the window on (use --script to play it without one)\n";
    return 1;
  }
  auto app = MakeApplication(argc, argv);
  SetIcon(library);
  ui::qt::QtShell shell;
  ui::qt::QtDialogView view(*library.Dialog(res::DialogKey(ct::kMainTemplate)), &library, shell);
  // A second copy asks this one to come forward.
  lock.OnActivateRequest([&view] {
    QMetaObject::invokeMethod(&view, [&view] {
      view.showNormal();
      view.raise();
      view.activateWindow();
    }, Qt::QueuedConnection);
  });
  session.pipeline.keep_painted = KeepPainted();
  ct::MainDialog dialog(session);
  if (!view.Start(dialog)) return 1;
  (void)view.RunModalLoop();
  lock.OnActivateRequest(nullptr);
  return 0;
#else
  (void)session, (void)library, (void)lock, (void)argc, (void)argv;
  std::cerr << "KLM71ct: this build has no windows; use --script\n";
  return 1;
#endif
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = ct::ParseProgramOptions(args);
  if (!options) {
    std::cerr << "KLM71ct: " << options.error().message << "\n"
              << "usage: KLM71ct [/i|/m] [--script FILE [--screenshots DIR]]\n";
    return 2;
  }
  const fs::path program = ProgramFile(argv[0]);
  ct::EditorSession session = ct::MakeSession(program, options->argument);

  auto library = res::ResourceLibrary::Open(session.files.resource_library());
  if (!library) {
    std::cerr << kNoResourcesTitle << ": " << kNoResources << " (" << session.files.resource_library().string()
              << ")\n";
#ifdef KLM71CT_QT
    if (!options->script && HasDisplay()) {
      auto app = MakeApplication(argc, argv);
      QMessageBox::critical(nullptr, kNoResourcesTitle, kNoResources);
    }
#endif
    return 1;
  }

  const std::string name = ct::InstanceName(session.files.prefix);
  auto lock = platform::AcquireInstance(name);
  if (!lock) {
    std::cerr << "KLM71ct: " << lock.error().message << "\n";
    return 1;
  }
  if (lock->AlreadyRunning()) {
    // The running copy comes forward; this one ends without a word.
    (void)platform::RequestActivate(name);
    return 0;
  }
  if (options->script) return PlayScript(session, *library, *options, argc, argv);
  return Interactive(session, *library, *lock, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "KLM71ct: " << e.what() << "\n";
    return 1;
  }
}
