/*
 * Checks CompileSource, BuildPaperRecords and the source reader and writer, both against the
 * shipped sources and against a good one-paper or three-paper sample that FormatSource writes from
 * the fixtures and a single Replace then alters. Most cases compile the altered text and compare
 * the first problem or warning with rfind(expected, 0) == 0, which tests only that the message
 * starts with the expected part. The shipped-catalogue test also checks rules that span records:
 * unique ids, dot sizes rounded from 0.1 mm at 300 dpi, an image area within the 1296 pins, and
 * split papers that point at an existing paper.
 */
#include "paper-data/qmd_compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "paper-data/test_fixtures.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/testing/temp_root.h"

namespace klm::paperdata {
namespace {

using testing::SampleHeader;
using testing::SamplePaper;

// Only the first occurrence is replaced; a `from` that is not found records a failure and leaves
// the text unchanged, so the case then fails on its own expectations.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The path is built from the build's KLM71_SOURCE_DIR; on a failed load it records the failure and
// returns an empty SourceText so the caller's assertions report it.
SourceText ShippedSource(const char* name) {
  auto text = SourceText::Load(std::filesystem::path(KLM71_SOURCE_DIR) / "data" / name);
  EXPECT_TRUE(text) << name;
  return text ? *text : SourceText("");
}

class CompileTest : public ::testing::Test {
 protected:
  klm::testing::TempRoot root_;
};

TEST_F(CompileTest, ShippedCatalogueCompilesAndHasWhatThePartsNeed) {
  const SourceText source = ShippedSource("klm71ad.txt");
  CompileOutcome outcome = CompileSource(source, "klm71ad.txt");
  // Each problem is reported as its own failure before the assertion, so a broken catalogue shows
  // every message, not only that qmd is unset.
  for (const auto& p : outcome.problems) ADD_FAILURE() << p;
  ASSERT_TRUE(outcome.qmd);
  const CompiledQmd& qmd = *outcome.qmd;
  // Unary + makes a prvalue copy of each field, so EXPECT_EQ never binds a reference to a packed
  // member and char fields print as numbers.
  EXPECT_EQ(+qmd.model.bySeriesCode, '5');
  EXPECT_EQ(+qmd.model.byModelCode, '1');
  EXPECT_EQ(FieldText(qmd.model.dmDeviceName), u"Koravel LM-7100");
  EXPECT_EQ(+qmd.model.dwHeadPinNum, 1296u);
  EXPECT_EQ(+qmd.model.nDefaultPaperSize, 366);
  EXPECT_EQ(+qmd.model.nDefaultPaperLength, 1528);
  EXPECT_EQ(+qmd.model.nDefaultPaperLengthRes, 1805);  // 152.8 mm at 300 dpi, rounded
  EXPECT_EQ(+qmd.model.wXResolution, 300);
  EXPECT_EQ(+qmd.model.wYResolution, 300);
  ASSERT_GE(qmd.papers.size(), 20u);
  ASSERT_LE(qmd.papers.size(), 30u);

  std::map<int, const CompiledPaper*> by_id;
  std::set<int> types;
  bool split = false, across = false, vx_plus = false, vx_minus = false;
  for (const CompiledPaper& p : qmd.papers) {
    const PaperRecordHead& h = p.record.head;
    // emplace returns false in .second when the id is already present, so a repeated nPaperSize
    // fails and names that id.
    EXPECT_TRUE(by_id.emplace(h.nPaperSize, &p).second) << "duplicate id " << h.nPaperSize;
    EXPECT_FALSE(h.nPaperSize >= 317 && h.nPaperSize <= 339) << "user-format id " << h.nPaperSize;
    types.insert(h.nType);
    // Dots are the 0.1 mm values at 300 dpi, rounded.
    EXPECT_EQ(+h.nPaperWidthRes, (h.nPaperWidth * 300 + 127) / 254) << h.nPaperSize;
    // Adding 127, half of 254, before dividing rounds to nearest: a length of 1528 gives (458400 +
    // 127) / 254 = 1805.
    EXPECT_EQ(+h.nPaperLengthRes, (h.nPaperLength * 300 + 127) / 254) << h.nPaperSize;
    // Masking with 0x3F means both 10 and 138 (128 + 10) must have length 0, while 11 and 139 must
    // not.
    EXPECT_EQ((h.nType & 0x3F) == 10, h.nPaperLength == 0) << h.nPaperSize;
    // Left offset, image width and right offset together must fit the model's 1296 pins.
    EXPECT_LE(h.wPinOffsetLeft + h.nImageAreaWidthRes + h.wPinOffsetRight, 1296);
    // Each flag records whether at least one paper shows that feature; all four are required
    // together after the loop.
    split |= h.wSplit >= 1 && p.record.nCompatiblePaperSizes != 0;
    across |= (p.record.dwPaperAbility01 & 0x2) != 0;
    vx_plus |= h.nVirtualOffsetX > 0;
    vx_minus |= h.nVirtualOffsetX < 0;
  }
  for (int t : {8, 10, 11, 138, 139}) EXPECT_TRUE(types.count(t)) << "type " << t;
  EXPECT_TRUE(split && across && vx_plus && vx_minus);
  for (const CompiledPaper& p : qmd.papers) {
    if (p.record.head.wSplit != 0) {
      // A paper with a nonzero wSplit must name, in nCompatiblePaperSizes, an id that is in the
      // catalogue.
      EXPECT_TRUE(by_id.count(p.record.nCompatiblePaperSizes));
    }
  }
  // at() throws if the model's default paper 366 is absent, failing the test there.
  const PaperRecordHead& def = by_id.at(366)->record.head;
  EXPECT_EQ(FieldText(def.szPaperName_mm), u"102mm x 152mm");
  EXPECT_EQ(FieldText(def.szPaperName_inch), u"4\" x 6\"");
  EXPECT_EQ(+def.nPaperWidth, 1016);
  EXPECT_EQ(+def.nPaperLength, 1528);
}

TEST_F(CompileTest, ShippedSourcesAreExactlyWhatTheWriterWrites) {
  for (const char* name : {"klm71ad.txt", "klm71ed.txt"}) {
    const SourceText source = ShippedSource(name);
    SourceHeader header;
    ASSERT_TRUE(ReadSourceHeader(source, header)) << name;
    std::vector<SourcePaper> papers;
    // Papers are read by index until ReadSourcePaper reports that nothing was read.
    for (int k = 0;; ++k) {
      SourcePaper p;
      if (!ReadSourcePaper(source, k, p, 0, k).read) break;
      papers.push_back(p);
    }
    auto written = FormatSource(header, papers);
    ASSERT_TRUE(written);
    // Writing back what was read must reproduce the shipped bytes exactly, line endings included.
    EXPECT_EQ(*written, source.bytes()) << name;
  }
  // The custom source compiles into a model with an empty paper list.
  auto custom = CompileSource(ShippedSource("klm71ed.txt"), "klm71ed.txt");
  ASSERT_TRUE(custom.qmd);
  EXPECT_TRUE(custom.qmd->papers.empty());
}

TEST_F(CompileTest, ProblemsNameSectionKeyAndWhatIsWrong) {
  const std::string good = *FormatSource(SampleHeader(), std::vector{SamplePaper()});
  struct Case {
    std::string from, to, expected;
  };
  // Renaming szSizeIN= to szSize= removes that key, and deleting nMaxFeed's line with its CRLF
  // removes it whole, so both are reported as absent keys.
  const Case cases[] = {
      {"nPaperWidth=620", "nPaperWidth=abc", "src.txt: [Paper00] nPaperWidth: \"abc\" is not a number"},
      {"nPaperWidth=620", "nPaperWidth=70000", "src.txt: [Paper00] nPaperWidth: 70000 is out of range"},
      {"nMaxFeed=0\r\n", "", "src.txt: [Paper00] nMaxFeed: missing"},
      {"szSizeIN=", "szSize=", "src.txt: [Paper00] szSizeIN: missing or empty"},
      {"byEnergyRank=2", "byEnergyRank=256", "src.txt: [Paper00] byEnergyRank: 256 is out of range"},
      {"reserved_12_=18,0,0,0,0,0,0,0,0,0,0,0", "reserved_12_=1,2,3",
       "src.txt: [Paper00] reserved_12_: \"1,2,3\" has 3 values, expected 12"},
      {"PresetBlkPos1_1=1,0,0,0,0", "PresetBlkPos1_1=300,0,0,0,0",
       "src.txt: [Paper00] PresetBlkPos1_1: kind 300 is out of range"},
      {"byHeadDivide=0x06", "byHeadDivide=six", "src.txt: [Paper00] byHeadDivide: \"six\" is not a number"},
      {"bySeriesCode=5", "bySeriesCode=55", "src.txt: [Model] bySeriesCode: \"55\" is not a single character"},
      {"wResolutions=300,300", "wResolutions=300", "src.txt: [Model] wResolutions: \"300\" has 1 values"},
      {"nDefaultPaperSize=366\r\n", "", "src.txt: [Model] nDefaultPaperSize: missing or empty"},
  };
  for (const Case& c : cases) {
    auto outcome = CompileSource(SourceText(Replace(good, c.from, c.to)), "src.txt");
    EXPECT_FALSE(outcome.qmd) << c.to;
    ASSERT_FALSE(outcome.problems.empty()) << c.to;
    EXPECT_EQ(outcome.problems[0].rfind(c.expected, 0), 0u) << outcome.problems[0];
  }
  // The unaltered sample compiles, so each failure above comes from its replacement alone.
  EXPECT_TRUE(CompileSource(SourceText(good), "src.txt").qmd);
}

// Sources whose every value is sound but whose shape would lose data or
// mislead: each fails with one message that says what the file is or names
// both places, never a "missing" per key.
TEST_F(CompileTest, SourcesThatWouldLoseDataAreRefusedNamingWhere) {
  // Three papers with ids 513 to 515 give sections Paper00 to Paper02 for the cases to renumber or
  // repeat.
  const std::vector<SourcePaper> three{SamplePaper(u"a", 513), SamplePaper(u"b", 514), SamplePaper(u"c", 515)};
  const std::string good = *FormatSource(SampleHeader(), three);
  // Hand-made UTF-16LE: an FF FE mark, then each of the first 200 bytes followed by a zero byte,
  // which is UTF-16 for the ASCII text of the sample.
  std::string utf16 = "\xFF\xFE";
  for (char ch : good.substr(0, 200)) utf16 += std::string{ch, '\0'};
  struct Case {
    const char* what;
    std::string text, expected;
  };
  // Renaming Paper01 to Paper03 and Paper02 to Paper05 leaves Paper00, Paper03 and Paper05, and
  // the first gap is reported; the lowercase [paper01] and NPaperWidth cases expect a repeat, so
  // section and key names are matched regardless of case; "QMD" puts its zero byte at offset 3.
  const Case cases[] = {
      {"a gap in the numbering", Replace(Replace(good, "[Paper01]", "[Paper03]"), "[Paper02]", "[Paper05]"),
       "src.txt: [Paper03]: follows a gap in the paper numbering (Paper01 to Paper02 are missing)"},
      {"a section twice", Replace(good, "[Paper02]", "[paper01]"), "src.txt: [paper01] at line "},
      {"a key twice", Replace(good, "nPaperWidth=620\r\n", "nPaperWidth=620\r\nNPaperWidth=600\r\n"),
       "src.txt: [Paper00] NPaperWidth: given at line "},
      {"a paper number twice", Replace(good, "nPaperSize=515", "nPaperSize=513"),
       "src.txt: [Paper02] nPaperSize: 513 is the number of [Paper00] already"},
      {"UTF-16", utf16, "src.txt: is UTF-16 text"},
      {"UTF-16 without a mark", utf16.substr(2), "src.txt: looks like UTF-16 text"},
      {"binary", std::string("QMD\0\x01\x02\x03", 7) + good, "src.txt: is not a text file (it holds a 0 byte at offset 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = CompileSource(SourceText(c.text, 1252), "src.txt");
    EXPECT_FALSE(outcome.qmd);
    // Exactly one problem: a file-level finding stands in for the per-key messages the same text
    // would otherwise give.
    ASSERT_EQ(outcome.problems.size(), 1u) << (outcome.problems.empty() ? "" : outcome.problems.back());
    EXPECT_EQ(outcome.problems[0].rfind(c.expected, 0), 0u) << outcome.problems[0];
  }
  // Both lines of a repeated key are named.
  const auto twice = CompileSource(
      SourceText(Replace(good, "nPaperWidth=620\r\n", "nPaperWidth=620\r\nnPaperWidth=600\r\n"), 1252), "src.txt");
  ASSERT_EQ(twice.problems.size(), 1u);
  // The number of newlines before the key plus one is its 1-based line; the duplicate inserted
  // right after it sits on the next line.
  const std::size_t first_line = std::count(good.begin(), good.begin() + good.find("nPaperWidth=620"), '\n') + 1;
  EXPECT_NE(twice.problems[0].find("line " + std::to_string(first_line) + " and again at line " +
                                   std::to_string(first_line + 1)), std::string::npos)
      << twice.problems[0];
}

TEST_F(CompileTest, InvisibleCharactersAreWarnedAboutByLine) {
  const std::string good = *FormatSource(SampleHeader(), std::vector{SamplePaper()});
  struct Case {
    const char* inserted;
    std::uint32_t code_page;
    const char* warning;  // after "src.txt: line N: "
  } cases[] = {
      // 0x81 is undefined in code page 1252: it would show as nothing.
      {"\x81", 1252, "character 10 (0x81)"},
      // Lines of ASCII alone are checked without conversion: their controls count too.
      {"\x01", 1252, "character 10 (0x01)"},
      {"\x7F", platform::kCodePageUtf8, "character 10 (0x7F)"},
      {"\xC3\xA9\x02", platform::kCodePageUtf8, "character 11 (0x02)"},
      {"\xFF", platform::kCodePageUtf8, "bytes that are no text of code page 65001"},
  };
  for (const auto& c : cases) {
    // "szSizeIN=" is nine characters, so the inserted one is character 10; in the UTF-8 case the
    // two bytes C3 A9 make one character, so 0x02 is character 11, showing that positions count
    // characters, not bytes.
    const std::string text = Replace(good, "szSizeIN=", std::string("szSizeIN=") + c.inserted);
    const std::size_t line = std::count(text.begin(), text.begin() + text.find("szSizeIN="), '\n') + 1;
    const auto outcome = CompileSource(SourceText(text, c.code_page), "src.txt");
    // A warning must leave the compile successful.
    EXPECT_TRUE(outcome.qmd) << c.warning << ": a warning, not a problem";
    ASSERT_EQ(outcome.warnings.size(), 1u) << c.warning;
    EXPECT_EQ(outcome.warnings[0].rfind("src.txt: line " + std::to_string(line) + ": " + c.warning, 0), 0u)
        << outcome.warnings[0];
  }
  // The unaltered sample gives no warning under either code page.
  EXPECT_TRUE(CompileSource(SourceText(good, 1252), "src.txt").warnings.empty());
  EXPECT_TRUE(CompileSource(SourceText(good, platform::kCodePageUtf8), "src.txt").warnings.empty());
}

// Source values are strings here; hexadecimal and signed text must both be accepted and stored in
// their fields.
TEST_F(CompileTest, LevelFourFieldsComeFromTheirSourceKeys) {
  SourcePaper p = SamplePaper();
  p.byHeadDivide = "0x0a";
  p.nSensorID = "2";
  p.nDieStartPlus = "-3";
  p.nDieStartRevPlus = "0x10";
  p.wDieStartFwdPlus = "65535";
  p.nAfterFeedPlus = "24";
  p.PresetBlkPos3_3 = "3,800,400,-1,7";
  p.MediaAtrInfo = "1,2,255";
  p.nCompatiblePaperSizes = "346, 360";
  PaperBuild build = BuildPaperRecords(p);
  ASSERT_TRUE(build.problems.empty());
  const PaperRegRecord& r = build.paper.reg;
  EXPECT_EQ(+r.nPaperWidth, 620);
  EXPECT_EQ(+r.nPaperLength, 290);
  EXPECT_EQ(+r.lblPitchDot, 378);
  EXPECT_EQ(+r.markNoChkValu, 193);
  EXPECT_EQ(+r.byHeadDivide, 0x0a);
  EXPECT_EQ(+r.byEnergyRank, 2);
  EXPECT_EQ(+r.byRollWidMm, 65);
  EXPECT_EQ(+r.nSensorID, 2);
  // -3 in a 16-bit field is stored in two's complement as 0xFFFD; -1 in PresetBlkPos below becomes
  // 0xFFFF the same way.
  EXPECT_EQ(+r.nDieStartPlus, 0xFFFD);
  EXPECT_EQ(+r.nDieStartRevPlus, 16);
  EXPECT_EQ(+r.wDieStartFwdPlus, 65535);
  EXPECT_EQ(+r.nAfterFeedPlus, 24);
  EXPECT_EQ(+r.wPafMediaID, 513);
  // The key PresetBlkPos3_3 fills element 5; its first value becomes kind and the remaining four
  // become value.
  EXPECT_EQ(+r.PresetBlkPos[5].kind, 3);
  EXPECT_EQ(+r.PresetBlkPos[5].value[0], 800);
  EXPECT_EQ(+r.PresetBlkPos[5].value[2], 0xFFFF);
  EXPECT_EQ(+r.MediaAtrInfo[2], 255);
  // MediaAtrInfo gave three values, so the fourth element stays 0.
  EXPECT_EQ(+r.MediaAtrInfo[3], 0);
  EXPECT_EQ(+r.reserved_12_[0], 18);
  EXPECT_EQ(std::string(r.szSizeMM), "62mm x 29mm");
  EXPECT_EQ(std::string(r.szPaperName), "62mm x 29mm");
  // -12 in 16 bits is 0xFFF4 and 7 is 0x0007, which together give 0x0007FFF4.
  EXPECT_EQ(+r.dwVirtualOffsets, 0x0007FFF4u);  // X -12 low, Y 7 high
  // Of "346, 360" only the first value reaches the level-5 record's field.
  EXPECT_EQ(+build.paper.record.nCompatiblePaperSizes, 346);
}

}  // namespace
}  // namespace klm::paperdata
