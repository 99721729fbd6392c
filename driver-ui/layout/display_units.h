// Lengths as the preferences windows show and accept them: the display unit,
// its limits, number texts with the user's decimal separator, and the
// conversions between dots, 0.1 mm, 0.01 mm and the display unit.
//
// A display value counts 0.1 mm (unit millimetres) or 0.01 inch (unit
// inches). Texts are UTF-8; a separator is a text (the locale's may take
// several bytes). Arithmetic is integer with 64-bit intermediates, so no
// input of the fields' types wraps; a result beyond 32 bits is held at
// kMaxDisplayValue. Every conversion whose rounding equals one of
// paper-data/length_units.h is computed there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "driver-ui/layout/user_format_ids.h"
#include "paper-data/length_units.h"

namespace klm::driver {

// The DEVMODE's Unit field: 0 millimetres, 1 inches.
enum class DisplayUnit : std::uint8_t { kMillimetre = 0, kInch = 1 };

// 1 is inches; any other stored value shows millimetres.
constexpr DisplayUnit UnitFromField(std::uint8_t unit) {
  return unit == 1 ? DisplayUnit::kInch : DisplayUnit::kMillimetre;
}

using DisplayValue = std::uint32_t;
inline constexpr DisplayValue kMaxDisplayValue = std::numeric_limits<DisplayValue>::max();

// What a length and a feed may be, in display values. `length_min` is the
// floor of the unit until LimitsForFeed raises it.
struct DisplayLimits {
  DisplayValue length_min;
  DisplayValue length_max;
  DisplayValue feed_min;
  DisplayValue feed_max;
  bool operator==(const DisplayLimits&) const = default;
};

// The length and feed bounds of user_formats.h in the unit: 25.4 .. 3000.0
// mm and feed 3.0 .. 127.0 mm; 1.00 .. 118.11 in and feed 0.12 .. 5.00 in.
constexpr DisplayLimits LimitsFor(DisplayUnit unit) {
  if (unit != DisplayUnit::kInch) return {kMinLengthTenthMm, kMaxLengthTenthMm, kMinFeedTenthMm, kMaxFeedTenthMm};
  const auto inch = [](std::int32_t tenth_mm) {
    return static_cast<DisplayValue>(units::HundredthInchFromTenthMm(tenth_mm));
  };
  return {inch(kMinLengthTenthMm), inch(kMaxLengthTenthMm), inch(kMinFeedTenthMm), inch(kMaxFeedTenthMm)};
}
static_assert(LimitsFor(DisplayUnit::kInch) == DisplayLimits{100, 11811, 12, 500});

// ---- separators and texts --------------------------------------------------

// The separator of the sheets: the first character of the locale's decimal
// text; nothing when that text is empty (the sheet then stays uninitialised).
std::optional<std::string> SheetSeparator(std::string_view locale_decimal);

// The separator of the classic page and the label-format editor: the
// locale's whole text, at most 20 characters (never cut inside one).
std::string PageSeparator(std::string_view locale_decimal);

// "12,3" (millimetres, one decimal) or "1,05" (inches, two decimals).
std::string Format(DisplayValue value, DisplayUnit unit, std::string_view separator);

// The Basic sheet's width text of a paper: "62,0 mm".
std::string FormatWidthMm(DisplayValue tenth_mm, std::string_view separator);

// Characters (not bytes) each parser looks at; further ones are ignored.
inline constexpr std::size_t kSheetParseChars = 6;
inline constexpr std::size_t kPageParseChars = 20;

struct ParsedLength {
  DisplayValue value = 0;
  bool stopped_at_invalid = false;  // a character neither digit nor separator ended the scan
  bool operator==(const ParsedLength&) const = default;
};

// Digits, with decimals after the separator: millimetres read one decimal
// and inches two; missing decimals count as zeros, further ones and anything
// after an invalid character are ignored ("12,34" mm -> 123, "2a5" -> 20).
// Saturates at kMaxDisplayValue (32-bit arithmetic would wrap).
ParsedLength Parse(std::string_view text, DisplayUnit unit, std::string_view separator, std::size_t max_chars);

// The sheets' parser (6 characters).
inline DisplayValue ParseSheet(std::string_view text, DisplayUnit unit, std::string_view separator) {
  return Parse(text, unit, separator, kSheetParseChars).value;
}
// The classic page's and the editor's parser (20 characters).
inline ParsedLength ParsePage(std::string_view text, DisplayUnit unit, std::string_view separator) {
  return Parse(text, unit, separator, kPageParseChars);
}

// True for the empty text and for digits with at most one separator
// anywhere; an edit field refuses a keystroke that makes this false.
bool IsNumberText(std::string_view text, std::string_view separator);

// True when the text is written as Format writes the unit: digits, the
// separator, then two decimals for inches or one for millimetres. A field
// whose text is not is rewritten when its value is committed.
bool IsWellFormedText(std::string_view text, DisplayUnit unit, std::string_view separator);

// ---- conversions ------------------------------------------------------------
// `yres` is the DEVMODE's dmYResolution in dots per inch; a resolution
// outside 1..32767 (what the field holds) converts everything to 0.

// Dots to the display unit, to the nearest 0.1 mm / 0.01 in. Also the feed's
// conversion before MinLengthForFeed (its inch form, (dots * 1000 / yres + 5)
// / 10, rounds the same for every input).
DisplayValue DotsToDisplay(std::uint32_t dots, std::int32_t yres, DisplayUnit unit);

// The same as a text, as the feed field shows a feed in dots.
std::string DotsToDisplayText(std::uint32_t dots, std::int32_t yres, DisplayUnit unit, std::string_view separator);

// A display value to dots, to the nearest dot (the feed).
std::uint32_t DisplayToDots(DisplayValue value, std::int32_t yres, DisplayUnit unit);

// A unit switch: 0.1 mm to 0.01 in and back, to the nearest. 6.02 in is
// 152.8 mm (not 152.9), so that 152.8 mm -> 6.02 in -> 152.8 mm holds.
DisplayValue MmToInch(DisplayValue tenth_mm);
DisplayValue InchToMm(DisplayValue hundredth_inch);

// A length in 0.1 mm (DEVMODE, catalogue) in the display unit. The Basic
// sheet's rounding, (v * 10000 / 254 + 50) / 100, and the classic page's,
// (v * 1000 / 254 + 5) / 10, agree for every value, so both use this.
DisplayValue TenthMmToDisplay(std::uint32_t tenth_mm, DisplayUnit unit);

// The sheet's display length of a DEVMODE length (0.1 mm): as
// TenthMmToDisplay, at most the unit's longest length.
DisplayValue LengthToDisplay(std::uint32_t tenth_mm, DisplayUnit unit);

// The length (0.1 mm) an accepted display length stores, within the length
// bounds; from inches through 0.01 mm, each step half up, as stored
// DEVMODEs were made (6.02 in gives 152.9 mm here).
std::uint32_t AcceptedLengthTenthMm(DisplayValue value, DisplayUnit unit);

// A display value as a user label format stores it (0.01 mm): from inches
// up only above a remainder of 503 (the formats' own rounding).
std::uint32_t DisplayToHundredthMm(DisplayValue value, DisplayUnit unit);

// A user label format's length or feed (0.01 mm) in the display unit.
DisplayValue HundredthMmToDisplay(std::uint32_t hundredth_mm, DisplayUnit unit);

// The least label length (display) that holds two feed margins of `feed`
// (display) and one dot line at `yres`, rounded up; 0 for no feed.
DisplayValue MinLengthForFeed(DisplayValue feed, std::int32_t yres, DisplayUnit unit);

// The unit's limits with the length minimum raised to MinLengthForFeed of
// the feed in dots (never below the unit's floor).
DisplayLimits LimitsForFeed(DisplayUnit unit, std::uint32_t feed_dots, std::int32_t yres);

// A field left by the user: into [min, max]; when min exceeds max, max wins.
constexpr DisplayValue ClampDisplay(DisplayValue value, DisplayValue min, DisplayValue max) {
  return value < min ? (min < max ? min : max) : (value > max ? max : value);
}
constexpr DisplayValue ClampLength(DisplayValue value, const DisplayLimits& limits) {
  return ClampDisplay(value, limits.length_min, limits.length_max);
}
constexpr DisplayValue ClampFeed(DisplayValue value, const DisplayLimits& limits) {
  return ClampDisplay(value, limits.feed_min, limits.feed_max);
}

}  // namespace klm::driver
