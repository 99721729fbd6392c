#include "driver-ui/preferences/display_text.h"

#include <cstdio>

#include "driver-ui/display_units.h"
#include "platform/locale.h"

namespace klm::driver::prefs {

namespace {
const char* Sign(int unit) { return unit == 0 ? " mm" : " \""; }
}  // namespace

std::string DisplayFormat::Display(std::uint32_t value) const {
  return Format(value, UnitFromField(static_cast<std::uint8_t>(unit_)), separator_) + Sign(unit_);
}

std::string DisplayFormat::TenthMm(std::int64_t tenth_mm) const {
  const auto v = static_cast<std::uint32_t>(tenth_mm < 0 ? 0 : tenth_mm);
  return Display(TenthMmToDisplay(v, UnitFromField(static_cast<std::uint8_t>(unit_))));
}

std::string DisplayFormat::Dots(std::uint32_t dots, int dpi) const {
  if (dpi <= 0) return std::string();
  return DotsToDisplayText(dots, dpi, UnitFromField(static_cast<std::uint8_t>(unit_)), separator_) + Sign(unit_);
}

DisplayFormat DisplayFormatFor(int unit) {
  // The sheets use the first character of the locale's separator.
  const std::string separator = SheetSeparator(platform::UserLocale().decimal_separator).value_or(".");
  return DisplayFormat(unit == 1 ? 1 : 0, separator);
}

std::string ThreeWide(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d", value);
  return buf;
}

}  // namespace klm::driver::prefs
