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

// Thousandths as a text with `decimals` (0-3) fraction digits, rounded half
// away from zero, `decimal` between: 1500 with 1 gives "1.5", -12 with 2
// gives "-0.01". Integer throughout, so every value shows as it is.
std::string FormatThousandths(Thousandths value, int decimals, char decimal);

// The inch mark, a double quotation mark.
inline constexpr char kInchMark = '"';

// "mm" or the inch mark.
std::string UnitText(Unit unit);
// The value with its unit: "12.5 mm" or "0.49 \"" (the text as typed).
std::string WithUnit(std::string_view number, Unit unit);

// Decimals the editor shows and accepts: 1 in millimetres, 2 in inches.
inline int Decimals(Unit unit) { return unit == Unit::Inches ? 2 : 1; }

}  // namespace klm::ct
