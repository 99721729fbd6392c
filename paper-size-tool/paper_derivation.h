// What the paper edit dialog makes of its six numbers and its name: every
// printer-side field of a custom format, the rules a format must keep, and
// the texts the dialog opens with. No window here; the dialog calls these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "paper-data/source_text.h"
#include "paper-size-tool/edit_numbers.h"

namespace klm::ct {

using paperdata::SourcePaper;

// Paper kinds the editor creates.
inline constexpr std::int16_t kContinuousTape = 74;
inline constexpr std::int16_t kFixedLength = 75;

// Paper-size numbers of custom formats.
inline constexpr int kFirstCustomPaperSize = 513;
inline constexpr int kLastCustomPaperSize = 612;

// Names are kept in at most this many bytes of the ANSI code page.
inline constexpr std::size_t kMaxNameBytes = 31;

// A continuous tape: type 74, or a preset of another kind without a length.
bool IsContinuous(const SourcePaper& paper);

// The dialog's input: the name as typed (UTF-8) and six values in thousandths
// of `unit`.
struct PaperInput {
  std::string name;
  bool continuous = false;
  Thousandths width = 0, length = 0, roll_margin = 0, gap = 0, side_margin = 0, end_margin = 0;
  Unit unit = Unit::Millimetres;
};

// Reads the six texts with the fixed-point parser.
struct PaperTexts {
  std::string width, length, roll_margin, gap, side_margin, end_margin;
};
PaperInput ParseInput(std::string name, bool continuous, const PaperTexts& texts, Unit unit, char decimal);

// The name as stored: ANSI bytes of `code_page`, cut to 31 bytes at a
// character boundary; nullopt when the code page cannot hold it as typed
// (platform::NameInCodePage), which CheckInput refuses with rule 1210.
std::optional<std::string> StoredName(std::string_view utf8_name, std::uint32_t code_page);

// Sets every field the dialog owns from `input`; the others stay as they are
// (inherited from the format the dialog was opened on). False, `paper`
// unchanged, when the name has no ANSI form.
bool ApplyInput(const PaperInput& input, SourcePaper& paper, std::uint32_t code_page);

// A refused input: the message id and its full text.
struct Refusal {
  std::uint32_t message = 0;  // 1106 or 1108
  std::uint32_t rule = 0;     // 1201..1206, 1209, 1210; 0 for 1106
  std::string text;
};

// Texts the check needs from the resource library.
struct CheckTexts {
  std::string out_of_range;   // 1108, one %s
  std::string same_name;      // 1106
  std::string rule[11];       // index = rule id - 1200
};

// The name's rules alone: empty or beginning with a blank (1209), or with a
// character the code page cannot hold as typed (1210).
std::optional<Refusal> CheckName(const PaperInput& input, const CheckTexts& texts, std::uint32_t code_page);

// The first rule `input` breaks, as the dialog shows it; nullopt when it
// passes. `edited_size` is the paper-size number of the format being edited
// (mode 1) whose own names do not count as taken; -1 in mode 0.
std::optional<Refusal> CheckInput(const PaperInput& input, const SourcePaper& applied,
                                  std::span<const SourcePaper> papers, int edited_size,
                                  const CheckTexts& texts, char decimal, std::uint32_t code_page);

// A custom format read from a file (Import) that the dialog could never have
// made: its number outside 513-612, its width, or the length of a label,
// outside the ranges of the check above. The key, its value and the range
// ("nPaperWidth=-5 is outside 120 to 1060 (0.1 mm)"); nullopt when it keeps them.
std::optional<std::string> StoredValueProblem(const SourcePaper& paper);

// The smallest paper-size number from 513 to 612 that none of `papers` uses.
std::optional<int> FreePaperSize(std::span<const SourcePaper> papers);

// The six values of `paper` as the dialog shows them (numbers only).
PaperTexts DisplayTexts(const SourcePaper& paper, Unit unit, char decimal);

// "[ 12.0 - 106.0 ]" and "[ 6.0 - 1000.0 ]" in the unit.
std::string WidthRangeText(Unit unit, char decimal);
std::string LengthRangeText(Unit unit, char decimal);

// The main dialog's width and length texts: "62.0 mm", "2.44 \"", "-- mm".
std::string ListWidthText(const SourcePaper& paper, Unit unit, char decimal);
std::string ListLengthText(const SourcePaper& paper, Unit unit, char decimal);

// The name the list shows in `unit`, as UTF-8.
std::string DisplayName(const SourcePaper& paper, Unit unit);

}  // namespace klm::ct
