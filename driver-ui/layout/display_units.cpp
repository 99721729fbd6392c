#include "driver-ui/layout/display_units.h"

#include <algorithm>

#include "paper-data/length_units.h"

namespace klm::driver {

namespace {

constexpr bool IsInch(DisplayUnit unit) { return unit == DisplayUnit::kInch; }

// The DEVMODE's dmYResolution is 16 bits; keeping to that bounds every
// product below 2^63.
constexpr bool UsableResolution(std::int32_t yres) { return yres > 0 && yres <= 32767; }

DisplayValue Saturate(std::int64_t v) {
  if (v <= 0) return 0;
  return v > static_cast<std::int64_t>(kMaxDisplayValue) ? kMaxDisplayValue : static_cast<DisplayValue>(v);
}

// Bytes of the UTF-8 character that starts at text[i]; a stray or cut byte
// counts as a character of its own, so scanning always moves on.
std::size_t CharBytes(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  if (i + n > text.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// The first `chars` characters of `text`.
std::string_view FirstChars(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < text.size(); ++n) i += CharBytes(text, i);
  return text.substr(0, i);
}

bool SeparatorAt(std::string_view text, std::size_t i, std::string_view separator) {
  return !separator.empty() && text.substr(i, separator.size()) == separator;
}

}  // namespace

std::optional<std::string> SheetSeparator(std::string_view locale_decimal) {
  if (locale_decimal.empty()) return std::nullopt;
  return std::string(FirstChars(locale_decimal, 1));
}

std::string PageSeparator(std::string_view locale_decimal) {
  return std::string(FirstChars(locale_decimal, 20));
}

std::string Format(DisplayValue value, DisplayUnit unit, std::string_view separator) {
  const DisplayValue per_whole = IsInch(unit) ? 100 : 10;
  std::string decimals = std::to_string(value % per_whole);
  if (IsInch(unit) && decimals.size() < 2) decimals = "0" + decimals;
  std::string out = std::to_string(value / per_whole);
  out += separator;
  out += decimals;
  return out;
}

std::string FormatWidthMm(DisplayValue tenth_mm, std::string_view separator) {
  return Format(tenth_mm, DisplayUnit::kMillimetre, separator) + " mm";
}

ParsedLength Parse(std::string_view text, DisplayUnit unit, std::string_view separator, std::size_t max_chars) {
  const int wanted_decimals = IsInch(unit) ? 2 : 1;
  text = FirstChars(text, max_chars);
  ParsedLength out;
  // Held just above 32 bits so that a long run of digits cannot overflow.
  constexpr std::int64_t kCap = std::int64_t{1} << 33;
  std::int64_t value = 0;
  bool decimals_follow = false;
  int decimals = 0;
  for (std::size_t i = 0; i < text.size() && decimals < wanted_decimals;) {
    if (SeparatorAt(text, i, separator)) {
      decimals_follow = true;
      i += separator.size();
    } else if (text[i] >= '0' && text[i] <= '9') {
      value = std::min(kCap, value * 10 + (text[i] - '0'));
      if (decimals_follow) ++decimals;
      ++i;
    } else {
      out.stopped_at_invalid = true;
      break;
    }
  }
  for (int d = decimals; d < wanted_decimals; ++d) value = std::min(kCap, value * 10);
  out.value = Saturate(value);
  return out;
}

bool IsNumberText(std::string_view text, std::string_view separator) {
  int separators = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (SeparatorAt(text, i, separator)) {
      if (++separators > 1) return false;
      i += separator.size();
    } else if (text[i] >= '0' && text[i] <= '9') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

bool IsWellFormedText(std::string_view text, DisplayUnit unit, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view whole = text.substr(0, at), decimals = text.substr(at + separator.size());
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  return digits(whole) && digits(decimals) && decimals.size() == (unit == DisplayUnit::kInch ? 2u : 1u);
}

// The written conversions, (dots * 254000 / yres + 500) / 1000 for
// millimetres and (value * yres * 1000 / 254 + 500) / 1000 back, truncate at
// a finer step before rounding half up; that gives the same as rounding the
// exact quotient half up, which is what length_units.h does.
DisplayValue DotsToDisplay(std::uint32_t dots, std::int32_t yres, DisplayUnit unit) {
  if (!UsableResolution(yres)) return 0;
  return Saturate(IsInch(unit) ? units::HundredthInchFromDots(dots, yres) : units::TenthMmFromDots(dots, yres));
}

std::string DotsToDisplayText(std::uint32_t dots, std::int32_t yres, DisplayUnit unit, std::string_view separator) {
  return Format(DotsToDisplay(dots, yres, unit), unit, separator);
}

std::uint32_t DisplayToDots(DisplayValue value, std::int32_t yres, DisplayUnit unit) {
  if (!UsableResolution(yres)) return 0;
  return Saturate(IsInch(unit) ? units::DotsFromHundredthInch(value, yres) : units::DotsFromTenthMm(value, yres));
}

// (v * 10000 / 25400, plus 1 when (v * 10000 / 254) mod 100 >= 50) is the
// exact quotient rounded half up.
DisplayValue MmToInch(DisplayValue tenth_mm) { return Saturate(units::HundredthInchFromTenthMm(tenth_mm)); }

DisplayValue InchToMm(DisplayValue hundredth_inch) {
  if (hundredth_inch == 602) return 1528;
  return Saturate(units::TenthMmFromHundredthInch(hundredth_inch));
}

DisplayValue TenthMmToDisplay(std::uint32_t tenth_mm, DisplayUnit unit) {
  return IsInch(unit) ? MmToInch(tenth_mm) : tenth_mm;
}

DisplayValue LengthToDisplay(std::uint32_t tenth_mm, DisplayUnit unit) {
  return std::min(TenthMmToDisplay(tenth_mm, unit), LimitsFor(unit).length_max);
}

std::uint32_t AcceptedLengthTenthMm(DisplayValue value, DisplayUnit unit) {
  if (!IsInch(unit)) return std::clamp<std::uint32_t>(value, kMinLengthTenthMm, kMaxLengthTenthMm);
  const std::int64_t hundredth_mm = std::clamp<std::int64_t>(units::HundredthMmFromHundredthInch(value),
                                                             std::int64_t{kMinLengthTenthMm} * 10,
                                                             std::int64_t{kMaxLengthTenthMm} * 10);
  return static_cast<std::uint32_t>(units::TenthMmFromHundredthMm(hundredth_mm));
}

std::uint32_t DisplayToHundredthMm(DisplayValue value, DisplayUnit unit) {
  return Saturate(IsInch(unit) ? units::HundredthMmFromHundredthInchAbove503(value)
                               : units::HundredthMmFromTenthMm(value));
}

DisplayValue HundredthMmToDisplay(std::uint32_t hundredth_mm, DisplayUnit unit) {
  return Saturate(IsInch(unit) ? units::HundredthInchFromHundredthMm(hundredth_mm)
                               : units::TenthMmFromHundredthMm(hundredth_mm));
}

DisplayValue MinLengthForFeed(DisplayValue feed, std::int32_t yres, DisplayUnit unit) {
  if (feed == 0 || !UsableResolution(yres)) return 0;
  const std::int64_t f = feed, y = yres;
  // Both steps round up, so the length always holds the margins. Where the
  // feed is near the field's 32-bit limit the products exceed 32 bits.
  const std::int64_t feed_dots = IsInch(unit) ? (f * y + 99) / 100 : (f * y * 100 / 254 + 99) / 100;
  const std::int64_t t = (2 * feed_dots + 1) * 1000;  // two margins and a dot line, in 0.001 dot-inch
  return Saturate(IsInch(unit) ? (t / y + 9) / 10 : (t / y * 254 + 999) / 1000);
}

DisplayLimits LimitsForFeed(DisplayUnit unit, std::uint32_t feed_dots, std::int32_t yres) {
  DisplayLimits limits = LimitsFor(unit);
  limits.length_min = std::max(limits.length_min, MinLengthForFeed(DotsToDisplay(feed_dots, yres, unit), yres, unit));
  return limits;
}

}  // namespace klm::driver
