#include "driver-ui/preferences/display_text.h"

#include <cstdio>

#include "platform/locale.h"

namespace klm::driver::prefs {

namespace {

std::string Fixed(std::int64_t whole, std::int64_t part, int digits, const std::string& separator) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(part));
  return std::to_string(whole) + separator + buf;
}

}  // namespace

std::string DisplayFormat::Display(std::uint32_t value) const {
  if (unit_ == 0) return Fixed(value / 10, value % 10, 1, separator_) + " mm";
  return Fixed(value / 100, value % 100, 2, separator_) + " \"";
}

std::string DisplayFormat::TenthMm(std::int64_t tenth_mm) const {
  if (tenth_mm < 0) tenth_mm = 0;
  if (unit_ == 0) return Display(static_cast<std::uint32_t>(tenth_mm));
  return Display(static_cast<std::uint32_t>((tenth_mm * 10000 / 254 + 50) / 100));
}

std::string DisplayFormat::Dots(std::uint32_t dots, int dpi) const {
  if (dpi <= 0) return std::string();
  if (unit_ == 0) {
    const std::int64_t d = std::int64_t{dots} * 254000 / dpi + 500;
    const std::int64_t whole = d / 10000;
    return Fixed(whole, d / 1000 - whole * 10, 1, separator_) + " mm";
  }
  const std::int64_t d = std::int64_t{dots} * 10000 / dpi + 50;
  const std::int64_t whole = d / 10000;
  return Fixed(whole, d / 100 - whole * 100, 2, separator_) + " \"";
}

DisplayFormat DisplayFormatFor(int unit) {
  std::string separator = platform::UserLocale().decimal_separator;
  if (separator.empty()) separator = ".";
  return DisplayFormat(unit == 1 ? 1 : 0, separator);
}

std::string ThreeWide(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d", value);
  return buf;
}

}  // namespace klm::driver::prefs
