// klm71: the spooler's and the administrator's front end to a machine root.
// Each command area adds its own subcommands (commands.h); what every command
// shares (--json, --quiet, --version, errors, unknown commands, a missing
// machine root) is handled here once.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// The command areas in the order of --help, each with the top-level
// commands it adds to. A command line names one of them, so only its areas
// are built: building every option of every command cost more than most
// commands themselves.
using AddArea = void (*)(CLI::App&, CommandContext&);
struct Area {
  AddArea add;
  std::array<std::string_view, 2> names;
};
constexpr Area kAreas[] = {
    {AddInstallCommand, {"install"}},
    {AddPrinterCommands, {"printer"}},
    {AddPrinterIoCommands, {"printer"}},  // adds to "printer", so comes after it
    {AddPortCommands, {"port"}},
    {AddValueCommands, {"reg", "printer-data"}},
    {AddFormsCommand, {"forms"}},
    {AddLocaleCommands, {"locale"}},
    {AddDevmodeCommands, {"devmode"}},
    {AddPropertiesCommand, {"properties"}},
    {AddPreferencesCommand, {"preferences"}},
    {AddCapsCommand, {"caps"}},
    {AddQueryCommand, {"query"}},
    {AddCupsCommands, {"cups"}},
    {AddOpenCommand, {"open"}},
};

// The top-level command argv names: its first word that is no option (the
// program's own options take no values), or none.
std::string_view NamedCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.empty() && arg[0] != '-') return arg;
  }
  return {};
}

bool Adds(const Area& area, std::string_view command) {
  return !command.empty() && std::find(area.names.begin(), area.names.end(), command) != area.names.end();
}

// The program with the areas of `command`, or with every area when no area
// adds it (help, a mistyped name, none given), so those see the whole list.
std::unique_ptr<CLI::App> MakeApp(CommandContext& context, std::string_view command) {
  auto app = std::make_unique<CLI::App>(
      "klm71: install the Koravel LM-7100 package into a machine root and administer its printers.\n"
      "The machine root is $KLM71_ROOT, else the private root $XDG_DATA_HOME/klm71 (~/.local/share/klm71)\n"
      "when it holds a machine, else the system root /var/lib/klm71 when it exists, else the private root.");
  app->require_subcommand(1);
  app->fallthrough();  // --json may follow the subcommand
  app->set_version_flag("--version", std::string("klm71 ") + KLM71_VERSION);
  app->add_flag("--json", context.out.json, "Print JSON for scripts (errors too)");
  app->add_flag("-q,--quiet", context.out.quiet, "Print nothing for a change that succeeded");
  const bool known = std::any_of(std::begin(kAreas), std::end(kAreas),
                                 [&](const Area& area) { return Adds(area, command); });
  for (const Area& area : kAreas) {
    if (!known || Adds(area, command)) area.add(*app, context);
  }
  AddSharedFlags(*app, context.out);
  return app;
}

}  // namespace
}  // namespace klm::cli

int main(int argc, char** argv) {
  klm::cli::CommandContext context;
  klm::cli::ReportErrorsTo(&context.out);
  std::unique_ptr<CLI::App> app = klm::cli::MakeApp(context, klm::cli::NamedCommand(argc, argv));
  const klm::cli::CommandPath path = klm::cli::Walk(*app, argc, argv);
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
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app->exit(e);
  }
  return context.rc;
}
