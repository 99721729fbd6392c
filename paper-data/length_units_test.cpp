#include "paper-data/length_units.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace klm::units {
namespace {

// n / d rounded half up, for n >= 0 and d > 0, computed apart from the header.
std::int64_t HalfUp(std::int64_t n, std::int64_t d) { return (2 * n + d) / (2 * d); }

// Every plain conversion is the exact quotient rounded half up, at every
// resolution the package meets (and 1 dpi, where each dot is an inch).
TEST(LengthUnits, PlainConversionsAreExactAndRoundHalfUp) {
  struct Conversion {
    const char* name;
    std::int64_t (*convert)(std::int64_t value, std::int64_t dpi);
    std::int64_t numerator, denominator, numerator_dpi, denominator_dpi;  // value x n x dpi^a / (d x dpi^b)
  };
  const Conversion conversions[] = {
      {"DotsFromTenthMm", [](std::int64_t v, std::int64_t dpi) { return DotsFromTenthMm(v, dpi); }, 1, 254, 1, 0},
      {"TenthMmFromDots", [](std::int64_t v, std::int64_t dpi) { return TenthMmFromDots(v, dpi); }, 254, 1, 0, 1},
      {"MmFromDots", [](std::int64_t v, std::int64_t dpi) { return MmFromDots(v, dpi); }, 254, 10, 0, 1},
      {"DotsFromHundredthInch", [](std::int64_t v, std::int64_t dpi) { return DotsFromHundredthInch(v, dpi); }, 1, 100, 1, 0},
      {"HundredthInchFromDots", [](std::int64_t v, std::int64_t dpi) { return HundredthInchFromDots(v, dpi); }, 100, 1, 0, 1},
      {"DotsFromHundredThousandthInch",
       [](std::int64_t v, std::int64_t dpi) { return DotsFromHundredThousandthInch(v, dpi); }, 1, 100000, 1, 0},
      {"HundredthInchFromTenthMm", [](std::int64_t v, std::int64_t) { return HundredthInchFromTenthMm(v); }, 100, 254, 0, 0},
      {"TenthMmFromHundredthInch", [](std::int64_t v, std::int64_t) { return TenthMmFromHundredthInch(v); }, 254, 100, 0, 0},
      {"TenthMmFromHundredthMm", [](std::int64_t v, std::int64_t) { return TenthMmFromHundredthMm(v); }, 1, 10, 0, 0},
      {"HundredthInchFromHundredthMm", [](std::int64_t v, std::int64_t) { return HundredthInchFromHundredthMm(v); }, 10, 254, 0, 0},
      {"HundredthPointsFromTenthMm", [](std::int64_t v, std::int64_t) { return HundredthPointsFromTenthMm(v); }, 7200, 254, 0, 0},
  };
  for (const auto& c : conversions) {
    for (std::int64_t dpi : {1, 203, 300, 600}) {
      const std::int64_t n_dpi = c.numerator_dpi ? dpi : 1;
      const std::int64_t d_dpi = c.denominator_dpi ? dpi : 1;
      for (std::int64_t v = 0; v <= 40000; ++v) {
        const std::int64_t want = HalfUp(v * c.numerator * n_dpi, c.denominator * d_dpi);
        ASSERT_EQ(c.convert(v, dpi), want) << c.name << "(" << v << ", " << dpi << ")";
      }
    }
  }
}

TEST(LengthUnits, OtherRoundingsAsTheirCallersNeedThem) {
  struct Case { const char* what; std::int64_t got, want; };
  const Case cases[] = {
      // Stepped through 0.0001 inch: 152.8 mm agrees with the exact 1805 dots,
      // 82 mm does not (968.504 dots exactly, 968 stepped).
      {"stepped 152.8 mm", DotsFromTenthMmStepped(1528, 300), 1805},
      {"stepped 82 mm", DotsFromTenthMmStepped(820, 300), 968},
      {"exact 82 mm", DotsFromTenthMm(820, 300), 969},
      // Stepped through 0.00001 inch back to 0.1 mm: 1804 dots are 152.73 mm.
      {"stepped 1804 dots", TenthMmFromDotsStepped(1804, 300), 1527},
      {"stepped 3543 dots", TenthMmFromDotsStepped(3543, 300), 3000},
      // Toward zero, whatever the sign.
      {"truncated 1773 dots", TenthMmFromDotsTruncated(1773, 300), 1501},
      {"truncated -5 dots", TenthMmFromDotsTruncated(-5, 300), -4},
      {"truncated 0.19 mm", TenthMmFromHundredthMmTruncated(19), 1},
      {"truncated 101.699 mm", TenthMmFromMicrometresTruncated(101699), 1016},
      {"rescaled 71 dots at 300 to 203", RescaleDotsTruncated(71, 300, 203), 48},
      // The unit switch of the preferences: 152.4 mm is 6.00 in; 6.02 in
      // converts to 152.9 mm (the switch itself keeps 152.8 for it).
      {"152.4 mm in inches", HundredthInchFromTenthMm(1524), 600},
      {"6.02 in in 0.1 mm", TenthMmFromHundredthInch(602), 1529},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace klm::units
