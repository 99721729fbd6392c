// KLM71ut, the printer utility. Its whole command line is the printer's name
// (the printer-properties page passes it); `--script FILE` plays the user
// from a file without a display and `--screenshots DIR` saves pictures of
// the windows (Qt's offscreen platform).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/platform_shell.h"
#include "ui/script.h"
#include "utility/app/script_host.h"
#include "utility/app/utility_app.h"

#ifdef KLM71UT_WITH_QT
#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "ui/qt/qt_dialog_view.h"
#include "ui/qt/qt_prompts.h"
#include "ui/qt/qt_shell.h"
#endif

namespace app = klm::utility::app;

namespace {

constexpr const char* kUsage =
    "usage: KLM71ut [PRINTER] [--script FILE [--screenshots DIR]]\n"
    "Sets up an LM-7100 printer: baud rate, command system, power-on setting.\n"
    "PRINTER is the printer's name (the rest of the command line); without it a list of\n"
    "the LM-7100 printers is shown. --script plays the user from FILE (actions in the\n"
    "package's ui/README.md) without a display; --screenshots saves pictures of the windows.\n";

struct Arguments {
  std::string printer;
  std::string script;
  std::string screenshots;
  bool help = false;
};

// The printer's name is the whole command line: the words that are not
// options, joined as the command line had them (one blank between).
std::optional<Arguments> Parse(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--script" || arg == "--screenshots") && i + 1 < argc) {
      (arg == "--script" ? a.script : a.screenshots) = argv[++i];
    } else if (arg == "--help") {
      a.help = true;
    } else if (arg == "--script" || arg == "--screenshots") {
      return std::nullopt;  // without its value
    } else {
      words.push_back(arg);
    }
  }
  for (const std::string& w : words) a.printer += (a.printer.empty() ? "" : " ") + w;
  return a;
}

#ifdef KLM71UT_WITH_QT
QIcon IconFrom(const std::vector<std::uint8_t>& bmp) {
  QPixmap pixmap;
  if (bmp.empty() || !pixmap.loadFromData(bmp.data(), static_cast<uint>(bmp.size()), "BMP")) return {};
  pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
  return QIcon(pixmap);
}

// The desktop: real windows and message boxes.
class QtHost : public app::WindowHost {
 public:
  explicit QtHost(klm::ui::Shell& shell) : shell_(shell), prompts_(nullptr) {}
  int MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override {
    return prompts_.MessageBox(text, caption, style);
  }
  int RunDialog(const app::UtilityApp& utility, const klm::res::DialogKey& key,
                klm::ui::DialogController& controller) override {
    return klm::ui::qt::RunDialog(utility.library(), key, controller, shell_);
  }
  void SetIcon(const std::vector<std::uint8_t>& bmp) override { QApplication::setWindowIcon(IconFrom(bmp)); }

 private:
  klm::ui::Shell& shell_;
  klm::ui::qt::QtPrompts prompts_;
};

// Scripted windows drawn offscreen, so their pictures can be saved.
class QtScriptHost : public app::ScriptHost {
 public:
  QtScriptHost(klm::ui::ScriptRunner& runner, klm::ui::Shell& shell) : ScriptHost(runner), shell_(shell) {}
  int RunDialog(const app::UtilityApp& utility, const klm::res::DialogKey& key,
                klm::ui::DialogController& controller) override {
    auto dialog = utility.library().Dialog(key);
    if (!dialog) return -1;
    klm::ui::qt::QtDialogView view(std::move(*dialog), &utility.library(), shell_);
    if (!view.Start(controller)) return -1;
    if (view.ended()) return view.result();
    view.show();
    return Play(view);
  }
  void SetIcon(const std::vector<std::uint8_t>& bmp) override { QApplication::setWindowIcon(IconFrom(bmp)); }

 private:
  klm::ui::Shell& shell_;
};

bool HasDisplay() {
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa && *qpa) return true;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}
#endif

int RunScript(int argc, char** argv, const Arguments& args, const app::StartOptions& options) {
  std::ifstream in(args.script, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "KLM71ut: cannot read the script " << args.script << "\n";
    return 2;
  }
  auto actions = klm::ui::ParseScript(text.str());
  if (!actions) {
    std::cerr << args.script << ": " << actions.error().message << "\n";
    return 2;
  }
  klm::ui::ScriptRunner runner(std::move(*actions), std::cout, args.screenshots);
  int rc = 0;
  if (!args.screenshots.empty()) {
#ifdef KLM71UT_WITH_QT
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    klm::ui::qt::QtShell shell;
    QtScriptHost host(runner, shell);
    rc = app::RunUtility(options, host, klm::utility::DefaultLinkServices());
#else
    (void)argc, (void)argv;
    std::cerr << "KLM71ut: pictures need the Qt view, which this build lacks\n";
    return 2;
#endif
  } else {
    klm::ui::PlatformShell shell;
    app::HeadlessScriptHost host(runner, shell);
    rc = app::RunUtility(options, host, klm::utility::DefaultLinkServices());
  }
  if (!runner.status()) {
    std::cerr << args.script << ": " << runner.status().error().message << "\n";
    return 2;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = Parse(argc, argv);
  if (args && args->help) {
    std::cout << kUsage;
    return 0;
  }
  if (!args || (!args->screenshots.empty() && args->script.empty())) {
    std::cerr << kUsage;
    return 2;
  }
  app::StartOptions options;
  options.command_line = args->printer;
  if (!args->script.empty()) return RunScript(argc, argv, *args, options);
#ifdef KLM71UT_WITH_QT
  if (!HasDisplay()) {
    std::cerr << "KLM71ut: no display to show the utility on (set DISPLAY, or play it with --script FILE)\n";
    return 1;
  }
  QApplication qt(argc, argv);
  klm::ui::qt::QtShell shell;
  QtHost host(shell);
  return app::RunUtility(options, host, klm::utility::DefaultLinkServices());
#else
  std::cerr << "KLM71ut: this build has no windows; play the utility with --script FILE\n";
  return 1;
#endif
}
