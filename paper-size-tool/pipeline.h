// Compile and register: the custom formats as QMD source text in the
// temporary folder, compiled by the paper-data compiler (prefix + "pc"),
// converted by the converter (prefix + "cv") into the printer registration
// command file, and the three files placed in a target folder (the driver's
// data folder, or an export folder) together or not at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "paper-data/source_text.h"
#include "platform/result.h"

namespace klm::ct {

// Paths handed to the outside programs live in 260-byte buffers there.
inline constexpr std::size_t kMaxPathLength = 259;
// The platform's longest command line.
inline constexpr std::size_t kMaxCommandLine = 32767;

struct PipelineSetup {
  std::filesystem::path program_folder;  // holds prefix + "pc" and prefix + "cv"
  std::string prefix;                    // "KLM71"
  std::filesystem::path temp_folder;     // the user's temporary folder
  std::uint32_t code_page = 0;           // of the source text; 0: the user's
  // An outside program still running after this long is stopped and the run fails.
  std::chrono::milliseconds time_limit{120000};
  // Runs repeatedly while an outside program runs, given its name (keeps the
  // windows painted, offers a Cancel), and once with "" when it ended. True
  // once the user cancelled: the program is killed and the run fails with
  // the target folder as it was.
  std::function<bool(const std::string& program)> wait;
};

// "pdt" + last two characters of byModelCode + last two of bySeriesCode + ".bin".
std::string CommandFileName(const paperdata::SourceHeader& header);

// `path` in double quotes for a command line; nullopt when it cannot be
// quoted (it holds a quote) or is too long for the programs' buffers.
std::optional<std::string> QuotedPath(const std::string& path);

// The two command lines, quoted, at their needed length; an error naming the
// path that does not fit.
Result<std::string> CompilerCommandLine(const PipelineSetup& setup);
Result<std::string> ConverterCommandLine(const PipelineSetup& setup, const std::string& command_file);

// The three file names in the target folder.
struct RegisteredFiles {
  std::string source, compiled, command;
};
RegisteredFiles TargetNames(const std::string& prefix, const paperdata::SourceHeader& header);

// Writes the source from `header` and the custom formats among `papers`
// (`import_file`: that file copied unchanged instead), compiles, converts and
// places the three files in `target_folder`. Each run works in a folder of
// its own inside `temp_folder`, removed when it ends, so only this run's
// files can count as success; before placing, the source must still be what
// it wrote and the compiled file must hold exactly the papers it wrote. On failure
// the target folder is unchanged and the error names the step, the program
// or file, and why.
Status RegisterFormats(const PipelineSetup& setup, const paperdata::SourceHeader& header,
                       std::span<const paperdata::SourcePaper> papers, const std::filesystem::path& target_folder,
                       const std::optional<std::filesystem::path>& import_file = std::nullopt);

// A registration stopped between its renames (a crash, a lost machine)
// leaves some targets renamed and the others staged beside them as
// "NAME.new"; this finishes it when every copy had been staged, else removes
// the copies, so the three files always belong to one registration. True
// when something was finished or removed. Run before reading the target
// folder, under the editor's single-instance lock.
Result<bool> FinishInterruptedRegistration(const std::filesystem::path& target_folder, const std::string& prefix);

}  // namespace klm::ct
