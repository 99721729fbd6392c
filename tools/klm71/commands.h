// The klm71 command's areas. Each Add* function adds one area's subcommands
// to the program; a subcommand's options live as long as its callbacks, and
// a failing command sets `rc` after naming what went wrong on stderr.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/klm71/output.h"

namespace klm::cli {

// What every command shares: how to print, and the program's exit code.
struct CommandContext {
  Output out;
  int rc = 0;
};

// Given to every command by main, so that a new one has them too: --json and
// --quiet in its help, "unknown command NAME" for a mistyped one, and for a
// command that only reads, a refusal to run on a machine root that does not
// exist (it would otherwise be made empty and answer as if it were real).
// A command only reads when its name is one of OnlyReads' words.
bool OnlyReads(const std::vector<std::string>& command_path);
// Every other command changes the machine and needs an administrator (root,
// group lpadmin, or KLM71_ADMIN=1 for a private machine root), checked once
// by main before it runs; "devmode show" reads only a file and needs neither.
bool TouchesNoMachine(const std::vector<std::string>& command_path);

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
// open formats|utility|preferences: the desktop launchers' windows
void AddOpenCommand(CLI::App& app, CommandContext& context);

}  // namespace klm::cli
