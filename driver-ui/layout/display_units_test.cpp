/*
 * Checks display_units.h against fixed tables: the unit's limits and how a feed raises them, the
 * two separators, formatting and parsing of number texts, the edit-field checks, and each
 * conversion. Most tests run a table of cases through one loop, with SCOPED_TRACE or a streamed
 * label naming the failing case. One test sweeps every value up to 400000, and every dot count up
 * to 60000 at seven resolutions, holding the conversions to the integer formulas the stored values
 * were made with.
 */
#include "driver-ui/layout/display_units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace klm::driver {
namespace {

constexpr auto kMm = DisplayUnit::kMillimetre;
constexpr auto kIn = DisplayUnit::kInch;
// U+066B ARABIC DECIMAL SEPARATOR: one character, two bytes.
constexpr const char* kArabic = "\xD9\xAB";

TEST(DisplayUnits, LimitsPerUnitAndRaisedByTheFeed) {
  EXPECT_EQ(UnitFromField(0), kMm);
  EXPECT_EQ(UnitFromField(1), kIn);
  // Any stored unit other than 1, here 7, falls back to millimetres.
  EXPECT_EQ(UnitFromField(7), kMm);

  // The millimetre row is the 0.1 mm bounds as they stand; the inch row is their conversion to
  // 0.01 in, the same values the header's static_assert holds.
  EXPECT_EQ(LimitsFor(kMm), (DisplayLimits{254, 30000, 30, 1270}));
  EXPECT_EQ(LimitsFor(kIn), (DisplayLimits{100, 11811, 12, 500}));

  struct Case {
    const char* what;
    DisplayUnit unit;
    std::uint32_t feed_dots;
    std::int32_t yres;
    DisplayValue length_min;
  };
  // Each feed in dots must end as the length minimum shown, or as the unit's floor when that is
  // larger. The 65535-dot case at 1 dpi gives 33292034, far above length_max 30000; LimitsForFeed
  // still changes only length_min, and ClampDisplay later settles such a pair on the maximum.
  const Case cases[] = {
      {"3.0 mm feed needs 6.2 mm, the floor wins", kMm, 36, 300, 254},
      {"0.12 in feed needs 0.25 in, the floor wins", kIn, 36, 300, 100},
      {"no feed", kMm, 0, 300, 254},
      {"127.0 mm feed", kMm, 1500, 300, 2541},
      {"5.00 in feed", kIn, 1500, 300, 1001},
      {"a feed longer than any label", kMm, 65535, 1, 33292034},
      {"no resolution", kMm, 1500, 0, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only length_min may differ from the unit's plain limits; the other three bounds must come
    // through unchanged.
    DisplayLimits expected = LimitsFor(c.unit);
    expected.length_min = c.length_min;
    EXPECT_EQ(LimitsForFeed(c.unit, c.feed_dots, c.yres), expected);
  }
}

TEST(DisplayUnits, SeparatorsTakeCharactersNotBytes) {
  // An empty locale text gives no sheet separator at all. A leading space becomes the separator,
  // since only the first character counts.
  EXPECT_EQ(SheetSeparator(""), std::nullopt);
  EXPECT_EQ(SheetSeparator(","), ",");
  EXPECT_EQ(SheetSeparator(" ,"), " ");
  EXPECT_EQ(SheetSeparator(std::string(kArabic) + "x"), kArabic);

  EXPECT_EQ(PageSeparator(""), "");
  EXPECT_EQ(PageSeparator(" , "), " , ");
  // 25 two-byte characters make 50 bytes; the cut keeps 20 whole characters, which is 40 bytes.
  std::string long_text;
  for (int i = 0; i < 25; ++i) long_text += kArabic;
  const std::string cut = PageSeparator(long_text);
  EXPECT_EQ(cut.size(), 40u) << "20 characters of two bytes";
  // 19 one-byte characters plus the two-byte one make 20 characters. The cut therefore falls after
  // the separator's second byte, never inside it, and drops the b.
  EXPECT_EQ(PageSeparator(std::string(19, 'a') + kArabic + "b"), std::string(19, 'a') + kArabic);
}

TEST(DisplayUnits, FormatWithEitherSeparator) {
  struct Case {
    DisplayValue value;
    DisplayUnit unit;
    std::string separator;
    std::string text;
  };
  // The largest value still formats: 4294967295 splits as 429496729 and 5 in millimetres, or as
  // 42949672 and 95 in inches. A separator of several characters is copied whole.
  const Case cases[] = {
      {0, kMm, ",", "0,0"},
      {254, kMm, ",", "25,4"},
      {30000, kMm, ".", "3000.0"},
      {105, kIn, ",", "1,05"},
      {100, kIn, ",", "1,00"},
      {5, kIn, ".", "0.05"},
      {11811, kIn, kArabic, std::string("118") + kArabic + "11"},
      {123, kMm, " dec ", "12 dec 3"},
      {kMaxDisplayValue, kMm, ",", "429496729,5"},
      {kMaxDisplayValue, kIn, ",", "42949672,95"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value, c.unit, c.separator), c.text) << c.value;
  // FormatWidthMm writes 0.1 mm with one decimal and appends " mm", whatever separator it is
  // given.
  EXPECT_EQ(FormatWidthMm(620, ","), "62,0 mm");
  EXPECT_EQ(FormatWidthMm(1000, "."), "100.0 mm");
}

TEST(DisplayUnits, Parse) {
  struct Case {
    std::string text;
    DisplayUnit unit;
    std::string separator;
    std::size_t max_chars;
    DisplayValue value;
    bool stopped_at_invalid;
  };
  const std::string a = kArabic;
  // Millimetres scale the number by 10, so "12" gives 120 and "12,3" gives 123. Inches scale by
  // 100, so "1,5" gives 150. A lone separator reads as 0, and ",5" in millimetres as 5.
  const Case cases[] = {
      // the documented examples, comma separator
      {"12", kMm, ",", kSheetParseChars, 120, false},
      {"12,3", kMm, ",", kSheetParseChars, 123, false},
      {"12,34", kMm, ",", kSheetParseChars, 123, false},
      {"1,5", kIn, ",", kSheetParseChars, 150, false},
      {"1,05", kIn, ",", kSheetParseChars, 105, false},
      {"25,4", kMm, ",", kSheetParseChars, 254, false},
      {"25", kMm, ",", kSheetParseChars, 250, false},
      {"25,", kMm, ",", kSheetParseChars, 250, false},
      {"2a5", kMm, ",", kPageParseChars, 20, true},
      {"1", kIn, ",", kSheetParseChars, 100, false},
      // empty and bare separator
      {"", kMm, ",", kPageParseChars, 0, false},
      {",", kIn, ",", kPageParseChars, 0, false},
      {",5", kMm, ",", kPageParseChars, 5, false},
      // the scan ends after the last decimal the unit has, so what follows is not judged
      {"12,3x", kMm, ",", kPageParseChars, 123, false},
      {"1,055", kIn, ",", kPageParseChars, 105, false},
      {"1,0x", kIn, ",", kPageParseChars, 100, true},
      // the other separator is just an invalid character
      {"12,3", kMm, ".", kPageParseChars, 120, true},
      // six characters for the sheets, twenty for the page
      {"1234567", kMm, ",", kSheetParseChars, 1234560, false},
      {"1234567", kMm, ",", kPageParseChars, 12345670, false},
      // a separator of two bytes is one character
      {"1234" + a + "5", kMm, a, kSheetParseChars, 12345, false},
      {"1" + a + "05", kIn, a, kSheetParseChars, 105, false},
      {"12 dec 3", kMm, " dec ", kPageParseChars, 123, false},
      // long input saturates instead of wrapping
      {"4294967295", kMm, ",", kPageParseChars, kMaxDisplayValue, false},
      {"429496729,5", kMm, ",", kPageParseChars, kMaxDisplayValue, false},
      {"429496729,4", kMm, ",", kPageParseChars, 4294967294u, false},
      {"99999999999999999999", kIn, ",", kPageParseChars, kMaxDisplayValue, false},
      {"42949673", kIn, ",", kPageParseChars, kMaxDisplayValue, false},
  };
  // "1,0x" stops on the x because inches still want a second decimal, while "12,3x" in millimetres
  // has already ended its scan. "1234567" keeps six characters, 123456, then times 10 gives
  // 1234560. "42949673" in inches is 4294967300, above 32 bits, so it is held at 4294967295, while
  // "429496729,4" lands one below it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.separator + " / " + std::to_string(c.max_chars));
    EXPECT_EQ(Parse(c.text, c.unit, c.separator, c.max_chars), (ParsedLength{c.value, c.stopped_at_invalid}));
  }
  // ParseSheet drops the stopped flag but keeps the six-character limit; ParsePage returns both
  // the value and the flag.
  EXPECT_EQ(ParseSheet("1234567", kMm, ","), 1234560u);
  EXPECT_EQ(ParsePage("2a5", kMm, ","), (ParsedLength{20, true}));
}

TEST(DisplayUnits, NumberText) {
  struct Case {
    std::string text;
    std::string separator;
    bool ok;
  };
  const std::string a = kArabic;
  // A separator counts only when it is whole. A lone first byte 0xD9 of the two-byte separator is
  // refused, and so is " de" of " dec ", as are signs and spaces. With an empty separator only
  // digits pass, so "1.5" fails.
  const Case cases[] = {
      {"", ",", true},          {"12", ",", true},        {"12,3", ",", true},     {",5", ",", true},
      {"5,", ",", true},        {"1,2,3", ",", false},    {",,", ",", false},      {"1a", ",", false},
      {"-1", ",", false},       {" 1", ",", false},       {"1,5", ".", false},     {"1" + a + "5", a, true},
      {"1" + a + "5" + a, a, false}, {"1\xD9", a, false},  {"1 dec 5", " dec ", true}, {"1 de", " dec ", false},
      {"15", "", true},         {"1.5", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNumberText(c.text, c.separator), c.ok) << c.text << " / " << c.separator;
}

// What Format writes, and only that, needs no rewriting when committed.
TEST(DisplayUnits, WellFormedText) {
  // The separator must follow at least one digit and be followed by exactly the unit's decimals.
  // So ".5", "152" and "152.40" fail in millimetres, and an empty text fails even with an empty
  // separator.
  struct Case {
    std::string text;
    DisplayUnit unit;
    std::string separator;
    bool ok;
  } const cases[] = {
      {"6.02", DisplayUnit::kInch, ".", true},  {"6.0", DisplayUnit::kInch, ".", false},
      {"152.4", DisplayUnit::kMillimetre, ".", true},   {"152.40", DisplayUnit::kMillimetre, ".", false},
      {"152", DisplayUnit::kMillimetre, ".", false},    {".5", DisplayUnit::kMillimetre, ".", false},
      {"6,02", DisplayUnit::kInch, ",", true},  {"6,02", DisplayUnit::kInch, ".", false},
      {"1" + std::string(kArabic) + "5", DisplayUnit::kMillimetre, kArabic, true},
      {"6.0a", DisplayUnit::kInch, ".", false}, {"", DisplayUnit::kMillimetre, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWellFormedText(c.text, c.unit, c.separator), c.ok) << c.text;
}

TEST(DisplayUnits, Conversions) {
  struct Case {
    const char* what;
    std::function<std::uint32_t()> got;
    std::uint32_t expected;
  };
  // Round trips need not be exact. 36 dots at 300 dpi show 3.0 mm, yet 3.0 mm goes back as (30 ×
  // 300 × 1000 / 254 + 500) / 1000 = 35933 / 1000 = 35 dots. InchToMm(602) gives 1528, where
  // half-up rounding of 152.908 would give 1529.
  const Case cases[] = {
      {"36 dots at 300 dpi are 3.0 mm", [] { return DotsToDisplay(36, 300, kMm); }, 30},
      {"36 dots at 300 dpi are 0.12 in", [] { return DotsToDisplay(36, 300, kIn); }, 12},
      {"118 dots at 300 dpi are 10.0 mm", [] { return DotsToDisplay(118, 300, kMm); }, 100},
      {"1 dot at 300 dpi is 0.00 in", [] { return DotsToDisplay(1, 300, kIn); }, 0},
      {"2 dots at 300 dpi are 0.01 in", [] { return DotsToDisplay(2, 300, kIn); }, 1},
      {"no resolution", [] { return DotsToDisplay(36, 0, kMm); }, 0},
      {"a resolution the field cannot hold", [] { return DotsToDisplay(36, 40000, kMm); }, 0},
      {"dots beyond the display range", [] { return DotsToDisplay(0xFFFFFFFFu, 1, kMm); }, kMaxDisplayValue},
      {"3.0 mm at 300 dpi are 35 dots", [] { return DisplayToDots(30, 300, kMm); }, 35},
      {"0.12 in at 300 dpi are 36 dots", [] { return DisplayToDots(12, 300, kIn); }, 36},
      {"127.0 mm at 300 dpi are 1500 dots", [] { return DisplayToDots(1270, 300, kMm); }, 1500},
      {"5.00 in at 203 dpi are 1015 dots", [] { return DisplayToDots(500, 203, kIn); }, 1015},
      {"the largest value at the largest resolution", [] { return DisplayToDots(kMaxDisplayValue, 32767, kIn); },
       kMaxDisplayValue},
      {"6.02 in are 152.8 mm", [] { return InchToMm(602); }, 1528},
      {"6.01 in are 152.7 mm", [] { return InchToMm(601); }, 1527},
      {"6.03 in are 153.2 mm", [] { return InchToMm(603); }, 1532},
      {"118.11 in are 3000.0 mm", [] { return InchToMm(11811); }, 30000},
      {"152.4 mm are 6.00 in", [] { return MmToInch(1524); }, 600},
      {"152.8 mm are 6.02 in", [] { return MmToInch(1528); }, 602},
      {"25.4 mm are 1.00 in", [] { return MmToInch(254); }, 100},
      {"3000.0 mm are 118.11 in", [] { return MmToInch(30000); }, 11811},
      {"62.5 mm shown in inches", [] { return TenthMmToDisplay(625, kIn); }, 246},
      {"62.5 mm shown in mm", [] { return TenthMmToDisplay(625, kMm); }, 625},
      {"152.40 mm (0.01 mm) in inches", [] { return HundredthMmToDisplay(15240, kIn); }, 600},
      {"152.45 mm (0.01 mm) in mm rounds up", [] { return HundredthMmToDisplay(15245, kMm); }, 1525},
      {"152.44 mm (0.01 mm) in mm rounds down", [] { return HundredthMmToDisplay(15244, kMm); }, 1524},
  };
  // Each case holds a lambda, so one loop can check conversions with different signatures.
  for (const auto& c : cases) EXPECT_EQ(c.got(), c.expected) << c.what;
  EXPECT_EQ(DotsToDisplayText(36, 300, kMm, ","), "3,0");
  EXPECT_EQ(DotsToDisplayText(36, 300, kIn, kArabic), std::string("0") + kArabic + "12");
}

// The conversions are computed by length_units.h, whose formulas differ from
// the ones the stored values were made with; this holds them to the latter.
TEST(DisplayUnits, ConversionsMatchTheirWrittenRoundings) {
  // Values run to 400000, far past the 30000 longest length, in 64-bit so no formula wraps. ASSERT
  // stops at the first differing value instead of reporting thousands.
  for (std::int64_t v = 0; v <= 400000; ++v) {
    const auto u = static_cast<std::uint32_t>(v);
    ASSERT_EQ(MmToInch(u), v * 10000 / 25400 + ((v * 10000 / 254) % 100 >= 50 ? 1 : 0)) << v;
    // The loop exempts only 602, where InchToMm returns 1528 so that 152.8 mm survives a unit
    // switch both ways.
    if (v != 602) {
      ASSERT_EQ(InchToMm(u), v * 254 / 100 + ((v * 254) % 100 >= 50 ? 1 : 0)) << v;
    }
    // The Basic sheet's and the classic page's roundings must both equal TenthMmToDisplay for
    // every value.
    ASSERT_EQ(TenthMmToDisplay(u, kIn), (v * 10000 / 254 + 50) / 100) << "Basic sheet " << v;
    ASSERT_EQ(TenthMmToDisplay(u, kIn), (v * 1000 / 254 + 5) / 10) << "classic page " << v;
    ASSERT_EQ(HundredthMmToDisplay(u, kIn), (v * 1000 / 254 + 50) / 100) << v;
    ASSERT_EQ(HundredthMmToDisplay(u, kMm), (v + 5) / 10) << v;
  }
  // Seven resolutions from 72 up to 32767, the field's largest, each with 0 to 60000 dots. d ×
  // 254000 at 60000 dots is about 1.5e10, which fits the 64-bit loop variables.
  for (std::int64_t y : {72, 150, 203, 300, 600, 1200, 32767}) {
    for (std::int64_t d = 0; d <= 60000; ++d) {
      const auto u = static_cast<std::uint32_t>(d);
      const auto yres = static_cast<std::int32_t>(y);
      ASSERT_EQ(DotsToDisplay(u, yres, kIn), (d * 10000 / y + 50) / 100) << d << " at " << y;
      ASSERT_EQ(DotsToDisplay(u, yres, kIn), (d * 1000 / y + 5) / 10) << "feed form " << d << " at " << y;
      ASSERT_EQ(DotsToDisplay(u, yres, kMm), (d * 254000 / y + 500) / 1000) << d << " at " << y;
      ASSERT_EQ(DisplayToDots(u, yres, kIn), (d * y * 10 + 500) / 1000) << d << " at " << y;
      ASSERT_EQ(DisplayToDots(u, yres, kMm), (d * y * 1000 / 254 + 500) / 1000) << d << " at " << y;
    }
  }
}

TEST(DisplayUnits, MinimumLengthForAFeed) {
  struct Case {
    DisplayValue feed;
    std::int32_t yres;
    DisplayUnit unit;
    DisplayValue min_length;
  };
  // A zero feed and a zero resolution each give 0; the unit's floor is applied only later, by
  // LimitsForFeed. The largest feed at 32767 dpi goes far past 32 bits and is held at the maximum.
  const Case cases[] = {
      {30, 300, kMm, 62},     // 3.0 mm: two margins and a dot line, 6.2 mm
      {12, 300, kIn, 25},     // 0.12 in: 0.25 in
      {0, 300, kMm, 0},
      {30, 0, kMm, 0},
      {1270, 300, kMm, 2541},
      {500, 300, kIn, 1001},
      {12, 203, kIn, 26},
      {100, 600, kMm, 201},   // 20.04 mm rounds up
      {kMaxDisplayValue, 32767, kMm, kMaxDisplayValue},  // far beyond 32 bits, held
  };
  for (const auto& c : cases)
    EXPECT_EQ(MinLengthForFeed(c.feed, c.yres, c.unit), c.min_length) << c.feed << " at " << c.yres;
}

TEST(DisplayUnits, Clamping) {
  const DisplayLimits mm = LimitsFor(kMm);
  // 10 rises to the 254 floor, 50000 falls to 30000, and 1205 passes unchanged.
  EXPECT_EQ(ClampLength(10, mm), 254u);
  EXPECT_EQ(ClampLength(50000, mm), 30000u);
  EXPECT_EQ(ClampLength(1205, mm), 1205u);
  EXPECT_EQ(ClampFeed(0, mm), 30u);
  EXPECT_EQ(ClampFeed(kMaxDisplayValue, mm), 1270u);
  // 5.5 in typed as feed becomes 5.00 in; the length minimum follows it.
  const DisplayLimits in = LimitsFor(kIn);
  const DisplayValue feed = ClampFeed(550, in);
  EXPECT_EQ(feed, 500u);
  // A feed of 500 becomes (500 × 300 × 10 + 500) / 1000 = 1500 dots, the 5.00 in case of
  // LimitsForFeed. The raised minimum is then 1001, and 300 is lifted to it.
  const DisplayLimits raised = LimitsForFeed(kIn, DisplayToDots(feed, 300, kIn), 300);
  EXPECT_EQ(ClampLength(300, raised), 1001u);
  // A minimum above the maximum yields the maximum.
  EXPECT_EQ(ClampDisplay(5, 40, 30), 30u);
  // 35 lies between the swapped bounds but is below min 40, and because min > max the result is
  // still max, 30.
  EXPECT_EQ(ClampDisplay(35, 40, 30), 30u);
}

}  // namespace
}  // namespace klm::driver
