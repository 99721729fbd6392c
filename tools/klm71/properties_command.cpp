// "klm71 properties": the printer's properties page, through the printer's
// driver library and the common property sheet; with --script a file of
// actions (ui/README.md) plays the user, so no display is needed.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/last_error_text.h"
#include "platform/win_errors.h"
#include "driver-ui/interface/printer_properties_runner.h"
#include "tools/klm71/commands.h"
#include "tools/klm71/sheet_script.h"
#include "tools/klm71/driver_session.h"

namespace klm::cli {
namespace {

struct PropertiesOptions {
  std::string printer;
  std::string script;
  std::string screenshots;
};

int RunProperties(const Output& out, const PropertiesOptions& o) {
  // Started for a person, a failure shows on the display too.
  auto fail = [&o](const Error& e) { return o.script.empty() ? FailOnDisplay(e) : Fail(e); };
  if (auto s = PlaySheetsFrom(o.script, o.screenshots); !s) return fail(s.error());
  {
    // A page that cannot open for want of paper data would read as "cancelled".
    DriverSession driver;
    if (auto s = driver.Open(o.printer); !s) return fail(s.error());
    if (auto s = driver.CheckPaperData(); !s) return fail(s.error());
  }
  klm::SetLastError(0);
  auto accepted = driver::RunPrinterProperties(o.printer);
  if (!accepted) return fail(accepted.error());
  // Not accepted, with a reason left behind: the sheet failed rather than
  // being cancelled.
  if (!*accepted && !GetLastErrorText().empty()) return fail(SheetFailure("the printer's properties", -1, o.script));
  if (!out.json) std::cout << (*accepted ? "Accepted.\n" : "Cancelled, or no display to show the page on.\n");
  else std::cout << nlohmann::json{{"accepted", *accepted}}.dump() << "\n";
  return 0;
}

}  // namespace

void AddPropertiesCommand(CLI::App& app, CommandContext& context) {
  auto o = std::make_shared<PropertiesOptions>();
  auto* properties = AddCommand(app, context, "properties",
      "Open a printer's properties page (needs a display, unless a script plays the user)", Access::kReads);
  properties->add_option("printer", o->printer, "Printer name")->required();
  properties->add_option("--script", o->script,
                         "Play the user from this file (actions in ui/README.md); no display needed");
  properties->add_option("--screenshots", o->screenshots,
                         "With --script: save a PNG of each window as it opens and after each tab change here");
  properties->callback([&context, o] { context.rc = RunProperties(context.out, *o); });
}

}  // namespace klm::cli
