// Numbers as the paper-format editor shows and reads them: fixed-point texts
// in thousandths of the unit, the integer rounding of the derived fields and
// the display rounding of the dialogs. All arithmetic is 64-bit so that no
// typed value can wrap into a plausible one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klm::ct {

// The unit the editor works in, fixed at start and switched by Options.
enum class Unit : std::uint8_t { Millimetres = 0, Inches = 1 };

// A value in thousandths of the current unit (0.001 mm or 0.001 inch).
using Thousandths = std::int64_t;

// The parser saturates here: far beyond every bound the editor checks.
inline constexpr Thousandths kParseLimit = 999'999'999'999;

// Fixed-point text to thousandths: a '-' in the first position negates,
// digits accumulate, the first `decimal` starts the fraction, any other
// character is skipped; missing fraction digits count as 0 and digits after
// the third are ignored. Saturates at +-kParseLimit.
Thousandths ParseThousandths(std::string_view text, char decimal);

// Rounds half away from zero while dividing by 10^k (k = 0 gives a).
std::int64_t Rdiv(std::int64_t a, int k);
// Integer division truncating toward zero; 0 for b == 0.
std::int64_t Tdiv(std::int64_t a, std::int64_t b);

// Display rounding to d decimals: truncate x*10^(d+1), add 10 when the last
// digit is 5 or more, drop it. A negative x gives 0.
double RoundDisplay(double x, int d);
// The same on the absolute value, the sign restored.
double RoundDisplaySigned(double x, int d);

// printf "%.*f" with the C library's '.', then '.' turned into `decimal`.
std::string FormatFixed(double value, int decimals, char decimal);

// The inch mark, a double quotation mark.
inline constexpr char kInchMark = '"';

// "mm" or the inch mark.
std::string UnitText(Unit unit);
// The value with its unit: "12.5 mm" or "0.49 \"" (the text as typed).
std::string WithUnit(std::string_view number, Unit unit);

// Decimals the editor shows and accepts: 1 in millimetres, 2 in inches.
inline int Decimals(Unit unit) { return unit == Unit::Inches ? 2 : 1; }

}  // namespace klm::ct
