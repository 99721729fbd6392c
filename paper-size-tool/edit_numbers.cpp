/*
 * Reads and writes fixed-point numbers held as 64-bit thousandths of the current unit, and rounds
 * them with integer arithmetic only. ParseThousandths turns typed text into thousandths,
 * saturating at kParseLimit. FormatThousandths rounds through Rdiv and prints the result with 0 to
 * 3 fraction digits. UnitText and WithUnit add the unit mark for display.
 */
#include "paper-size-tool/edit_numbers.h"

#include <algorithm>
#include <cstdio>

namespace klm::ct {

Thousandths ParseThousandths(std::string_view text, char decimal) {
  bool negative = !text.empty() && text.front() == '-';
  Thousandths value = 0;
  // Once a decimal character is seen, this counts the fraction digits taken so far, so later
  // decimal characters are skipped.
  int fraction_digits = -1;  // -1: no decimal character yet
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (fraction_digits >= 3) continue;
      // Saturates instead of overflowing, so a twenty-digit text gives kParseLimit and its sign
      // rather than a wrapped value.
      if (value < kParseLimit) value = std::min<Thousandths>(value * 10 + (c - '0'), kParseLimit);
      if (fraction_digits >= 0) ++fraction_digits;
    } else if (c == decimal && fraction_digits < 0) {
      fraction_digits = 0;
    }
  }
  // Pads to three fraction digits: "12,5" gives 125 with one digit, then ×10 twice gives 12500.
  // Text with no decimal character is multiplied by 1000.
  for (int d = std::max(fraction_digits, 0); d < 3; ++d) value = std::min<Thousandths>(value * 10, kParseLimit);
  return negative ? -value : value;
}

std::int64_t Rdiv(std::int64_t a, int k) {
  if (k <= 0) return a;
  std::int64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  const std::int64_t half = p / 2;
  // Division truncates toward zero, so adding or subtracting half first rounds half away from
  // zero: -54950 at k=2 gives (-54950-50)/100 = -550.
  return (a >= 0 ? a + half : a - half) / p;
}

std::int64_t Tdiv(std::int64_t a, std::int64_t b) { return b == 0 ? 0 : a / b; }

std::string FormatThousandths(Thousandths value, int decimals, char decimal) {
  decimals = std::clamp(decimals, 0, 3);
  // The sign is taken from the rounded value, so -4 with two decimals becomes Rdiv(-4,1) = 0 and
  // prints "0.00" with no minus.
  const std::int64_t scaled = Rdiv(value, 3 - decimals);
  std::int64_t per_whole = 1;
  for (int i = 0; i < decimals; ++i) per_whole *= 10;
  const std::int64_t magnitude = scaled < 0 ? -scaled : scaled;
  std::string text = scaled < 0 ? "-" : "";
  text += std::to_string(magnitude / per_whole);
  if (decimals > 0) {
    std::string fraction = std::to_string(magnitude % per_whole);
    text += decimal;
    // Left-pads the fraction with zeros: 7 with three decimals gives fraction "7" and prints
    // "0.007".
    text += std::string(static_cast<std::size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text;
}

std::string UnitText(Unit unit) { return unit == Unit::Inches ? std::string(1, kInchMark) : std::string("mm"); }

std::string WithUnit(std::string_view number, Unit unit) {
  return std::string(number) + " " + UnitText(unit);
}

}  // namespace klm::ct
