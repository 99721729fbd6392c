/*
 * Derives the editor's start settings from the program name and locale, checks that the required
 * files exist, and reads the preset and custom source texts into one PaperList. LoadPaperList
 * loads both texts and reads the custom header. It then calls AppendPapers twice, first for
 * presets (preset 1) and then for custom formats (preset 0). Any reason the custom file stopped
 * early, plus a comparison with the compiled ".qmd" beside it, ends up in the list's damage text.
 * Present and MissingFile also accept a program installed without its ".exe".
 */
#include "paper-size-tool/editor_session.h"

#include <system_error>

#include "paper-data/qmd_file.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace klm::ct {

namespace fs = std::filesystem;

std::string PrefixFromProgramName(std::string_view name) {
  auto ends_with = [&](std::string_view tail) {
    return name.size() >= tail.size() && platform::EqualsIgnoringAsciiCase(name.substr(name.size() - tail.size()), tail);
  };
  // The matched tail is dropped together with the two characters before it, whatever they are. For
  // example, "KLM71ct.exe" (11 characters) loses 6 and gives "KLM71". A name of 6 or fewer
  // characters that ends in ".exe", such as "ct.exe", gives "".
  const std::size_t cut = ends_with(".exe") ? 6 : 2;
  return name.size() <= cut ? std::string() : std::string(name.substr(0, name.size() - cut));
}

Unit UnitFromArgument(std::string_view argument, const platform::LocaleInfo& locale) {
  if (argument == "/i" || argument == "i") return Unit::Inches;
  if (argument == "/m" || argument == "m") return Unit::Millimetres;
  // A measurement system that starts with '0' means metric; an empty or any other value falls back
  // to inches.
  return !locale.measure_system.empty() && locale.measure_system.front() == '0' ? Unit::Millimetres : Unit::Inches;
}

char DecimalCharacter(const platform::LocaleInfo& locale) {
  return locale.decimal_separator.empty() ? '.' : locale.decimal_separator.front();
}

bool Present(const fs::path& path) {
  std::error_code ec;
  const fs::path found = platform::ResolveCaseInsensitive(path);
  if (fs::exists(found, ec)) return true;
  // Programs are named as on the other platform; the native file has no ".exe".
  const std::string name = path.filename().string();
  // The name must be longer than 4 characters, so a bare ".exe" is never reduced to an empty name.
  if (name.size() > 4 && platform::EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".exe"))
    return fs::exists(platform::ResolveCaseInsensitive(path.parent_path() / name.substr(0, name.size() - 4)), ec);
  return false;
}

std::optional<fs::path> MissingFile(const EditorFiles& files) {
  // The files are checked in this order and the first absent one is reported; resource_library is
  // not among them.
  for (const fs::path& path : {files.compiler(), files.converter(), files.preset_source(), files.custom_source()}) {
    if (Present(path)) continue;
    // A program is named as it is installed here, without ".exe".
    if (platform::EqualsIgnoringAsciiCase(path.extension().string(), ".exe")) return path.parent_path() / path.stem();
    return path;
  }
  return std::nullopt;
}

bool AppendPapers(const paperdata::SourceText& text, std::int32_t preset, Unit unit, std::uint32_t code_page,
                  PaperList& list, std::string* stop) {
  int k = 0;
  // Each pass reads section k; a skipped paper advances k without growing the list.
  for (; list.count() <= paperdata::kMaxListPapers; ++k) {
    SourcePaper paper;
    // The list's current count is passed in, and the reader reports through outcome whether the
    // list is full or a paper had to be refused.
    const auto outcome = paperdata::ReadSourcePaper(text, k, paper, preset, list.count());
    if (outcome.list_full) list.full = *outcome.list_full;
    // A paper refused for lack of room ends the reading, with true and no stop text.
    if (outcome.refused_full) return true;
    if (!outcome.read) {
      if (!stop) return false;
      const std::string section = paperdata::PaperSectionName(k);
      if (!outcome.failed_key.empty()) {
        *stop = "[" + section + "] " + outcome.failed_key + ": " + outcome.problem;
      } else {
        // When the section is simply absent, reading stops silently unless some later section
        // exists. If one does, the gap hides those later papers, so that is reported.
        for (int later = k + 1; later < paperdata::kMaxListPapers; ++later)
          if (text.HasSection(paperdata::PaperSectionName(later))) {
            *stop = "section " + section + " is missing, so " + paperdata::PaperSectionName(later) +
                    " and later sections are not read";
            break;
          }
      }
      return false;
    }
    const auto& name = unit == Unit::Inches ? paper.head.szPaperName_inch : paper.head.szPaperName_mm;
    // A name with no form in the code page drops only this paper. Just the first such reason is
    // kept, and a later incomplete section overwrites it.
    if (!platform::FromUtf16(paperdata::FieldText(name), code_page)) {
      if (stop && stop->empty())
        *stop = "[" + paperdata::PaperSectionName(k) + "] its name has no form in code page " +
                std::to_string(code_page);
      continue;
    }
    list.papers.push_back(std::move(paper));
  }
  return false;
}

namespace {

// The papers of the compiled file beside a source (same name, ".qmd"), or
// nothing when there is none or it cannot be read.
std::optional<std::size_t> CompiledPaperCount(const fs::path& source) {
  fs::path compiled = source;
  compiled.replace_extension(".qmd");
  auto bytes = platform::ReadWholeFile(platform::ResolveCaseInsensitive(compiled));
  if (!bytes) return std::nullopt;
  auto qmd = paperdata::ParseQmd(*bytes);
  if (!qmd) return std::nullopt;
  return qmd->papers.size();
}

}  // namespace

Result<PaperList> LoadPaperList(const fs::path& preset, const fs::path& custom, Unit unit, std::uint32_t code_page,
                                bool& refused) {
  auto presets = paperdata::SourceText::Load(platform::ResolveCaseInsensitive(preset), code_page);
  if (!presets) return presets.error();
  const fs::path custom_file = platform::ResolveCaseInsensitive(custom);
  auto customs = paperdata::SourceText::Load(custom_file, code_page);
  if (!customs) return customs.error();
  PaperList list;
  // A header with a key missing still loads; the later values stay empty.
  (void)paperdata::ReadSourceHeader(*customs, list.header);
  // Presets get no stop text, so a preset file that ends early is not reported as damage.
  refused = AppendPapers(*presets, 1, unit, code_page, list);
  // With no room left after the presets, the custom papers are not read and the list carries no
  // damage.
  if (refused) return list;
  const int before = list.count();
  std::string stop;
  refused = AppendPapers(*customs, 0, unit, code_page, list, &stop);
  const std::size_t read = static_cast<std::size_t>(list.count() - before);
  // A non-empty custom file without this key replaces any earlier reason; an empty file adds none
  // here.
  if (!customs->Value("Version", "OutputFileName") && !customs->bytes().empty())
    stop = "it has no section Version with an OutputFileName";
  // For example, a compiled file with 12 papers beside a source giving 10 adds "the driver holds
  // 12 formats, the file gives 10".
  if (const auto compiled = CompiledPaperCount(custom_file); compiled && *compiled > read && !refused) {
    const std::string counts = "the driver holds " + std::to_string(*compiled) + " formats, the file gives " +
                               std::to_string(read);
    stop = stop.empty() ? counts : stop + "; " + counts;
  }
  if (!stop.empty()) list.damage = custom_file.string() + " does not read whole: " + stop;
  return list;
}

}  // namespace klm::ct
