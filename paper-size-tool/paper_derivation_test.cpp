/*
 * Pins the arithmetic of paper_derivation and the advanced-offset helpers with fixed inputs. Each
 * test builds a PaperInput through Input and derives a SourcePaper with ApplyInput. It then checks
 * the printer fields that come out, the refusal CheckInput gives, or the texts shown back. Values
 * are thousandths of the unit, so 62000 in millimetres is 62.0 mm and 2441 in inches is 2.441
 * inches, the same 62.0 mm.
 */
#include "paper-size-tool/paper_derivation.h"

#include <gtest/gtest.h>

#include "paper-size-tool/advanced_dialog.h"
#include "platform/codepage.h"

namespace klm::ct {
namespace {

using paperdata::FieldText;

// Argument order follows the dialog's edits: width, length, roll margin, gap, side margin, end
// margin. The defaults give a label in millimetres with a name a single-byte code page holds.
PaperInput Input(Thousandths w, Thousandths l, Thousandths r, Thousandths g, Thousandths x, Thousandths y,
                 Unit unit = Unit::Millimetres, bool continuous = false, std::string name = "Shelf 62x29") {
  PaperInput in;
  in.name = std::move(name);
  in.continuous = continuous;
  in.width = w, in.length = l, in.roll_margin = r, in.gap = g, in.side_margin = x, in.end_margin = y;
  in.unit = unit;
  return in;
}

// Rule texts sit at index rule id minus 1200, so a refusal reads "Check the " plus the rule's
// word. Slots 0, 7 and 8 stay empty because no rule uses them.
CheckTexts Texts() {
  CheckTexts t;
  t.out_of_range = "Check the %s.";
  t.same_name = "Taken.";
  const char* names[] = {"", "width", "length", "roll margin", "gap", "side margin", "end margin", "", "", "name",
                         "name's characters"};
  for (int i = 0; i < 11; ++i) t.rule[i] = names[i];
  return t;
}

TEST(ApplyInput, DerivesThePrinterSideFieldsOfALabel) {
  SourcePaper p;
  p.head.nPaperSize = 513;
  ASSERT_TRUE(ApplyInput(Input(62000, 29000, 1500, 3000, 1500, 1500), p, 1252));
  const auto& h = p.head;
  EXPECT_EQ(h.nType, 75);
  EXPECT_EQ(h.nPaperWidth, 620);
  // 620 tenths of a millimetre minus two side margins of 15 tenths gives 590. The length area 260
  // comes the same way from the two end margins.
  EXPECT_EQ(h.nImageAreaWidth, 590);
  // 62 mm at 300 dots per inch is 732.3, kept as 732. The 697, 343, 307 and 18 below follow the
  // same conversion from 59, 29, 26 and 1.5 mm.
  EXPECT_EQ(h.nPaperWidthRes, 732);
  EXPECT_EQ(h.nImageAreaWidthRes, 697);
  EXPECT_EQ(h.nPaperLength, 290);
  EXPECT_EQ(h.nImageAreaLength, 260);
  EXPECT_EQ(h.nPaperLengthRes, 343);
  EXPECT_EQ(h.nImageAreaLengthRes, 307);
  EXPECT_EQ(h.nPhysicalOffsetX, 18);
  EXPECT_EQ(h.nPhysicalOffsetY, 18);
  EXPECT_EQ(h.wPinOffsetLeft, 550);
  EXPECT_EQ(h.wPinOffsetRight, 49);
  EXPECT_EQ(h.nMaxFeed, 0);
  EXPECT_EQ(p.byRollWidMm, "65");
  // 378 is the pitch of length plus gap, 32 mm, in the same dots.
  EXPECT_EQ(p.lblPitchDot, 378);
  EXPECT_EQ(p.markNoChkValu, 193);
  EXPECT_EQ(p.byHeadDivide, "0x06");
  EXPECT_EQ(p.wPafMediaID, "513");
  EXPECT_EQ(p.reserved_12_, "18,0,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(p.szSizeMM, "Shelf 62x29");
  EXPECT_EQ(FieldText(h.szPaperWidthString_inch), u"2.44\"");
  EXPECT_EQ(FieldText(h.szPaperLengthString_inch), u"1.14\"");

  // The same label typed in inches lands on the same printer values.
  SourcePaper q;
  // These are the inch thousandths of the label above. They must round onto the same tenths and
  // dots, or switching units would change the stored format.
  ASSERT_TRUE(ApplyInput(Input(2441, 1142, 59, 118, 59, 59, Unit::Inches), q, 1252));
  EXPECT_EQ(q.head.nPaperWidth, 620);
  EXPECT_EQ(q.head.nPaperWidthRes, 732);
  EXPECT_EQ(q.head.nPaperLengthRes, 343);
  EXPECT_EQ(q.head.nPhysicalOffsetX, 18);
  EXPECT_EQ(q.head.wPinOffsetLeft, 550);
  EXPECT_EQ(q.byRollWidMm, "65");
  EXPECT_EQ(q.lblPitchDot, 378);
  EXPECT_EQ(FieldText(q.head.szPaperWidthString_inch), u"2.44\"");
}

TEST(ApplyInput, ContinuousTapeHeadDivideAndInheritedFields) {
  SourcePaper p;
  // These fields are not among those the dialog sets, so ApplyInput must leave them untouched.
  p.nSensorID = "7";  // carried from the format the dialog opened on
  p.head.wSplit = 2;
  ASSERT_TRUE(ApplyInput(Input(66000, 0, 0, 0, 1500, 1500, Unit::Millimetres, true), p, 1252));
  EXPECT_EQ(p.head.nType, 74);
  EXPECT_EQ(p.head.nPaperLength, 0);
  EXPECT_EQ(p.head.nPaperLengthRes, 0);
  EXPECT_EQ(p.head.nMaxFeed, 1500);
  EXPECT_EQ(p.head.nMaxLength, 30000);
  EXPECT_EQ(p.head.nMinLength, 250);
  EXPECT_EQ(p.lblPitchDot, 0);
  EXPECT_EQ(p.byHeadDivide, "0x06");
  EXPECT_EQ(p.nSensorID, "7");
  EXPECT_EQ(p.head.wSplit, 2);
  // Together with the call above, this pins the boundary of byHeadDivide: 66.0 mm gives 0x06 and
  // 66.1 mm gives 0x0a.
  ASSERT_TRUE(ApplyInput(Input(66100, 0, 0, 0, 1500, 1500, Unit::Millimetres, true), p, 1252));
  EXPECT_EQ(p.byHeadDivide, "0x0a");
}

TEST(ApplyInput, NamesAreCutAtACharacterBoundaryOfTheCodePage) {
  // 15 double-byte characters: szSizeMM keeps 7 of them (14 bytes), the name 15 (30 bytes).
  const std::string name = "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82"
                           "\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82\xe3\x81\x82"
                           "\xe3\x81\x82";
  SourcePaper p;
  ASSERT_TRUE(ApplyInput(Input(62000, 29000, 0, 3000, 0, 0, Unit::Millimetres, false, name), p, 932));
  // szSizeMM holds fewer bytes than the name field. A 15-byte cut would split a double-byte
  // character, so it stops at 14. The 31-byte name keeps 15 whole characters, which FieldText
  // counts as 15 UTF-16 units.
  EXPECT_EQ(p.szSizeMM.size(), 14u);
  EXPECT_EQ(FieldText(p.head.szPaperName_mm).size(), 15u);
  // 40 characters of a single-byte page keep 31.
  ASSERT_TRUE(ApplyInput(Input(62000, 29000, 0, 3000, 0, 0, Unit::Millimetres, false, std::string(40, 'x')), p, 1252));
  EXPECT_EQ(FieldText(p.head.szPaperName_mm).size(), 31u);
  EXPECT_EQ(p.szSizeMM.size(), 15u);
  // A name the code page cannot hold changes nothing.
  EXPECT_FALSE(ApplyInput(Input(62000, 29000, 0, 3000, 0, 0, Unit::Millimetres, false, "\xe2\x98\x83"), p, 1252));
  // Still 31 from the previous call, showing that a refused name leaves the whole paper as it was.
  EXPECT_EQ(FieldText(p.head.szPaperName_mm).size(), 31u);
}

// Each row gives the expected rule id and, where the wording matters, the full refusal text. The
// range line of that text depends on the other values. For example, the side margin of a 62 mm
// label may go only to 30.9 mm, and the length of this label starts at 22.4 mm, not at the general
// 6.0 mm.
TEST(CheckInput, RulesInBothUnitsWithTheirRanges) {
  struct Case {
    PaperInput input;
    std::uint32_t rule;  // 0: accepted
    const char* text;
  } cases[] = {
      {Input(106000, 29000, 0, 3000, 1500, 1500), 0, ""},
      {Input(106100, 29000, 0, 3000, 1500, 1500), 1201, "Check the width.\n( 12.0mm - 106.0mm )"},
      {Input(11900, 29000, 0, 3000, 1500, 1500), 1201, nullptr},
      {Input(62000, 29000, 0, 3000, 30900, 1500), 0, ""},
      {Input(62000, 29000, 0, 3000, 31000, 1500), 1205, "Check the side margin.\n( 0.0mm - 30.9mm )"},
      {Input(62000, 20000, 0, 3000, 1500, 1500), 1202, "Check the length.\n( 22.4mm - 1000.0mm )"},
      {Input(62000, 5900, 0, 3000, 1500, 1500), 1202, nullptr},
      {Input(62000, 29000, 0, 1900, 1500, 1500), 1204, nullptr},
      {Input(62000, 29000, 22000, 3000, 1500, 1500), 0, ""},
      {Input(62000, 29000, 22100, 3000, 1500, 1500), 1203, nullptr},
      {Input(62000, 29000, 0, 3000, 1500, 14500), 1206, nullptr},
      {Input(62000, 0, 0, 0, 1500, 127000, Unit::Millimetres, true), 0, ""},
      {Input(62000, 0, 0, 0, 1500, 127100, Unit::Millimetres, true), 1206, nullptr},
      {Input(4170, 1142, 0, 118, 59, 59, Unit::Inches), 0, ""},
      {Input(4180, 1142, 0, 118, 59, 59, Unit::Inches), 1201, "Check the width.\n( 0.47\" - 4.17\" )"},
      {Input(2441, 0, 0, 0, 59, 5000, Unit::Inches, true), 0, ""},
      {Input(2441, 0, 0, 0, 59, 5001, Unit::Inches, true), 1206, nullptr},
      // Values far beyond a 32-bit product do not wrap into range.
      {Input(62000, 29000, 0, 999999999999, 1500, 1500), 1204, nullptr},
      {Input(kParseLimit, 29000, 0, 3000, 1500, 1500), 1201, nullptr},
      {Input(62000, 29000, 0, 3000, 1500, 1500, Unit::Millimetres, false, " lead"), 1209, "Check the name."},
      {Input(62000, 29000, 0, 3000, 1500, 1500, Unit::Millimetres, false, ""), 1209, nullptr},
      {Input(62000, 29000, 0, 3000, 1500, 1500, Unit::Millimetres, false, "\xE6\x97\xA5\xE6\x9C\xAC"), 1210,
       "Check the name's characters."},  // 日本: code page 1252 has neither
      {Input(62000, 29000, 0, 3000, 1500, 1500, Unit::Millimetres, false, "Box \xF0\x9F\x93\xA6"), 1210, nullptr},
  };
  for (const Case& c : cases) {
    SourcePaper applied;
    (void)ApplyInput(c.input, applied, 1252);
    // With an empty list and edited_size -1, no name counts as taken, so the rows test the value
    // and name rules alone.
    auto refusal = CheckInput(c.input, applied, {}, -1, Texts(), '.', 1252);
    if (c.rule == 0) {
      EXPECT_FALSE(refusal) << c.input.width << " " << (refusal ? refusal->text : "");
      continue;
    }
    ASSERT_TRUE(refusal) << "rule " << c.rule;
    EXPECT_EQ(refusal->rule, c.rule);
    if (c.text) {
      EXPECT_EQ(refusal->text, c.text);
    }
  }
  // The user's decimal character appears in the range line.
  SourcePaper applied;
  auto wide = Input(106100, 29000, 0, 3000, 1500, 1500);
  // The same too-wide label with a comma as decimal character shows the range line following the
  // user's choice.
  auto refusal = CheckInput(wide, applied, {}, -1, Texts(), ',', 1252);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, "Check the width.\n( 12,0mm - 106,0mm )");
}

TEST(CheckInput, ANameInUseIsRefusedExceptForTheFormatBeingEdited) {
  SourcePaper existing;
  existing.head.nPaperSize = 520;
  ASSERT_TRUE(ApplyInput(Input(62000, 29000, 0, 3000, 1500, 1500), existing, 1252));
  const SourcePaper papers[] = {existing};
  SourcePaper applied = existing;
  const PaperInput same = Input(62000, 29000, 0, 3000, 1500, 1500);
  // 520 marks existing as the format being edited, so its own name is free. With -1 the same name
  // is refused with message 1106.
  EXPECT_FALSE(CheckInput(same, applied, papers, 520, Texts(), '.', 1252));  // overwrite
  auto refusal = CheckInput(same, applied, papers, -1, Texts(), '.', 1252);   // add
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->message, 1106u);
}

TEST(DisplayTexts, ShowTheDerivedValuesBackInEitherUnit) {
  SourcePaper p;
  ASSERT_TRUE(ApplyInput(Input(62000, 29000, 1500, 3000, 1500, 1500), p, 1252));
  PaperTexts mm = DisplayTexts(p, Unit::Millimetres, ',');
  EXPECT_EQ(mm.width, "62,0");
  EXPECT_EQ(mm.length, "29,0");
  EXPECT_EQ(mm.roll_margin, "1,5");
  EXPECT_EQ(mm.gap, "3,0");
  EXPECT_EQ(mm.side_margin, "1,5");
  EXPECT_EQ(mm.end_margin, "1,5");
  PaperTexts in = DisplayTexts(p, Unit::Inches, '.');
  EXPECT_EQ(in.width, "2.44");
  EXPECT_EQ(in.side_margin, "0.06");
  EXPECT_EQ(ListWidthText(p, Unit::Millimetres, ','), "62,0 mm");
  EXPECT_EQ(ListLengthText(p, Unit::Inches, '.'), "1.14 \"");
  p.head.nType = kContinuousTape;
  EXPECT_EQ(ListLengthText(p, Unit::Millimetres, '.'), "-- mm");
  EXPECT_EQ(ListLengthText(p, Unit::Inches, '.'), "-- \"");
  EXPECT_EQ(WidthRangeText(Unit::Inches, '.'), "[ 0.47 - 4.17 ]");
  EXPECT_EQ(LengthRangeText(Unit::Inches, '.'), "[ 0.24 - 39.37 ]");
}

TEST(FreePaperSize, SmallestUnusedNumberOrNone) {
  std::vector<SourcePaper> papers(3);
  papers[0].head.nPaperSize = 513;
  papers[1].head.nPaperSize = 515;
  papers[2].head.nPaperSize = 366;
  // 513 and 515 are in use, and 366 lies outside 513 to 612 and does not count, so 514 is the
  // first free number.
  EXPECT_EQ(FreePaperSize(papers), 514);
  // One hundred papers numbered 513 through 612 fill the whole range, leaving no free number.
  papers.resize(100);
  for (int i = 0; i < 100; ++i) papers[static_cast<std::size_t>(i)].head.nPaperSize = static_cast<std::int16_t>(513 + i);
  EXPECT_FALSE(FreePaperSize(papers));
}

TEST(AdvancedOffsets, ConvertBothWays) {
  // 150 mm at 300 dots per inch is 1771.7, rounded to 1772, and the negative value mirrors it.
  // 5.910 inches gives 1773.
  EXPECT_EQ(OffsetDots(150000, Unit::Millimetres), 1772);
  EXPECT_EQ(OffsetDots(-150000, Unit::Millimetres), -1772);
  EXPECT_EQ(OffsetDots(5910, Unit::Inches), 1773);
  // 12 dots back in millimetres is 1.016, shown with one decimal. 30 dots is 0.10 inch, with two.
  EXPECT_EQ(OffsetText(-12, Unit::Millimetres, '.'), "-1.0");
  EXPECT_EQ(OffsetText(30, Unit::Inches, ','), "0,10");
  // Ranks 0 and 4 come back as themselves through RankPosition and RankOf, while 3 comes back as
  // 2.
  EXPECT_EQ(RankOf(RankPosition(3)), 2);
  EXPECT_EQ(RankOf(RankPosition(0)), 0);
  EXPECT_EQ(RankOf(RankPosition(4)), 4);
}

}  // namespace
}  // namespace klm::ct
