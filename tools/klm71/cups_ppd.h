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
  std::vector<PpdPaper> papers;
  std::optional<PpdCustomRange> custom;
  PpdDefaults defaults;
};

// Labels per cut a PPD offers as choices of KlmCutEvery (the driver's 1-99).
inline constexpr int kMaxCutEvery = 99;

// One PPD keyword per paper, in order: the name's ASCII letters, digits and
// '.', '-', '_' (at most 40); "Paper<id>" for a name with other than ASCII
// characters, or when that is empty, "Custom" or taken already. Stable for a given paper list, so "-o media=" names stay valid.
std::vector<std::string> PaperKeywords(const std::vector<PpdPaper>& papers);

// The whole file. Needs at least one paper; the default paper falls back to
// the first when the DEVMODE's is not listed (a custom size, say).
std::string FormatPpd(const PpdInput& input);

// A translation string: UTF-8 kept, cut to CUPS's 80 bytes on a character
// boundary; ':', '<', '>', '"' and control bytes hex-quoted, as PPD text requires.
std::string PpdTranslation(std::string_view text);

}  // namespace klm::cli
