// compstui: the common property-sheet service as a library of the system
// directory. Drivers' sheet runners load it and call CommonPropertySheetUIW.
//
// The sheet shows in Qt when there is a display (or QT_QPA_PLATFORM names a
// windowing platform); without one the call fails. KLM71_SHEET_HEADLESS=ok|cancel runs it without a window and
// presses that button at once. KLM71_SHEET_SCRIPT=FILE plays the user from a
// script (ui/script.h) without a window, or under Qt's offscreen platform
// saving pictures to KLM71_SHEET_SCREENSHOTS=DIR when that is set.
// KLM71_SHEET_FOREIGN_PAGE=1 adds a small page of another party after the
// driver's (SheetOptions::foreign_page), so a driver's page is embedded.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "platform/export.h"
#include "platform/win_errors.h"
#include "ui/platform_shell.h"
#include "ui/script.h"
#include "ui/sheet_host/headless_sheet.h"
#include "ui/sheet_host/sheet_host.h"

#ifdef KLM71_SHEET_QT
#include <QApplication>

#include "ui/qt/qt_shell.h"
#include "ui/sheet_host/qt/qt_sheet.h"
#endif

namespace {

namespace sh = klm::ui::sheet;

sh::SheetOptions OptionsFromEnvironment() {
  sh::SheetOptions options;
  if (const char* v = std::getenv("KLM71_SHEET_FOREIGN_PAGE"); v && *v && std::string_view(v) != "0")
    options.foreign_page = true;
  return options;
}

// A window someone can answer. Qt's offscreen and minimal platforms have
// nobody to close the sheet, which would then never return.
bool HasDisplay() {
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa && *qpa) {
    const std::string_view platform(qpa);
    return platform.substr(0, 9) != "offscreen" && platform.substr(0, 7) != "minimal";
  }
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

#ifdef KLM71_SHEET_QT
// The process's application, made when the caller has none.
std::unique_ptr<QApplication> MakeApplication() {
  if (QApplication::instance() != nullptr) return nullptr;
  static int argc = 1;
  static char name[] = "compstui";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}
#endif

// A failed script is the call's failure, with ERROR_INVALID_DATA as the last
// error and the reason (naming the line) on standard error.
std::int32_t RunScript(const char* file, void* owner, klm::cpsui::PropSheetUiFn sheet, std::intptr_t lparam,
                       std::uint32_t* result, klm::ui::Shell& shell) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "compstui: cannot read the script " << file << "\n";
    klm::SetLastError(klm::ERROR_FILE_NOT_FOUND);
    return klm::cpsui::ERR_CPSUI_GETLASTERROR;
  }
  auto actions = klm::ui::ParseScript(text.str());
  if (!actions) {
    std::cerr << file << ": " << actions.error().message << "\n";
    klm::SetLastError(klm::ERROR_INVALID_DATA);
    return klm::cpsui::ERR_CPSUI_GETLASTERROR;
  }
  const char* pictures = std::getenv("KLM71_SHEET_SCREENSHOTS");
  klm::ui::ScriptRunner runner(std::move(*actions), std::cout, pictures && *pictures ? pictures : "");
  std::int32_t rc = klm::cpsui::ERR_CPSUI_GETLASTERROR;
  if (pictures && *pictures) {
#ifdef KLM71_SHEET_QT
    auto own_app = MakeApplication();
    klm::ui::qt::QtShell qt_shell;
    sh::QtSheet display(qt_shell);
    display.Script(&runner);
    rc = sh::RunPropertySheet(display, owner, sheet, lparam, result, OptionsFromEnvironment());
#else
    std::cerr << "compstui: pictures need the Qt view, which this build lacks\n";
#endif
  } else {
    sh::HeadlessSheet headless(&shell);
    headless.Script(&runner);
    rc = sh::RunPropertySheet(headless, owner, sheet, lparam, result, OptionsFromEnvironment());
  }
  if (!runner.status()) {
    std::cerr << file << ": " << runner.status().error().message << "\n";
    klm::SetLastError(klm::ERROR_INVALID_DATA);
    return klm::cpsui::ERR_CPSUI_GETLASTERROR;
  }
  return rc;
}

std::int32_t Run(void* owner, klm::cpsui::PropSheetUiFn sheet, std::intptr_t lparam, std::uint32_t* result) {
  klm::ui::PlatformShell shell;
  if (const char* script = std::getenv("KLM71_SHEET_SCRIPT"); script && *script)
    return RunScript(script, owner, sheet, lparam, result, shell);
  if (const char* mode = std::getenv("KLM71_SHEET_HEADLESS"); mode && *mode) {
    const int button = std::string_view(mode) == "ok" ? klm::ui::IDOK : klm::ui::IDCANCEL;
    sh::HeadlessSheet headless(&shell);
    headless.OnShow([button](sh::HeadlessSheet& s) { s.Frame()->Click(button); });
    return sh::RunPropertySheet(headless, owner, sheet, lparam, result, OptionsFromEnvironment());
  }
#ifdef KLM71_SHEET_QT
  // Without a display Qt would end the process; the caller hears failure instead.
  if (QApplication::instance() == nullptr && !HasDisplay()) return klm::cpsui::ERR_CPSUI_GETLASTERROR;
  auto own_app = MakeApplication();
  klm::ui::qt::QtShell qt_shell;  // help in the package's help window
  sh::QtSheet display(qt_shell);
  return sh::RunPropertySheet(display, owner, sheet, lparam, result, OptionsFromEnvironment());
#else
  (void)HasDisplay;
  return klm::cpsui::ERR_CPSUI_GETLASTERROR;
#endif
}

}  // namespace

KLM71_EXPORT std::int32_t CommonPropertySheetUIW(
    void* owner, klm::cpsui::PropSheetUiFn sheet, std::intptr_t lparam, std::uint32_t* result) {
  try {
    return Run(owner, sheet, lparam, result);
  } catch (...) {
    return klm::cpsui::ERR_CPSUI_GETLASTERROR;
  }
}

// Drivers call the entry through compstui.h's one declaration of its type.
static_assert(std::is_same_v<decltype(&CommonPropertySheetUIW), klm::cpsui::CommonPropertySheetFn>);
