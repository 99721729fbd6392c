// "klm71 preferences": a printer's printing preferences as an application
// opens them (DrvDocumentProperties with the prompt bit, through the
// printer's driver library and the common property sheet). With --script a
// file of actions (ui/README.md) plays the user, so no display is needed.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver-ui/layout/devmode_layout.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/devmode_file.h"
#include "tools/klm71/driver_session.h"
#include "tools/klm71/sheet_script.h"

namespace klm::cli {
namespace {

struct PreferencesOptions {
  std::string printer;
  std::string in_file;
  std::string out_file;
  std::string script;
  std::string screenshots;
  bool user_default = false;
  bool embedded = false;
};

int RunPreferences(const Output& out, const PreferencesOptions& o) {
  // Started for a person (a launcher), a failure shows on the display too.
  auto fail = [&o](const Error& e) { return o.script.empty() ? FailOnDisplay(e) : Fail(e); };
  // The sheet service adds an application's page beside the driver's.
  if (o.embedded) ::setenv("KLM71_SHEET_FOREIGN_PAGE", "1", 1);
  if (auto s = PlaySheetsFrom(o.script, o.screenshots); !s) return fail(s.error());

  DriverSession driver;
  if (auto s = driver.Open(o.printer); !s) return fail(s.error());
  // A sheet that cannot open for want of paper data would read as a bare failure.
  if (auto s = driver.CheckPaperData(); !s) return fail(s.error());
  auto props = driver.Entry(driver::entry::DrvDocumentProperties);
  if (!props) return fail(props.error());
  auto* printer = static_cast<platform::PrinterHandle*>(driver.printer());

  // What the window starts from: a given DEVMODE, else (for the per-user
  // default) the one stored, else the driver's own for the printer.
  std::vector<std::uint8_t> input;
  if (!o.in_file.empty()) {
    auto read = ReadDevmodeFile(o.in_file);
    if (!read) return fail(read.error());
    input = std::move(*read);
  } else if (o.user_default) {
    if (auto info = platform::GetPrinter(printer); info && !info->user_devmode.empty()) input = info->user_devmode;
  }

  std::uint32_t mode = driver::DM_PROMPT | driver::DM_COPY;
  if (o.user_default) mode |= driver::DM_USER_DEFAULT;
  driver::Devmode output = driver::Devmode::Zeroed();
  klm::SetLastError(0);
  const std::int32_t answer = (*props)(nullptr, driver.printer(), driver.name(), &output,
                                       input.empty() ? nullptr : input.data(), mode);
  if (answer < 0) return fail(SheetFailure("the printing preferences", answer, o.script));
  const bool accepted = answer == 1;
  if (accepted && o.user_default) {
    if (auto s = platform::SetUserDevmode(printer, output.Bytes()); !s) return fail(s.error());
  }
  if (accepted && !o.out_file.empty()) {
    std::ofstream file(o.out_file, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(output.Bytes().data()),
               static_cast<std::streamsize>(output.Bytes().size()));
    if (!file.flush()) return Fail("cannot write " + o.out_file);
  }
  if (out.json) {
    std::cout << nlohmann::json{{"answer", answer}, {"accepted", accepted}}.dump() << "\n";
  } else {
    std::cout << (accepted ? "Accepted (IDOK)." : "Cancelled (IDCANCEL).");
    if (accepted && o.user_default) std::cout << " Stored as this user's default.";
    if (accepted && !o.out_file.empty()) std::cout << " Written to " << o.out_file << ".";
    std::cout << "\n";
  }
  return 0;
}

}  // namespace

void AddPreferencesCommand(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<PreferencesOptions>();
  auto* prefs = AddCommand(app, context, "preferences",
      "Open a printer's printing preferences as an application does (needs a display, unless a script plays the user)",
      Access::kReads);
  prefs->add_option("printer", o->printer, "The printer's name")->required();
  prefs->add_flag("--user-default", o->user_default,
                  "Edit this user's default settings for the printer (stored when accepted)");
  prefs->add_flag("--embedded", o->embedded,
                  "Show the sheet with a second page of another party, as an application's print dialog does, "
                  "so the driver's classic page is shown instead of its own window");
  prefs->add_option("--in", o->in_file, "Start from the DEVMODE in this file");
  prefs->add_option("--out", o->out_file, "When accepted, write the resulting DEVMODE to this file");
  prefs->add_option("--script", o->script,
                    "Play the user from this file (actions in ui/README.md); no display needed");
  prefs->add_option("--screenshots", o->screenshots,
                    "With --script: save a PNG of each window as it opens and after each tab change here");
  prefs->callback([&context, o] { context.rc = RunPreferences(context.out, *o); });
}

}  // namespace klm::cli
