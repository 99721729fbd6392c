// Where the machine's state lives. Every process of the package finds the same
// root, so they all see one registry, one spooler and one driver directory.
#pragma once

#include <filesystem>

namespace klm::platform {

// The folder KLM71_ROOT names; else the user's private root when it holds a
// machine store; else the system root when its folder exists (the package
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

// Whether the machine root holds a machine store yet. Opening the store
// makes one, so a program that only reads asks this first.
bool MachineRootExists();

}  // namespace klm::platform
