// The klm71 command's areas. Each Add* function adds one area's subcommands
// to the program; a subcommand's options live as long as its callbacks, and
// a failing command sets `rc` after naming what went wrong on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <string_view>

#include "tools/klm71/output.h"

namespace klm::cli {

// What a command does to the machine root, declared where the command is
// defined; main checks it once, after parsing and before the command runs.
enum class Access {
  kNone,     // reads only files its command line names ("devmode show")
  kReads,    // reads the machine; refused on a machine root that does not exist,
             // which it would otherwise make empty and answer from as if it were real
  kChanges,  // changes the machine; needs an administrator (root, group lpadmin,
             // or KLM71_ADMIN=1 for a private machine root). All its writes are
             // one store transaction, made lasting only when it succeeds.
  kChangesInSteps,  // as kChanges, but the command decides when its writes last:
                    // over a long exchange with the printer whose steps others
                    // must see at once (the port switch and its record), or
                    // beside files it places, committed once they are in place
};

// What every command shares: how to print, and the program's exit code.
struct CommandContext {
  Output out;
  int rc = 0;
  // Every runnable command's declared access (AddCommand); a command missing
  // here is treated as one that changes the machine.
  std::map<const CLI::App*, Access> access;
  // The command the command line names after a group's name ("printer" ->
  // "list"); empty while every command is built (help, no command).
  std::map<std::string, std::string, std::less<>> named;

  // Whether the command `command` of `group` is built: only the one the
  // command line names, as building every option of every command cost more
  // than a short command's own work.
  bool Builds(const CLI::App& group, std::string_view command) {
    const auto it = named.find(group.get_name());
    if (it == named.end()) return true;
    asked_named_group = true;
    if (it->second != command) return false;
    built_named = true;
    return true;
  }
  // Whether a group named on the command line was built, and whether the
  // command named after it was among its commands.
  bool asked_named_group = false, built_named = false;
};

// A command of `parent` that runs: its name, its line of help and its access.
CLI::App* AddCommand(CLI::App& parent, CommandContext& context, const std::string& name,
                     const std::string& description, Access access);
// A command that only groups others ("printer", "cups"); one of them must follow.
CLI::App* AddGroup(CLI::App& parent, const std::string& name, const std::string& description);

// install
void AddInstallCommand(CLI::App& app, CommandContext& context);
// printer add|list|show|remove|set-port
void AddPrinterCommands(CLI::App& app, CommandContext& context);
// printer status|get|set: the printer itself over its port (after AddPrinterCommands)
void AddPrinterIoCommands(CLI::App& app, CommandContext& context);
// port map|list
void AddPortCommands(CLI::App& app, CommandContext& context);
// reg get|set, printer-data get|set: typed values
void AddValueCommands(CLI::App& app, CommandContext& context);
// forms
void AddFormsCommand(CLI::App& app, CommandContext& context);
// locale show|set
void AddLocaleCommands(CLI::App& app, CommandContext& context);
// caps, through the driver library
void AddCapsCommand(CLI::App& app, CommandContext& context);
// devmode show|default|merge
void AddDevmodeCommands(CLI::App& app, CommandContext& context);
// query, through the driver library
void AddQueryCommand(CLI::App& app, CommandContext& context);
// properties
void AddPropertiesCommand(CLI::App& app, CommandContext& context);
// preferences
void AddPreferencesCommand(CLI::App& app, CommandContext& context);
// cups ppd, through the driver library
void AddCupsCommands(CLI::App& app, CommandContext& context);
// config export|apply: the machine as one JSON document
void AddConfigCommands(CLI::App& app, CommandContext& context);
// open formats|utility|preferences: the desktop launchers' windows
void AddOpenCommand(CLI::App& app, CommandContext& context);

}  // namespace klm::cli
