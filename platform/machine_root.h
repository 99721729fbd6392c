// Where the machine's state lives. Every process of the package finds the same
// root, so they all see one registry, one spooler and one driver directory.
#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace klm::platform {

// The folder KLM71_ROOT names; else the user's private root when it holds a
// machine store and a driver is installed in it; else the system root when its folder exists (the package
// makes it); else the private root. Read anew on every call (tests switch
// roots).
std::filesystem::path MachineRoot();
// The same without a copy, for callers that ask on every call: valid on this
// thread until its next call here.
const std::filesystem::path& CurrentMachineRoot();

// $XDG_DATA_HOME/klm71, else ~/.local/share/klm71.
std::filesystem::path PrivateMachineRoot();

// /var/lib/klm71 (the build's KLM71_SYSTEM_ROOT); the environment variable
// KLM71_SYSTEM_ROOT moves it, for tests.
std::filesystem::path SystemMachineRoot();

// The printer-driver directory of the local machine (default environment).
// Its subfolder "3" holds the driver's libraries, programs and data files.
std::filesystem::path PrinterDriverDirectory();

// The driver's data folder: PrinterDriverDirectory() / "3".
std::filesystem::path DriverDataDirectory();

// The system directory, where the spooler's own libraries live.
std::filesystem::path SystemDirectory();

// Whether the machine root holds a machine store yet. Reads never make one;
// the first change does.
bool MachineRootExists();

// Makes the machine root and its store where there are none, as the first
// change would (an installer does this before laying folders below it, so
// they follow the root's owner and group). Errors as a change gives them.
Status PrepareMachineRoot();

// "the machine root R", and where R is not the system root but that exists
// too, " (the system root S exists too; KLM71_ROOT=S uses it)": for
// messages about a printer or driver that the root in use lacks.
std::string MachineRootInUse();

}  // namespace klm::platform
