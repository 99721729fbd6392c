// What the paper-format editor fixes at start and shares between its
// dialogs: the file prefix and folders, the unit and decimal character, the
// header and papers of the model, and the pipeline that registers them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper-data/source_text.h"
#include "paper-size-tool/edit_numbers.h"
#include "paper-size-tool/pipeline.h"
#include "platform/locale.h"

namespace klm::ct {

using paperdata::SourceHeader;
using paperdata::SourcePaper;

// Result of the main dialog when a required file is missing.
inline constexpr int kMissingFilesResult = 10;

// The prefix of the program's files: "KLM71ct.exe" and "KLM71ct" both give
// "KLM71" (the name less "ct.exe" or "ct"); a shorter name gives "".
std::string PrefixFromProgramName(std::string_view file_name);

// "/i" and "i" choose inches, "/m" and "m" millimetres (exactly, case
// matters); anything else follows the locale's measurement system.
Unit UnitFromArgument(std::string_view argument, const platform::LocaleInfo& locale);

// The first character of the locale's decimal separator ('.' when empty).
char DecimalCharacter(const platform::LocaleInfo& locale);

struct EditorFiles {
  std::string prefix;
  std::filesystem::path program_folder, data_folder;
  std::filesystem::path compiler() const { return program_folder / (prefix + "pc.exe"); }
  std::filesystem::path converter() const { return program_folder / (prefix + "cv.exe"); }
  std::filesystem::path resource_library() const { return program_folder / (prefix + "ct.dll"); }
  std::filesystem::path preset_source() const { return data_folder / (prefix + "ad.txt"); }
  std::filesystem::path custom_source() const { return data_folder / (prefix + "ed.txt"); }
};

// A file or folder of that name exists (any letter case; "X.exe" also as
// the native program "X").
bool Present(const std::filesystem::path& path);

// The first required file that is missing: compiler, converter, preset and
// custom source; nullopt when all are there.
std::optional<std::filesystem::path> MissingFile(const EditorFiles& files);

// The papers of the model in list order (presets, then custom formats, then
// those added while the program runs) and the custom file's header.
struct PaperList {
  SourceHeader header;
  std::vector<SourcePaper> papers;  // at most kMaxListPapers
  bool full = false;                // the list holds 100 papers
  // Why the custom file did not read whole, naming it (empty when it did).
  // Such a list is shown but never registered: writing it back would drop
  // formats the driver still holds.
  std::string damage;
  int count() const { return static_cast<int>(papers.size()); }
};

// Appends the sections Paper00, Paper01, ... of `text` with `preset` until
// the first that is missing or incomplete. A paper whose display name has no
// ANSI form is skipped. True when a paper was refused for lack of room.
// `stop` (when given) learns why the reading ended early: an incomplete
// section, or sections after the missing one.
bool AppendPapers(const paperdata::SourceText& text, std::int32_t preset, Unit unit, std::uint32_t code_page,
                  PaperList& list, std::string* stop = nullptr);

// Reads the preset file's papers and then `custom`'s header and papers into
// a fresh list. Sets `refused` when the list ran out of room (message 1109).
// A custom file that does not read whole (no header, an incomplete or
// skipped section, fewer formats than its compiled file beside it holds)
// sets the list's `damage`.
Result<PaperList> LoadPaperList(const std::filesystem::path& preset, const std::filesystem::path& custom, Unit unit,
                                std::uint32_t code_page, bool& refused);

struct EditorSession {
  EditorFiles files;
  Unit unit = Unit::Millimetres;
  char decimal = '.';
  std::uint32_t code_page = 1252;
  PaperList list;
  PipelineSetup pipeline;
  std::filesystem::path help_book;  // the package's help in the data folder
};

}  // namespace klm::ct
