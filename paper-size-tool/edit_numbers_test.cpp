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
  for (const Case& c : cases) EXPECT_EQ(ParseThousandths(c.text, c.decimal), c.value) << c.text;
}

TEST(Rounding, IntegerAndDisplayRoundingFollowTheirRules) {
  EXPECT_EQ(Rdiv(54991, 2), 550);
  EXPECT_EQ(Rdiv(-54950, 2), -550);  // half away from zero
  EXPECT_EQ(Rdiv(-54949, 2), -549);
  EXPECT_EQ(Rdiv(17, 0), 17);
  EXPECT_EQ(Tdiv(-7, 2), -3);
  EXPECT_EQ(Tdiv(7, 0), 0);
  EXPECT_DOUBLE_EQ(RoundDisplay(1.4909, 1), 1.5);
  EXPECT_DOUBLE_EQ(RoundDisplay(2.44, 1), 2.4);
  EXPECT_DOUBLE_EQ(RoundDisplay(-3.0, 1), 0.0);
  EXPECT_DOUBLE_EQ(RoundDisplaySigned(-1.016, 1), -1.0);
  EXPECT_EQ(FormatFixed(100.0, 1, ','), "100,0");
  EXPECT_EQ(FormatFixed(-0.0, 1, '.'), "0.0");
}

}  // namespace
}  // namespace klm::ct
