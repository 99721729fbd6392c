// A DEVMODE as an application handles it before and after calling the
// driver: read from a file, edited field by field, summarised. Every field
// is reached through the layout of driver-ui/devmode_layout.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver-ui/layout/devmode_layout.h"
#include "platform/result.h"
#include "tools/klm71/output.h"

namespace klm::cli {

// The file's bytes, at least a driver DEVMODE's 496 (zeros added, so the
// driver never reads past the file). ERROR_FILE_NOT_FOUND when it cannot be
// read, ERROR_INVALID_DATA when it holds no header or fewer bytes than its
// header states.
Result<std::vector<std::uint8_t>> ReadDevmodeFile(const std::string& path);

// What a DEVMODE file's header makes the driver do instead of reading it:
// a dmSize shorter than a header is answered with the printer's defaults,
// which must not pass for the file's settings. Nothing for a usable header.
std::optional<std::string> HeaderWarning(const std::string& path, std::span<const std::uint8_t> bytes);

// An application's choice of paper `id`: dmPaperSize, and the form name the
// driver lists for it (`form_name`, DC_PAPERNAMES), both flagged, since a
// merge keeps a flagged form name and the old one would name another paper;
// a width and length flagged before are dropped, the paper gives them.
void ChoosePaper(driver::Devmode& devmode, int id, std::u16string_view form_name);

// Edits an application makes before handing its DEVMODE to the driver.
struct DevmodeEdits {
  // Public fields (0: leave as is); each one set is flagged in dmFields.
  int paper_size = 0;
  int paper_length = 0;   // 0.1 mm
  int paper_width = 0;    // 0.1 mm
  int copies = 0;
  int orientation = 0;
  // Requests in the private part's application block (-1 or empty: none).
  int request_paper = -1;         // paper id
  int request_length_dots = -1;   // at 300 dpi
  int request_feed_dots = -1;
  int request_feed_mm = -1;
  int request_split = -1;         // parts across, 1-4
  std::string request_cut;        // comma list: every, mirror, no-end-cut, tail-cut, none
};

// Applies `edits` to the first 496 of `bytes` (there must be as many).
// ERROR_INVALID_PARAMETER, naming the option, for a feed in both units, a
// split outside 1-4 or an unknown cut word; `bytes` is then unchanged.
Status ApplyEdits(std::vector<std::uint8_t>& bytes, const DevmodeEdits& edits);

// The fields an application looks at after a merge, and the application
// block the driver reported.
nlohmann::json Summary(const driver::Devmode& devmode);

// Every public and private field of a DEVMODE's bytes, one per line (JSON
// with --json), headed by `source` (the file, or what made them); names a
// DEVMODE too short for a header and answers 1, else 0.
int PrintDevmode(const Output& out, const std::string& source, std::span<const std::uint8_t> bytes);

}  // namespace klm::cli
