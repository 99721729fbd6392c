// klm71: the spooler's and the administrator's front end to a machine root.
// Each command area adds its own subcommands (commands.h).
#include <CLI/CLI.hpp>

#include "tools/klm71/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"klm71: install the Koravel LM-7100 package into a machine root and administer its printers.\n"
               "The machine root is $KLM71_ROOT, else $XDG_DATA_HOME/klm71, else ~/.local/share/klm71."};
  app.require_subcommand(1);
  app.fallthrough();  // --json may follow the subcommand
  klm::cli::CommandContext context;
  app.add_flag("--json", context.out.json, "Print JSON for scripts");

  // The order is the order of --help.
  klm::cli::AddInstallCommand(app, context);
  klm::cli::AddPrinterCommands(app, context);
  klm::cli::AddPrinterIoCommands(app, context);
  klm::cli::AddPortCommands(app, context);
  klm::cli::AddValueCommands(app, context);
  klm::cli::AddFormsCommand(app, context);
  klm::cli::AddLocaleCommands(app, context);
  klm::cli::AddDevmodeCommands(app, context);
  klm::cli::AddPropertiesCommand(app, context);
  klm::cli::AddPreferencesCommand(app, context);
  klm::cli::AddCapsCommand(app, context);
  klm::cli::AddQueryCommand(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return context.rc;
}
