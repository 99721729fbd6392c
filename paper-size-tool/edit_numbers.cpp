#include "paper-size-tool/edit_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klm::ct {

Thousandths ParseThousandths(std::string_view text, char decimal) {
  bool negative = !text.empty() && text.front() == '-';
  Thousandths value = 0;
  int fraction_digits = -1;  // -1: no decimal character yet
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (fraction_digits >= 3) continue;
      if (value < kParseLimit) value = std::min<Thousandths>(value * 10 + (c - '0'), kParseLimit);
      if (fraction_digits >= 0) ++fraction_digits;
    } else if (c == decimal && fraction_digits < 0) {
      fraction_digits = 0;
    }
  }
  for (int d = std::max(fraction_digits, 0); d < 3; ++d) value = std::min<Thousandths>(value * 10, kParseLimit);
  return negative ? -value : value;
}

std::int64_t Rdiv(std::int64_t a, int k) {
  if (k <= 0) return a;
  std::int64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  const std::int64_t half = p / 2;
  return (a >= 0 ? a + half : a - half) / p;
}

std::int64_t Tdiv(std::int64_t a, std::int64_t b) { return b == 0 ? 0 : a / b; }

double RoundDisplay(double x, int d) {
  if (x < 0) return 0;
  const double scale = std::pow(10.0, d);
  double n = std::trunc(x * scale * 10.0);
  if (std::fmod(n, 10.0) >= 5.0) n += 10.0;
  return std::trunc(n / 10.0) / scale;
}

double RoundDisplaySigned(double x, int d) { return x < 0 ? -RoundDisplay(-x, d) : RoundDisplay(x, d); }

std::string FormatFixed(double value, int decimals, char decimal) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text == "-0.0" || text == "-0.00") text.erase(0, 1);
  for (char& c : text)
    if (c == '.') c = decimal;
  return text;
}

std::string UnitText(Unit unit) { return unit == Unit::Inches ? std::string(1, kInchMark) : std::string("mm"); }

std::string WithUnit(std::string_view number, Unit unit) {
  return std::string(number) + " " + UnitText(unit);
}

}  // namespace klm::ct
