// Start-up of KLM71ct: the prefix from its own file name, the unit from its
// argument, its resource library, one copy per prefix, then the main dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "paper-size-tool/editor_session.h"
#include "resources/resource_library.h"

namespace klm::ct {

struct ProgramOptions {
  std::string argument;                   // the whole argument text (unit switch)
  std::optional<std::string> script;      // --script FILE
  std::optional<std::string> screenshots; // --screenshots DIR
};

// "--script FILE" and "--screenshots DIR" anywhere; every other argument
// joined with blanks is the argument text.
Result<ProgramOptions> ParseProgramOptions(const std::vector<std::string>& args);

// The session of the program at `program_file` with `argument`: prefix,
// folders, unit, decimal character, code page, pipeline.
EditorSession MakeSession(const std::filesystem::path& program_file, const std::string& argument);

// Whether the editor may start, told so that a person started from the
// desktop knows what to do: ERROR_PATH_NOT_FOUND when there is no machine
// root (nothing to edit; an administrator installs the driver), then
// ERROR_ACCESS_DENIED for someone who is no administrator (the editor
// replaces the driver's paper files).
Status CheckMayStart();

// The name of the single-instance lock of `prefix`.
std::string InstanceName(const std::string& prefix);

}  // namespace klm::ct
