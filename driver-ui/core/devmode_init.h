// The driver's default DEVMODE and the steps that put a paper into one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "driver-ui/core/default_settings.h"
#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/core/paper_catalogue.h"
#include "paper-data/length_units.h"

namespace klm::driver {

inline constexpr std::uint32_t kDefaultFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH |
                                                DM_PAPERWIDTH | DM_COPIES | DM_PRINTQUALITY |
                                                DM_YRESOLUTION | DM_TTOPTION | DM_FORMNAME;
static_assert(kDefaultFields == 0x1650F);
inline constexpr std::int16_t kDefaultPaperId = 366;
inline constexpr std::int16_t kDefaultResolution = 300;
inline constexpr char16_t kDefaultFormNameMm[] = u"102mm x 152mm";
inline constexpr char16_t kDefaultFormNameInch[] = u"4\" x 6\"";
inline constexpr std::uint32_t kPrivFlagsBase = 0x3000;
inline constexpr std::uint32_t kPrivFlagsKnownCodePage = 0xA0;

// The default label, 101.6 x 152.8 mm, until the model record's values
// replace it. Its fixed length in dots is one below the rounded conversion.
inline constexpr std::int16_t kDefaultPaperWidthTenthMm = 1016;
inline constexpr std::int16_t kDefaultPaperLengthTenthMm = 1528;
inline constexpr std::uint32_t kDefaultLengthDots = 1804;
static_assert(units::DotsFromTenthMm(kDefaultPaperLengthTenthMm, kDefaultResolution) == kDefaultLengthDots + 1);

// Feed margins: 6 mm to start with, at least 3 mm after a merge. Kept in
// 0.00001 inch and converted from there to dots at each resolution.
inline constexpr std::int64_t kDefaultFeedHundredThousandthInch = 23622;
inline constexpr std::int64_t kMinFeedHundredThousandthInch = 11811;

constexpr std::uint16_t DefaultFeedDots(int y_dpi) {
  return static_cast<std::uint16_t>(units::DotsFromHundredThousandthInch(kDefaultFeedHundredThousandthInch, y_dpi));
}
constexpr std::int64_t MinFeedDots(int y_dpi) {
  return units::DotsFromHundredThousandthInch(kMinFeedHundredThousandthInch, y_dpi);
}
static_assert(DefaultFeedDots(300) == 71 && MinFeedDots(300) == 35);

// What a driver default is built from besides the catalogue, read from the
// machine once by the caller (ReadInitInputs), so that InitDevmode reads
// nothing itself. The defaults describe a metric user of code page 1252 on a
// machine without either file.
struct InitInputs {
  bool inch_user = false;  // the user's measurement system is U.S.
  std::uint32_t ansi_code_page = 1252;
  DefaultSettingsSource default_settings;

  // The user label formats, for the merges that follow; none when the file
  // cannot be read.
  std::span<const UserFormat> UserFormats() const {
    if (!default_settings.user_formats) return {};
    return *default_settings.user_formats;
  }
};

// The user's locale, "\3\beKLM71.dat" and "\3\KLM71v.dat".
InitInputs ReadInitInputs();

// The driver's default DEVMODE for `device_name` (the driver name): the fixed
// defaults, the user's unit, the model's defaults and the "Default Setting"
// values. Returns 1, as it always succeeds.
int InitDevmode(Devmode& out, std::u16string_view device_name, const PaperCatalogue& catalogue,
                const InitInputs& inputs);

// The model record's name, default length and resolutions and its default
// paper. Nothing happens without a model and papers.
void ApplyModelDefaults(Devmode& devmode, const PaperCatalogue& catalogue);

// Collation is one setting: the private Collate and the public dmCollate
// say the same, as the stored "Collate" sets both. Every window sets it
// through here.
constexpr void SetCollate(Devmode& d, bool collate) {
  d.priv.Collate = collate ? 1 : 0;
  d.pub.dmCollate = collate ? 1 : 0;
}

// A paper whose labels have a length of their own (die-cut): its entry has
// a length along the feed. The merge, ApplyPaper, the sheets and the classic
// page all decide "fixed" by this, so none can call a paper continuous that
// another calls fixed.
constexpr bool HasFixedLength(const PaperEntry& e) { return e.Length != 0; }

// The feed of a fixed-length label, whatever was asked for: half its
// unprintable length (rounded up to 0.1 mm) in dots at `y_dpi`. An image
// longer than its label is a broken record and leaves no margin.
std::uint16_t FixedLengthFeedDots(const PaperEntry& e, int y_dpi);

// The feed a window shows for the paper a DEVMODE selects: a fixed-length
// label's own (the DEVMODE's Feed may still hold what an application asked
// for), else the DEVMODE's Feed. `entry` may be null (no paper resolved).
std::uint16_t ShownFeedDots(const PaperEntry* entry, std::uint16_t feed_dots, int y_dpi);

// A feed an application gives in whole millimetres, in dots at the block's
// 300 dpi. Stepped: what a request turns into is part of the block's
// contract with applications.
std::uint16_t FeedDotsFromExtensionMm(std::uint16_t mm);

// The feed in dots an AppExtension block holds, by the unit it is in:
// ExtFeed itself when the feed is in dots (FeedInDots 1), else ExtFeed
// millimetres converted as a request is.
std::uint16_t ExtensionFeedDots(const PrivDevmode& priv);

// Selects catalogue paper `index` (`record`): width, id, entry numbers and
// split; for labels of fixed length (HasFixedLength of its entry) also the
// length and feed.
void ApplyPaper(Devmode& devmode, const PaperRecord& record, int index, std::uint8_t series_code,
                bool leave_paper_size);

}  // namespace klm::driver
