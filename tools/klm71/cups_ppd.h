// A CUPS printer description (PPD 4.3) of an LM-7100 printer, made from what
// the driver tells a spooler: its paper list, the paper records' margins and
// the default DEVMODE's settings. Writing it is kept apart from asking the
// driver, so every catalogue shape can be written and checked without one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klm::cli {

// Lengths in 0.1 mm, the driver's unit; converted to points only when written.
struct PpdPaper {
  int id = 0;                // dmPaperSize: a catalogue id, or 317+ for a user format
  std::string name;          // UTF-8, as the driver names it
  std::int32_t width_tenth_mm = 0;
  std::int32_t length_tenth_mm = 0;
  // Unprintable edges; a paper without a record keeps none.
  std::int32_t left_tenth_mm = 0, right_tenth_mm = 0, top_tenth_mm = 0, bottom_tenth_mm = 0;
};

// The one custom page size range a PPD can hold: what the continuous papers allow.
struct PpdCustomRange {
  std::int32_t min_width_tenth_mm = 0, max_width_tenth_mm = 0;
  std::int32_t min_length_tenth_mm = 0, max_length_tenth_mm = 0;
};

// The DEVMODE fields the UI options stand for, with the values of the default.
struct PpdDefaults {
  int paper_id = 0;
  bool collate = false;
  int cut_every = 1;         // labels per cut (CutEveryNum); 0: CutEvery off
  bool cut_at_end = true;
  bool mirror = false;
  bool cut_rear_blank = false;
  int quality = 0;           // QualityMode: 0 fast, 1 fine
};

struct PpdInput {
  std::string model_name;    // the driver's name, "Koravel LM-7100"
  std::string version;       // of this package, for *FileVersion
  // The program CUPS runs on every job (absolute path): until the package
  // renders the printer's commands it refuses them, so that no document
  // reaches the printer as PostScript and wastes labels. Empty: none named.
  std::string filter;
  std::vector<PpdPaper> papers;
  std::optional<PpdCustomRange> custom;
  PpdDefaults defaults;
};

// Labels per cut a PPD offers as choices of KlmCutEvery (the driver's 1-99).
inline constexpr int kMaxCutEvery = 99;

// One PageSize keyword per paper, in order, named as CUPS's checker and its
// PWG mapping expect: the Adobe name of a standard size ("4x6", "A6",
// "A6Rotated" when it lies across) or the name CUPS gives the size itself
// ("62x152.8mm"); for a size it has no name for, the size in inches when
// both sides are whole eighths ("2x1") and else in whole millimetres;
// ".Fullbleed" for a paper without margins, ".Transverse" for such a size
// lying across. A size taken already gets ".P<id>" (a standard size lying
// across: its name without "Rotated"), so a keyword stays with its paper
// when others are added. The driver's paper names remain the texts people see.
std::vector<std::string> PaperKeywords(const std::vector<PpdPaper>& papers);

// The keywords earlier PPDs gave (the name's ASCII letters, digits and '.',
// '-', '_', at most 40; "Paper<id>" otherwise), still taken by "-o media=" so
// that queues and scripts made before keep working.
std::vector<std::string> LegacyPaperKeywords(const std::vector<PpdPaper>& papers);

// A paper's width and length in 2540ths of an inch as CUPS reads them from
// the PPD's points: the unit of its PWG media table.
struct PwgSize {
  int width = 0, length = 0;
};
PwgSize PwgSizeOf(const PpdPaper& paper);

// The whole file. Needs at least one paper; the default paper falls back to
// the first when the DEVMODE's is not listed (a custom size, say).
std::string FormatPpd(const PpdInput& input);

// A translation string: UTF-8 kept, cut to CUPS's 80 bytes on a character
// boundary; ':', '<', '>', '"' and control bytes hex-quoted, as PPD text requires.
std::string PpdTranslation(std::string_view text);

}  // namespace klm::cli
