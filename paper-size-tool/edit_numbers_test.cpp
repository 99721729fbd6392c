/*
 * Checks the parser, both integer divisions and the formatter against tables of inputs and
 * expected results. Each failure reports the input that caused it.
 */
#include "paper-size-tool/edit_numbers.h"

#include <gtest/gtest.h>

namespace klm::ct {
namespace {

TEST(ParseThousandths, ReadsFixedPointTextsWithTheUsersSeparator) {
  struct Case {
    const char* text;
    char decimal;
    Thousandths value;
  } cases[] = {
      {"12", '.', 12000},         {"12,5", ',', 12500},     {"-0,25", ',', -250},   {"62.0", '.', 62000},
      {"", '.', 0},               {"-", '.', 0},            {".5", '.', 500},       {"1.2345", '.', 1234},
      {"1,000.5", '.', 1000500},  // thousands separator skipped
      {"1.2.3", '.', 1230},       // a second decimal character is skipped
      {"1-2", '.', 12000},        // '-' only counts first
      {"12,5", '.', 125000},      // the other separator is not decimal here
      {"99999999999999999999", '.', kParseLimit},
      {"-99999999999999999999", '.', -kParseLimit},
  };
  // Covers every path: separators, a missing fraction, extra fraction digits that are dropped, a
  // second decimal character, a '-' that is not in the first position, and saturation in both
  // signs.
  for (const Case& c : cases) EXPECT_EQ(ParseThousandths(c.text, c.decimal), c.value) << c.text;
}

TEST(Rounding, IntegerAndDisplayRoundingFollowTheirRules) {
  // 54991 + 50 = 55041 and 55041 / 100 = 550, so the value rounds up once it is past the half.
  EXPECT_EQ(Rdiv(54991, 2), 550);
  EXPECT_EQ(Rdiv(-54950, 2), -550);  // half away from zero
  EXPECT_EQ(Rdiv(-54949, 2), -549);
  EXPECT_EQ(Rdiv(17, 0), 17);
  // Truncation toward zero: -7/2 is -3, not -4.
  EXPECT_EQ(Tdiv(-7, 2), -3);
  EXPECT_EQ(Tdiv(7, 0), 0);
}

TEST(FormatThousandths, ShowsTheValueRoundedHalfAwayFromZeroWithoutFloatingPoint) {
  struct Case {
    Thousandths value;
    int decimals;
    char decimal;
    const char* text;
  } cases[] = {
      {1500, 1, '.', "1.5"},      {-12, 2, '.', "-0.01"},   {-4, 2, '.', "0.00"},     {5910, 2, ',', "5,91"},
      {-150000, 1, '.', "-150.0"}, {1235, 2, '.', "1.24"},  {-1235, 2, '.', "-1.24"}, {1049, 1, '.', "1.0"},
      {7, 3, '.', "0.007"},       {2500, 0, '.', "3"},
  };
  // 1049 with one decimal gives Rdiv(1049,2) = 10, which prints "1.0". 2500 with none rounds half
  // up to "3".
  for (const Case& c : cases) EXPECT_EQ(FormatThousandths(c.value, c.decimals, c.decimal), c.text) << c.value;
}

}  // namespace
}  // namespace klm::ct
