// klm71: the spooler's and the administrator's front end to a machine root.
// Each command area adds its own subcommands (commands.h); what every command
// shares (--json, --quiet, --version, errors, unknown commands, a missing
// machine root) is handled here once.
#include <CLI/CLI.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/system.h"
#include "tools/klm71/commands.h"

namespace klm::cli {

bool OnlyReads(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  // "preferences --user-default" stores the user's own setting, no administrator's.
  // "open" only starts a window, which keeps its own rules.
  static const std::set<std::string> kReadingAreas = {"forms", "caps", "query", "properties", "preferences", "open"};
  static const std::set<std::string> kReadingWords = {"list", "show", "get", "status", "default", "merge", "ppd", "options"};
  // "devmode show" reads a file, not the machine.
  if (TouchesNoMachine(path)) return false;
  return kReadingAreas.count(path[0]) > 0 || kReadingWords.count(path.back()) > 0;
}

bool TouchesNoMachine(const std::vector<std::string>& path) {
  return path.size() >= 2 && path[0] == "devmode" && path[1] == "show";
}

namespace {

// The subcommands argv names, and the first word that names none where one
// was needed. Options before the last subcommand take no values (--json,
// --quiet), so every other word is a command name until a leaf is reached.
struct CommandPath {
  std::vector<std::string> names;
  std::optional<std::string> unknown;
};

CommandPath Walk(CLI::App& app, int argc, char** argv) {
  CommandPath path;
  CLI::App* current = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (!arg.empty() && arg[0] == '-') continue;
    const auto subs = current->get_subcommands([](CLI::App*) { return true; });
    if (subs.empty()) break;
    CLI::App* next = nullptr;
    for (CLI::App* sub : subs) {
      if (sub->check_name(arg)) next = sub;
    }
    if (!next) {
      path.unknown = arg;
      break;
    }
    path.names.push_back(arg);
    current = next;
  }
  return path;
}

void AddSharedFlags(CLI::App& app, Output& out) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    sub->add_flag("--json", out.json, "Print JSON for scripts (errors too)");
    sub->add_flag("-q,--quiet", out.quiet, "Print nothing for a change that succeeded");
    AddSharedFlags(*sub, out);
  }
}

bool HasFlag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == flag) return true;
  }
  return false;
}

}  // namespace
}  // namespace klm::cli

int main(int argc, char** argv) {
  CLI::App app{"klm71: install the Koravel LM-7100 package into a machine root and administer its printers.\n"
               "The machine root is $KLM71_ROOT, else the private root $XDG_DATA_HOME/klm71 (~/.local/share/klm71)\n"
               "when it holds a machine, else the system root /var/lib/klm71 when it exists, else the private root."};
  app.require_subcommand(1);
  app.fallthrough();  // --json may follow the subcommand
  app.set_version_flag("--version", std::string("klm71 ") + KLM71_VERSION);
  klm::cli::CommandContext context;
  klm::cli::ReportErrorsTo(&context.out);
  app.add_flag("--json", context.out.json, "Print JSON for scripts (errors too)");
  app.add_flag("-q,--quiet", context.out.quiet, "Print nothing for a change that succeeded");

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
  klm::cli::AddCupsCommands(app, context);
  klm::cli::AddOpenCommand(app, context);
  klm::cli::AddSharedFlags(app, context.out);

  const klm::cli::CommandPath path = klm::cli::Walk(app, argc, argv);
  const bool wants_help = klm::cli::HasFlag(argc, argv, "--help") || klm::cli::HasFlag(argc, argv, "-h") ||
                          klm::cli::HasFlag(argc, argv, "--version");
  if (!wants_help) {
    context.out.json = klm::cli::HasFlag(argc, argv, "--json");
    if (path.unknown) {
      std::string where = "klm71";
      for (const auto& name : path.names) where += " " + name;
      return klm::cli::Fail(klm::MakeError(klm::ERROR_INVALID_PARAMETER,
                                           "unknown command " + *path.unknown + " (\"" + where +
                                               " --help\" lists the commands)"));
    }
    const bool changes = !path.names.empty() && !klm::cli::OnlyReads(path.names) &&
                         !klm::cli::TouchesNoMachine(path.names);
    if (changes && !klm::platform::IsAdministrator()) {
      std::string command = "klm71";
      for (const auto& name : path.names) command += " " + name;
      return klm::cli::Fail(klm::MakeError(
          klm::ERROR_ACCESS_DENIED,
          "\"" + command + "\" changes the machine and needs an administrator (root or group lpadmin; "
          "KLM71_ADMIN=1 for a private machine root)"));
    }
    if (klm::cli::OnlyReads(path.names) && !klm::platform::MachineRootExists()) {
      return klm::cli::Fail(klm::MakeError(
          klm::ERROR_PATH_NOT_FOUND,
          "there is no machine root at " + klm::platform::MachineRoot().string() +
              " (KLM71_ROOT, else the private root, else the system root); \"klm71 install\" makes one there"));
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return context.rc;
}
