// compstui: the common property-sheet service as a library of the system
// directory. Drivers' sheet runners load it and call CommonPropertySheetUIW.
//
// The sheet is shown through the program host (ui/host): on the display
// when there is one (without one the call fails, saying so in the last
// error's text). KLM71_SHEET_HEADLESS=ok|cancel runs it without a window and
// presses that button at once. KLM71_SHEET_SCRIPT=FILE plays the user from a
// script (ui/script.h) without a window, or under Qt's offscreen platform
// saving pictures to KLM71_SHEET_SCREENSHOTS=DIR when that is set.
// KLM71_SHEET_FOREIGN_PAGE=1 adds a small page of another party after the
// driver's (SheetOptions::foreign_page), so a driver's page is embedded.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <type_traits>

#include "platform/last_error_text.h"
#include "platform/export.h"
#include "platform/win_errors.h"
#include "ui/host/program_host.h"
#include "ui/platform_shell.h"
#include "ui/sheet_host/headless_sheet.h"
#include "ui/sheet_host/sheet_host.h"

namespace {

namespace sh = klm::ui::sheet;
namespace host = klm::ui::host;

constexpr const char* kService = "compstui";

sh::SheetOptions OptionsFromEnvironment() {
  sh::SheetOptions options;
  if (const char* v = std::getenv("KLM71_SHEET_FOREIGN_PAGE"); v && *v && std::string_view(v) != "0")
    options.foreign_page = true;
  return options;
}

// The sheet's window and the dialogs its pages run, on the host's windows.
class HostSheet : public sh::SheetDisplay {
 public:
  explicit HostSheet(host::Windows& windows) : windows_(windows) {}
  int RunFrame(void*, const klm::res::ResourceLibrary& library, const klm::res::DialogKey& key,
               klm::ui::DialogController& controller) override {
    return windows_.RunDialog(library, key, controller);
  }
  int RunDialog(klm::ui::DialogView& owner, const klm::res::ResourceLibrary& library, const klm::res::DialogKey& key,
                klm::ui::DialogController& controller) override {
    return windows_.RunDialog(library, key, controller, &owner);
  }

 private:
  host::Windows& windows_;
};

// The call's failure: the reason goes to the caller as the last error and
// its text (and on standard error, for a person at a terminal).
std::int32_t Failed(const klm::Error& why) {
  std::cerr << kService << ": " << why.message << "\n";
  klm::SetLastError(why.code, why.message);
  return klm::cpsui::ERR_CPSUI_GETLASTERROR;
}

std::int32_t Run(void* owner, klm::cpsui::PropSheetUiFn sheet, std::intptr_t lparam, std::uint32_t* result) {
  const sh::SheetOptions options = OptionsFromEnvironment();
  auto run = [&](host::Windows& windows) {
    HostSheet display(windows);
    return sh::RunPropertySheet(display, owner, sheet, lparam, result, options);
  };
  if (const char* script = std::getenv("KLM71_SHEET_SCRIPT"); script && *script) {
    const char* pictures = std::getenv("KLM71_SHEET_SCREENSHOTS");
    auto played = host::PlayScript(kService, script, pictures ? pictures : "", std::cout, run);
    if (!played) return Failed(played.error());
    return *played;
  }
  if (const char* mode = std::getenv("KLM71_SHEET_HEADLESS"); mode && *mode) {
    const int button = std::string_view(mode) == "ok" ? klm::ui::IDOK : klm::ui::IDCANCEL;
    klm::ui::PlatformShell shell;
    sh::HeadlessSheet headless(&shell);
    headless.OnShow([button](sh::HeadlessSheet& s) { s.Frame()->Click(button); });
    return sh::RunPropertySheet(headless, owner, sheet, lparam, result, options);
  }
  auto shown = host::ShowWindows(kService, run);
  if (!shown) return Failed(shown.error());
  return *shown;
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
