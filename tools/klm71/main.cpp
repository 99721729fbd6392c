// klm71: the spooler's and the administrator's front end to a machine root.
// Each command area adds its own subcommands (commands.h); what every command
// shares (--json, --quiet, --version, errors, unknown commands, a missing
// machine root) is handled here once.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <iostream>
#include <sstream>

#include "platform/machine_root.h"
#include "platform/store_snapshot.h"
#include "platform/system.h"
#include "tools/klm71/commands.h"
#include "utility/port_switch.h"

namespace klm::cli {

CLI::App* AddCommand(CLI::App& parent, CommandContext& context, const std::string& name,
                     const std::string& description, Access access) {
  CLI::App* command = parent.add_subcommand(name, description);
  context.access[command] = access;
  return command;
}

CLI::App* AddGroup(CLI::App& parent, const std::string& name, const std::string& description) {
  // At most one command follows; that one is required is checked with the
  // access (CheckCommand), so that a mistyped one is named as such.
  return parent.add_subcommand(name, description)->require_subcommand(0, 1);
}

namespace {

// --json and --quiet on every command a command line can reach: those its
// words name (all of them when `words` is empty). Each flag costs as much
// to make as a short command's own work, so the rest of an area goes without.
void AddSharedFlags(CLI::App& app, Output& out, const std::set<std::string_view>& words) {
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (!words.empty() && words.count(sub->get_name()) == 0) continue;
    sub->add_flag("--json", out.json, "Print JSON for scripts (errors too)");
    sub->add_flag("-q,--quiet", out.quiet, "Print nothing for a change that succeeded");
    AddSharedFlags(*sub, out, words);
  }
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
    {AddConfigCommands, {"config"}},
    {AddOpenCommand, {"open"}},
};

// The words of argv that are no options, up to "--" (the program's and the
// groups' own options take no values).
std::vector<std::string_view> Words(int argc, char** argv) {
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.empty() && arg[0] != '-') words.push_back(arg);
  }
  return words;
}

bool Adds(const Area& area, std::string_view command) {
  return !command.empty() && std::find(area.names.begin(), area.names.end(), command) != area.names.end();
}

// The program with the areas of `command`, or with every area when no area
// adds it (help, a mistyped name, none given), so those see the whole list.
std::unique_ptr<CLI::App> MakeApp(CommandContext& context, std::string_view command,
                                  const std::set<std::string_view>& words) {
  auto app = std::make_unique<CLI::App>(
      "klm71: install the Koravel LM-7100 package into a machine root and administer its printers.\n"
      "The machine root is $KLM71_ROOT, else the private root $XDG_DATA_HOME/klm71 (~/.local/share/klm71)\n"
      "when it holds a machine, else the system root /var/lib/klm71 when it exists, else the private root.");
  app->require_subcommand(0, 1);
  app->fallthrough();  // --json may follow the subcommand
  // Words no command takes are named by CheckCommand, which can tell a
  // mistyped command from a stray argument; every command inherits this.
  app->allow_extras();
  app->set_version_flag("--version", std::string("klm71 ") + KLM71_VERSION);
  app->add_flag("--json", context.out.json, "Print JSON for scripts (errors too)");
  app->add_flag("-q,--quiet", context.out.quiet, "Print nothing for a change that succeeded");
  const bool known = std::any_of(std::begin(kAreas), std::end(kAreas),
                                 [&](const Area& area) { return Adds(area, command); });
  for (const Area& area : kAreas) {
    if (!known || Adds(area, command)) area.add(*app, context);
  }
  AddSharedFlags(*app, context.out, known ? words : std::set<std::string_view>{});
  return app;
}

// The program for argv: only the area of the command it names and, in a
// group, only the command named after it. A word that names no command of
// its group gets the whole group, so that it is reported as a mistyped
// command among the group's commands.
std::unique_ptr<CLI::App> MakeAppFor(CommandContext& context, int argc, char** argv) {
  const std::vector<std::string_view> line = Words(argc, argv);
  const std::string_view command = line.empty() ? std::string_view() : line[0];
  const std::set<std::string_view> words(argv + 1, argv + argc);
  if (line.size() >= 2) context.named.emplace(std::string(line[0]), std::string(line[1]));
  auto app = MakeApp(context, command, words);
  if (!context.asked_named_group || context.built_named) return app;
  context.named.clear();
  context.access.clear();
  return MakeApp(context, command, words);
}

std::string Spelled(const std::vector<CLI::App*>& path) {
  std::string words = "klm71";
  for (const CLI::App* command : path) words += " " + command->get_name();
  return words;
}

// A printer utility or printer command that was killed in a serial exchange
// left its printer on "FILE:"; an administrator's next run puts it back (a
// plain user's run cannot change the store).
void RepairPortSwitches() {
  if (!platform::MachineRootExists() || !platform::IsAdministrator()) return;
  auto repaired = utility::RepairInterruptedPortSwitches();
  if (!repaired) return;
  for (const auto& r : *repaired)
    std::cerr << "klm71: printer " << r.printer << " was left on FILE: by an interrupted exchange; its port "
              << r.port << " is put back\n";
}

// Runs once the command line is parsed, before any command: the command it
// names must exist, and its declared access must hold on this machine.
Access CheckCommand(CLI::App& app, const CommandContext& context) {
  std::vector<CLI::App*> path;
  for (CLI::App* at = &app;;) {
    const auto chosen = at->get_subcommands();
    if (chosen.empty()) break;
    at = chosen.front();
    path.push_back(at);
  }
  CLI::App& last = path.empty() ? app : *path.back();
  const auto fail = [](const Error& error) { throw CLI::RuntimeError(Fail(error)); };
  const auto left = app.remaining(true);
  const bool group = !last.get_subcommands([](CLI::App*) { return true; }).empty();
  if (group && !left.empty() && !left.front().empty() && left.front()[0] != '-')
    fail(MakeError(ERROR_INVALID_PARAMETER, "unknown command " + left.front() + " (\"" + Spelled(path) +
                                                " --help\" lists the commands)"));
  if (!left.empty()) {
    std::string words;
    for (const auto& word : left) words += " " + word;
    fail(MakeError(ERROR_INVALID_PARAMETER, "\"" + Spelled(path) + "\" does not take" + words + " (\"" +
                                                Spelled(path) + " --help\" lists what it takes)"));
  }
  if (group)
    fail(MakeError(ERROR_INVALID_PARAMETER,
                   "\"" + Spelled(path) + "\" needs a command (\"" + Spelled(path) + " --help\" lists them)"));
  const auto declared = context.access.find(&last);
  const Access access = declared == context.access.end() ? Access::kChanges : declared->second;
  if ((access == Access::kChanges || access == Access::kChangesInSteps) && !platform::IsAdministrator())
    fail(MakeError(ERROR_ACCESS_DENIED, "\"" + Spelled(path) +
                                            "\" changes the machine and needs an administrator (root or group "
                                            "lpadmin; KLM71_ADMIN=1 for a private machine root)"));
  if (access == Access::kReads && !platform::MachineRootExists())
    fail(MakeError(ERROR_PATH_NOT_FOUND, "there is no machine root at " + platform::MachineRoot().string() +
                                             " (KLM71_ROOT, else the private root, else the system root); "
                                             "\"klm71 install\" makes one there"));
  RepairPortSwitches();
  return access;
}

// A command that changes the machine changes all of it or nothing: its
// writes, the driver's included, are one transaction of the store, made
// lasting only when the command succeeded, and what it reports is printed
// only once they are (a full disk may refuse them at the very end).
class OneChange {
 public:
  OneChange() : held_(std::cout.rdbuf(text_.rdbuf())) { change_.emplace(); }
  ~OneChange() { Restore(); }
  OneChange(const OneChange&) = delete;
  OneChange& operator=(const OneChange&) = delete;

  int Finish(int rc) {
    Status committed = rc == 0 ? change_->Commit() : Status();
    change_.reset();  // a change not committed is undone here
    Restore();
    // What a command reports of a change that was then refused is untrue.
    if (!committed) return Fail(committed.error());
    std::cout << text_.str() << std::flush;
    return rc;
  }

 private:
  void Restore() {
    if (held_) std::cout.rdbuf(held_);
    held_ = nullptr;
  }
  std::ostringstream text_;
  std::streambuf* held_;
  std::optional<platform::StoreChange> change_;
};

}  // namespace
}  // namespace klm::cli

int main(int argc, char** argv) {
  klm::cli::CommandContext context;
  klm::cli::ReportErrorsTo(&context.out);
  std::unique_ptr<CLI::App> app = klm::cli::MakeAppFor(context, argc, argv);
  std::optional<klm::cli::OneChange> change;
  app->parse_complete_callback([&] {
    if (klm::cli::CheckCommand(*app, context) == klm::cli::Access::kChanges) change.emplace();
  });
  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    change.reset();
    return app->exit(e);
  }
  return change ? change->Finish(context.rc) : context.rc;
}
