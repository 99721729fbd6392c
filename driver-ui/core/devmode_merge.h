// Merging a DEVMODE from outside into a valid working DEVMODE, resolving a
// DEVMODE's paper to a catalogue entry, and the application's request/report
// block (AppExtension). Nothing an incoming DEVMODE holds is trusted: its
// sizes, TableBase, entry numbers, paper ids and lengths are checked before
// they index anything, and out-of-range values are brought into range.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/user_formats.h"

namespace klm::platform {
struct PrinterHandle;
struct PrinterInfo;
}

namespace klm::driver {

inline constexpr std::int16_t kCustomPaperId = 256;
// Custom sizes match catalogue entries within these tolerances (0.1 mm).
inline constexpr int kLengthTolerance = 8;
inline constexpr int kWidthTolerance = 11;

// Everything a merge or a resolution uses besides the DEVMODEs, gathered
// by the caller (MakeMergeInputs reads the printer's part once), so that the
// merge itself reads nothing.
struct MergeInputs {
  // The catalogue's entries without the terminator; empty means no table.
  std::span<const PaperEntry> entries;
  // Every record of "\3\KLM71v.dat" in file order; a DEVMODE indexes only
  // those of its own paper group.
  std::span<const UserFormat> user_formats;
  // The printer's state a merge copies into the DEVMODE; both none without
  // a printer, and then a merge leaves those fields as they come.
  // BidiEnabled: the bidirectional attribute, 1 when it cannot be read.
  std::optional<std::uint8_t> bidi_enabled;
  // SetMedia: the low byte of the printer value "SetMedia", when it can be read.
  std::optional<std::uint8_t> set_media;
  // The printer's per-user default DEVMODE, only when UsableUserDefault took it.
  std::optional<Devmode> user_default;
  // The paper id resolution falls back to (the driver default's dmPaperSize).
  std::int16_t fallback_paper_id = kDefaultPaperId;
};

// The per-user default DEVMODE (bytes of PRINTER_INFO_9) when it can serve as
// one: dmDriverExtra at least 276, Signature "PRIV", TableBase 0 and EntryId
// in range of `entries`. Otherwise nothing, as if there were none.
std::optional<Devmode> UsableUserDefault(std::span<const std::uint8_t> bytes,
                                         std::span<const PaperEntry> entries);

// Inputs for merges with `printer` (may be none): its attributes, "SetMedia"
// and per-user default (checked) are read here, once.
MergeInputs MakeMergeInputs(const platform::PrinterHandle* printer, const PaperCatalogue& catalogue,
                            std::span<const UserFormat> user_formats,
                            std::int16_t fallback_paper_id);
// The same with the printer's record read by the caller (`info`: null when
// it could not be read); only "SetMedia" is read here.
MergeInputs MakeMergeInputs(const platform::PrinterHandle* printer, const platform::PrinterInfo* info,
                            const PaperCatalogue& catalogue, std::span<const UserFormat> user_formats,
                            std::int16_t fallback_paper_id);

struct ResolvedPaper {
  int entry = -1;        // index into MergeInputs::entries; -1 only without a table
  int user_format = -1;  // index into FormatsOfGroup(.., format_group), or -1
  // The group whose formats user_format counts in: the DEVMODE's own, or the
  // per-user default's when the paper came from there. Indexing another
  // group's list with it would pick the wrong format or run past the list.
  std::uint8_t format_group = 0;
  bool from_user_default = false;
};

// The catalogue entry (and user format) a DEVMODE's paper size stands for;
// with a table it always finds one, entry 0 at the last.
ResolvedPaper ResolveEntry(const Devmode& devmode, const MergeInputs& inputs);

// The entry a custom size (dmPaperSize 256) stands for: a fixed label within
// 8 of its length and 11 of its width, one through a user format, or the
// narrowest continuous paper wide enough. Nothing when none fits.
std::optional<int> MatchCustomSize(const Devmode& devmode, const MergeInputs& inputs);

// Merges `incoming` (a DEVMODE of any size and origin) into `working`.
// False, with `working` untouched, for a DEVMODE that cannot be copied or
// has a nonzero TableBase. Without a table or without incoming bytes it
// succeeds and changes nothing.
bool MergeDevmode(Devmode& working, std::span<const std::uint8_t> incoming, const MergeInputs& inputs);

// The effective settings of a call: `devmode` holds the driver default
// (InitDevmode); the printer's own default DEVMODE, then the caller's, are
// merged into it. Each merge falls back to the paper the DEVMODE has at that
// moment, so a caller's unknown paper falls back to the printer's default
// paper. A merge that fails leaves the settings as they were; either span
// may be empty. Answers whether the caller's DEVMODE merged (true without
// one). Capability queries, the print query (the job's DEVMODE alone, as it
// carries what the printer's default gave it) and every printer context
// come through here.
bool MergeEffectiveDevmode(Devmode& devmode, std::span<const std::uint8_t> printer_default,
                           std::span<const std::uint8_t> caller, MergeInputs inputs);

// Fills the AppExtension block from the DEVMODE's own settings (when a sheet
// is accepted).
void ReportExtension(Devmode& devmode, const MergeInputs& inputs);

// The feed in whole millimetres reported in ExtFeed: rounded half up and
// bounded to 3-127; nothing when y_dpi is not positive.
std::optional<std::uint16_t> FeedMillimetres(std::uint32_t feed_dots, int y_dpi);

// Bytes of a DEVMODE handed over as a bare pointer: dmSize public bytes and
// at most 276 private ones (more are never read), as its header states.
// Empty for a null pointer.
std::span<const std::uint8_t> ForeignDevmodeBytes(const void* devmode);

}  // namespace klm::driver
