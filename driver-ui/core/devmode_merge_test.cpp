/*
 * Tests for the DEVMODE merge. MergeTest builds a paper catalogue in an arena from PaperRecords
 * and initialises a working DEVMODE from it. Each case copies that working DEVMODE as the incoming
 * one, changes a few fields, merges or resolves it through Inputs(), and checks the working result
 * or the resolved entry. Reset must run before a case uses entries_ or working_, because both are
 * rebuilt from the new catalogue. TearDown fails any case that touched the absent machine root.
 */
#include "driver-ui/core/devmode_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "platform/testing/temp_root.h"

namespace klm::driver {
namespace {

using testing::Paper;

// A continuous paper (Length 0) of the given width.
PaperRecord Tape(std::int16_t id, std::int16_t width) { return Paper(id, width, 0); }

// wSplit holds the parts beyond the first (1 gives the two-across paper that is reported with
// ExtSplit 2). The base paper goes in nCompatiblePaperSizes, and the image width in dots replaces
// the one Paper computed.
PaperRecord Split(std::int16_t id, std::int16_t width, std::uint16_t parts_extra, std::int16_t base_id,
                  std::int16_t image_width_dots) {
  PaperRecord p = Paper(id, width, 0);
  p.head.wSplit = parts_extra;
  p.head.nImageAreaWidthRes = image_width_dots;
  p.nCompatiblePaperSizes = base_id;
  return p;
}

// Zeroes the record first, so that strncpy with size minus one always leaves the name terminated,
// even when it is truncated.
UserFormat Format(const char* name, std::uint8_t group, std::int32_t base_id, std::uint32_t length_hundredth_mm) {
  UserFormat f;
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.group = group;
  f.base_paper_id = base_id;
  f.length_hundredth_mm = length_hundredth_mm;
  return f;
}

// Catalogue used by most cases:
//   0: 366, a 101.6 x 152.8 mm label      3: 262, 104 mm tape
//   1: 260, 62 mm tape                    4: 270, two parts across 261
//   2: 261, 101.6 mm tape                 5: 300, a die-cut 29 x 20 mm label
// Merges and resolutions read nothing from the machine: every case runs
// without a machine root and checks that none was made.
class MergeTest : public ::testing::Test {
 protected:
  // Entry 4 is a split paper, which counts as a width candidate only through the image-width rule
  // set just below.
  MergeTest() {
    Reset({Paper(366, 1016, 1528), Tape(260, 620), Tape(261, 1016), Tape(262, 1040),
           Split(270, 2032, 1, 261, 0), Paper(300, 290, 200)});
    // The split paper's image is exactly two of the widest plain tape before it.
    SetImageWidthDots(4, 2 * entries_[3].ImageWidthDots);
  }

  // Each call replaces the arena and rebuilds everything that points into it. If BuildCatalogue
  // fails, ASSERT_TRUE returns from Reset early, leaving the old catalogue in place while the case
  // is marked failed.
  void Reset(std::vector<PaperRecord> papers) {
    arena_ = std::make_unique<Arena>();
    auto c = BuildCatalogue(*arena_, testing::Model(), papers);
    ASSERT_TRUE(c) << c.error().message;
    catalogue_ = *c;
    entries_ = catalogue_.Entries();
    InitDevmode(working_, u"LM", catalogue_, InitInputs{});
  }
  // AbsentRoot records any access. A merge or resolution that reads machine state fails here even
  // when its assertions pass.
  void TearDown() override { EXPECT_FALSE(root_.Touched()) << "the machine was read"; }
  // Writes through the span into the catalogue's own entries, so the change is seen by every
  // Inputs() built afterwards.
  void SetImageWidthDots(std::size_t i, std::int16_t dots) { entries_[i].ImageWidthDots = dots; }

  // Reads formats_ at call time, so a case must assign formats_ before it builds its inputs.
  MergeInputs Inputs() const {
    MergeInputs t;
    t.entries = entries_;
    t.user_formats = formats_;
    t.fallback_paper_id = 366;
    return t;
  }
  // An application's DEVMODE: the working one with changes.
  Devmode Incoming() const { return working_; }
  // Merges into working_ itself; the bool is false only for an incoming DEVMODE the merge rejects.
  bool Merge(const Devmode& in) { return MergeDevmode(working_, in.Bytes(), Inputs()); }

  klm::testing::AbsentRoot root_;
  std::unique_ptr<Arena> arena_;
  PaperCatalogue catalogue_;
  // Spans the arena-owned catalogue, so it is valid only until the next Reset, which reassigns it.
  std::span<PaperEntry> entries_;
  std::vector<UserFormat> formats_;
  Devmode working_;
};

// Clears both size bits before OR-ing in the caller's, so passing only DM_PAPERWIDTH gives a
// width-only request. DM_PAPERSIZE is always set.
Devmode CustomSize(Devmode d, std::uint32_t fields, std::int16_t width, std::int16_t length) {
  d.pub.dmPaperSize = kCustomPaperId;
  d.pub.dmFields = (d.pub.dmFields & ~(DM_PAPERWIDTH | DM_PAPERLENGTH)) | fields | DM_PAPERSIZE;
  d.pub.dmPaperWidth = width;
  d.pub.dmPaperLength = length;
  return d;
}

// The tolerances are strict: 10 tenths off the label's width matches but 11 does not, and 7 tenths
// off its length matches but 8 does not. So 1027 skips the 1016 tape (1016 + 11 is not above 1027)
// and takes the 1040 tape.
TEST_F(MergeTest, CustomSizesMatchLabelsWithinElevenAcrossAndEightAlong) {
  struct Case { std::int16_t width, length; std::optional<int> entry; };
  const Case cases[] = {
      {1010, 1530, 0},  // 0.6 mm and 0.2 mm off the 366 label
      {1026, 1535, 0},
      {1027, 1528, 3},  // 1.1 mm too wide for the label: the narrowest tape at least as wide
      {1020, 1536, 2},  // 0.8 mm too long: no label; the width search finds the 101.6 mm tape
  };
  for (const auto& c : cases) {
    const Devmode d = CustomSize(working_, DM_PAPERWIDTH | DM_PAPERLENGTH, c.width, c.length);
    EXPECT_EQ(MatchCustomSize(d, Inputs()), c.entry) << c.width << " x " << c.length;
  }
}

// A tape matches when its width plus the 11-tenth tolerance exceeds the request. At 1100 only the
// 2032 split qualifies, and 2100 is beyond even that.
TEST_F(MergeTest, WidthSearchTakesTheNarrowestWideEnoughTapeAndQualifiedSplits) {
  struct Case { std::int16_t width; std::optional<int> entry; };
  const Case cases[] = {
      {500, 1},    // 62 mm is the narrowest tape wider than 50 mm
      {1030, 3},   // within 1.1 mm of the 104 mm tape
      {1100, 4},   // only the two-across split is wide enough
      {2100, std::nullopt},
  };
  for (const auto& c : cases) {
    const Devmode d = CustomSize(working_, DM_PAPERWIDTH, c.width, 0);
    EXPECT_EQ(MatchCustomSize(d, Inputs()), c.entry) << c.width;
  }
  // A split whose image is not exactly its parts times the widest plain tape
  // seen before it is no candidate.
  SetImageWidthDots(4, static_cast<std::int16_t>(2 * entries_[2].ImageWidthDots));
  // Entry 2 (1016) is not the widest plain tape before the split (entry 3 is 1040), so the split
  // drops out and nothing is wide enough.
  EXPECT_EQ(MatchCustomSize(CustomSize(working_, DM_PAPERWIDTH, 1100, 0), Inputs()), std::nullopt);
}

// The split is listed before any plain tape, so there is no earlier width for its image to be a
// multiple of.
TEST_F(MergeTest, SplitBeforeAnyPlainTapeIsNoCandidate) {
  Reset({Paper(366, 1016, 1528), Split(270, 2032, 1, 261, 200), Tape(261, 1016)});
  EXPECT_EQ(MatchCustomSize(CustomSize(working_, DM_PAPERWIDTH, 1100, 0), Inputs()), std::nullopt);
}

// At 3000 tenths wide nothing matches. The widest candidate is the 2032 split: its width is taken,
// the requested length 500 is kept, and SplitKind comes from the split paper.
TEST_F(MergeTest, CustomSizeMergeFallsBackToTheWidestCandidate) {
  // Nothing is 300 mm wide: the widest of entry 0 and the candidates wins.
  ASSERT_TRUE(Merge(CustomSize(Incoming(), DM_PAPERWIDTH | DM_PAPERLENGTH, 3000, 500)));
  EXPECT_EQ(working_.pub.dmPaperSize, kCustomPaperId);
  EXPECT_EQ(working_.priv.EntryId, 4);
  EXPECT_EQ(working_.pub.dmPaperWidth, 2032);
  EXPECT_EQ(working_.pub.dmPaperLength, 500);
  EXPECT_EQ(working_.priv.LengthTenthMm, 500u);
  EXPECT_EQ(working_.priv.SplitKind, 1);
}

TEST_F(MergeTest, CopiesAndOrientationOutsideTheirRangeBecomeDefaults) {
  // Copies outside 1..9999 become 1 and any orientation other than 1 or 2 becomes 2. The
  // boundaries 1 and 9999 are kept as given.
  struct Case { std::int16_t copies, orientation, want_copies, want_orientation; };
  const Case cases[] = {{0, 3, 1, 2}, {10000, 0, 1, 2}, {-5, -1, 1, 2}, {1, 1, 1, 1}, {9999, 2, 9999, 2}, {42, 1, 42, 1}};
  for (const auto& c : cases) {
    Devmode in = Incoming();
    in.pub.dmCopies = c.copies;
    in.pub.dmOrientation = c.orientation;
    ASSERT_TRUE(Merge(in));
    EXPECT_EQ(working_.pub.dmCopies, c.want_copies) << c.copies;
    EXPECT_EQ(working_.pub.dmOrientation, c.want_orientation) << c.orientation;
  }
}

// Resolution order for an id the catalogue lacks: the fallback id 366, then entry 0.
TEST_F(MergeTest, UnknownPaperFallsBackToDefaultIdThenEntryZero) {
  Reset({Tape(260, 620), Paper(400, 500, 300), Paper(366, 1016, 1528)});
  Devmode in = Incoming();
  in.pub.dmPaperSize = 999;
  EXPECT_EQ(ResolveEntry(in, Inputs()).entry, 2);  // the fallback id 366
  // After this Reset neither the requested 366 nor the fallback exists, so the resolution falls
  // through to entry 0.
  Reset({Tape(260, 620), Paper(400, 500, 300)});
  in = Incoming();
  in.pub.dmPaperSize = 366;
  EXPECT_EQ(ResolveEntry(in, Inputs()).entry, 0);  // neither 366 nor the fallback: entry 0
}

// Lengths are clamped to 254..30000 tenths of a millimetre. A negative length becomes the maximum,
// not the minimum. The die-cut label 300 keeps its own fixed length of 200 even when 0 is
// requested.
TEST_F(MergeTest, LengthsAreBoundedExceptTheFixedLengthOfTheSelectedLabel) {
  struct Case { const char* what; std::int16_t paper; std::uint32_t fields; std::int16_t length; std::int16_t want; };
  const Case cases[] = {
      {"custom negative", kCustomPaperId, DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PAPERSIZE, -100, 30000},
      {"custom short", kCustomPaperId, DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PAPERSIZE, 100, 254},
      {"custom long", kCustomPaperId, DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PAPERSIZE, 32000, 30000},
      {"tape", 261, DM_PAPERLENGTH | DM_PAPERSIZE, 5, 254},
      {"length without paper", 261, DM_PAPERLENGTH, -7, 30000},
      {"die-cut label", 300, DM_PAPERLENGTH | DM_PAPERSIZE, 0, 200},
  };
  for (const auto& c : cases) {
    // Re-initialises per case so that a length or fields left by the previous case cannot leak
    // into the next.
    InitDevmode(working_, u"LM", catalogue_, InitInputs{});
    Devmode in = Incoming();
    in.pub.dmFields = c.fields;
    in.pub.dmPaperSize = c.paper;
    in.pub.dmPaperWidth = 1016;
    in.pub.dmPaperLength = c.length;
    ASSERT_TRUE(Merge(in)) << c.what;
    EXPECT_EQ(working_.pub.dmPaperLength, c.want) << c.what;
    EXPECT_EQ(working_.priv.LengthTenthMm, static_cast<std::uint32_t>(c.want)) << c.what;
    // Length is the length in dots at 300 dpi, rounded. For 254 tenths: 2540000 / 254 = 10000,
    // times 300 = 3000000, plus 5000, divided by 10000 gives 300 dots.
    EXPECT_EQ(working_.priv.Length, static_cast<std::uint32_t>((c.want * 10000 / 254 * 300 + 5000) / 10000)) << c.what;
  }
}

// The bad signature makes the merge keep the working Halftone 3 and Contrast 0 rather than the
// incoming 0 and 7. The cut-flag request is still applied bit by bit, and the signature is
// restored.
TEST_F(MergeTest, PrivatePartWithoutSignatureKeepsWorkingValuesButCutRequestsApply) {
  Devmode in = Incoming();
  in.priv.Signature = 0x12345678;
  in.priv.Halftone = 0;
  in.priv.Contrast = 7;
  in.priv.Ext.ExtRequest = EXT_CUT_FLAGS;
  in.priv.Ext.ExtCutFlags = CUT_MIRROR | CUT_NOT_AT_END | CUT_TAIL;
  ASSERT_TRUE(Merge(in));
  EXPECT_EQ(working_.priv.Signature, kPrivSignature);
  EXPECT_EQ(working_.priv.Halftone, 3);
  EXPECT_EQ(working_.priv.Contrast, 0);
  EXPECT_EQ(working_.priv.CutEvery, 0);
  EXPECT_EQ(working_.priv.Mirror, 1);
  EXPECT_EQ(working_.priv.CutAtEnd, 0);
  EXPECT_EQ(working_.priv.TailCut, 1);
  EXPECT_EQ(working_.priv.Ext.ExtCutFlags, CUT_MIRROR | CUT_NOT_AT_END | CUT_TAIL);
  EXPECT_EQ(working_.priv.Ext.ExtRequest, EXT_CUT_FLAGS);
}

// Even without a private signature the public paper id selects entry 3, and its width replaces the
// incoming one.
TEST_F(MergeTest, ForeignPaperWithoutSignatureStillSelectsTheMatchingEntry) {
  Devmode in = Incoming();
  in.priv.Signature = 0;
  in.pub.dmPaperSize = 262;
  ASSERT_TRUE(Merge(in));
  EXPECT_EQ(working_.pub.dmPaperSize, 262);
  EXPECT_EQ(working_.priv.EntryId, 3);
  EXPECT_EQ(working_.pub.dmPaperWidth, 1040);
}

// ExtSize 28 differs from kAppExtensionSize (30). Neither the requests nor any other private value
// is taken over, and the working extension stays byte-identical.
TEST_F(MergeTest, ExtensionOfTheWrongSizeIsIgnoredAndNeverStored) {
  const Devmode before = working_;
  Devmode in = Incoming();
  in.priv.Ext.ExtSize = 28;
  in.priv.Ext.ExtRequest = EXT_CUT_FLAGS | EXT_FEED_DOTS;
  in.priv.Ext.ExtCutFlags = CUT_TAIL;
  in.priv.Ext.ExtFeed = 500;
  in.priv.Contrast = 9;
  ASSERT_TRUE(Merge(in));
  EXPECT_EQ(working_.priv.Ext.ExtSize, kAppExtensionSize);
  EXPECT_EQ(working_.priv.Contrast, 0);  // the whole incoming private part is dropped
  EXPECT_EQ(working_.priv.TailCut, before.priv.TailCut);
  EXPECT_NE(working_.priv.Feed, 500);
  EXPECT_EQ(std::memcmp(&working_.priv.Ext, &before.priv.Ext, sizeof before.priv.Ext), 0);
  // The stored result merges again with its private settings intact.
  Devmode again = working_;
  again.priv.Contrast = 5;
  ASSERT_TRUE(Merge(again));
  EXPECT_EQ(working_.priv.Contrast, 5);
}

// A nonzero TableBase, a zeroed header and a 40-byte buffer are all rejected, and none of them may
// change working_.
TEST_F(MergeTest, UnusableIncomingDevmodeFailsAndLeavesWorkingUntouched) {
  const Devmode before = working_;
  Devmode in = Incoming();
  in.priv.TableBase = 1;
  in.pub.dmCopies = 3;
  EXPECT_FALSE(Merge(in));
  std::vector<std::uint8_t> junk(200, 0);  // dmSize 0 with dmSpecVersion 0
  EXPECT_FALSE(MergeDevmode(working_, junk, Inputs()));
  EXPECT_FALSE(MergeDevmode(working_, std::span<const std::uint8_t>(junk).first(40), Inputs()));
  EXPECT_EQ(std::memcmp(&working_, &before, sizeof before), 0);
  // Without a table or without a DEVMODE there is nothing to do.
  MergeInputs none;
  EXPECT_TRUE(MergeDevmode(working_, in.Bytes(), none));
  EXPECT_TRUE(MergeDevmode(working_, {}, Inputs()));
  EXPECT_EQ(std::memcmp(&working_, &before, sizeof before), 0);
}

// The buffer holds only the older public part, with dmDriverExtra 0. The paper is still resolved,
// the private values are kept, and dmSize is raised to the full size.
TEST_F(MergeTest, OlderPublicPartWithoutPrivatePartKeepsWorkingPrivateValues) {
  Devmode in = Incoming();
  in.pub.dmSize = kDevmodeSize300;
  in.pub.dmDriverExtra = 0;
  in.pub.dmPaperSize = 260;
  std::vector<std::uint8_t> bytes(in.Bytes().begin(), in.Bytes().begin() + kDevmodeSize300);
  working_.priv.Contrast = 4;
  ASSERT_TRUE(MergeDevmode(working_, bytes, Inputs()));
  EXPECT_EQ(working_.pub.dmPaperSize, 260);
  EXPECT_EQ(working_.priv.EntryId, 1);
  EXPECT_EQ(working_.priv.Contrast, 4);
  EXPECT_EQ(working_.pub.dmSize, kDevmodeSize);
}

// EntryId is rebuilt from dmPaperSize, and each private index outside its range is reset. Feed is
// capped at 1500 dots, and UnitInitialised is forced to 1.
TEST_F(MergeTest, PrivateValuesThatWouldIndexAreBroughtIntoRange) {
  // Group 1 (no paper of it here), so that request handling does not
  // reselect the entry before the private part is taken over.
  Devmode in = Incoming();
  in.pub.dmFields &= ~DM_PAPERSIZE;
  in.priv.PaperGroup = 1;
  in.priv.EntryId = 4000;
  in.priv.PrevEntryId = -3;
  in.priv.UserFormatNo = 21;
  in.priv.SplitKind = 9;
  in.priv.Unit = 7;
  in.priv.UnitInitialised = 0;
  in.priv.Feed = 60000;
  ASSERT_TRUE(Merge(in));
  EXPECT_EQ(working_.priv.EntryId, 0);  // resolved from dmPaperSize 366
  EXPECT_EQ(working_.priv.PrevEntryId, 0);
  EXPECT_EQ(working_.priv.UserFormatNo, 0);
  EXPECT_EQ(working_.priv.SplitKind, 0);
  EXPECT_EQ(working_.priv.Unit, 0);
  EXPECT_EQ(working_.priv.UnitInitialised, 1);
  EXPECT_EQ(working_.priv.Feed, 1500);  // 127 mm at 300 dpi

  // Values in range are left as they are.
  formats_ = {Format("A", 1, 261, 5000), Format("B", 1, 262, 6000)};
  in = Incoming();
  in.pub.dmFields &= ~DM_PAPERSIZE;
  in.priv.PaperGroup = 1;
  in.priv.EntryId = 3;
  in.priv.PrevEntryId = 2;
  in.priv.UserFormatNo = 2;
  in.priv.SplitKind = 3;
  in.priv.Unit = 1;
  in.priv.Feed = 1400;
  ASSERT_TRUE(Merge(in));
  EXPECT_EQ(working_.priv.EntryId, 3);
  EXPECT_EQ(working_.priv.PrevEntryId, 2);
  EXPECT_EQ(working_.priv.UserFormatNo, 2);
  EXPECT_EQ(working_.priv.SplitKind, 3);
  EXPECT_EQ(working_.priv.Feed, 1400);
}

// User-format paper ids start at 317 and count formats within the DEVMODE's group, so 318 is
// "Long" (the second format of group 0) even though it is third in the list. UserFormatNo is
// 1-based, and ResolvedPaper::user_format is 0-based.
TEST_F(MergeTest, UserFormatsAreIndexedWithinTheirPaperGroup) {
  formats_ = {Format("Other group", 1, 262, 9000), Format("Short", 0, 261, 5000), Format("Long", 0, 262, 8004)};
  Devmode in = Incoming();
  in.pub.dmPaperSize = 318;  // the second format of group 0
  ASSERT_TRUE(Merge(in));
  EXPECT_EQ(working_.pub.dmPaperSize, 318);
  EXPECT_EQ(working_.priv.UserFormatNo, 2);
  EXPECT_EQ(working_.priv.EntryId, 3);
  EXPECT_EQ(working_.pub.dmPaperWidth, 1040);
  // A length in hundredths of a millimetre becomes tenths rounded half up: (8004 + 5) / 10 = 800.
  EXPECT_EQ(working_.pub.dmPaperLength, 800);  // (8004 + 5) / 10
  EXPECT_EQ(ResolveEntry(working_, Inputs()).user_format, 1);

  // Ids above the group's formats, and 337 on, select nothing.
  for (std::int16_t id : {319, 337, 339}) {
    in = Incoming();
    in.pub.dmPaperSize = id;
    EXPECT_EQ(ResolveEntry(in, Inputs()).user_format, -1) << id;
  }
}

TEST_F(MergeTest, CustomSizeOfAUserFormatSelectsItsBasePaper) {
  // Both formats fit 50 mm on 101.6 mm papers; the last one wins in a
  // merge, the first in MatchCustomSize.
  formats_ = {Format("A", 0, 366, 5000), Format("B", 0, 261, 5004)};
  const Devmode in = CustomSize(Incoming(), DM_PAPERWIDTH | DM_PAPERLENGTH, 1020, 500);
  EXPECT_EQ(MatchCustomSize(in, Inputs()), 0);
  ASSERT_TRUE(Merge(in));
  // Entry 2 is the 261 tape, the base paper of format B.
  EXPECT_EQ(working_.priv.EntryId, 2);
  EXPECT_EQ(working_.pub.dmPaperSize, kCustomPaperId);
  EXPECT_EQ(working_.pub.dmPaperLength, 500);
}

// ExtLength is in dots at 300 dpi and becomes tenths of a millimetre rounded, then clamped. For
// example 1804 dots = 1527.4 tenths becomes 1527, and 10 dots becomes the minimum 254. ExtLength
// then echoes the dots recomputed from the stored length, for example 3000 tenths back to 3543.
TEST_F(MergeTest, RequestedExtLengthIsConvertedWithoutOverflow) {
  struct Case { std::uint32_t ext_length; std::int16_t want; };
  // 3543 dots at 300 dpi = 299.974 mm; 10 million dots overflow 32 bits in the conversion.
  const Case cases[] = {{3543, 3000}, {1804, 1527}, {10'000'000, 30000}, {0xFFFFFFFF, 30000}, {10, 254}};
  for (const auto& c : cases) {
    Devmode in = Incoming();
    in.pub.dmPaperSize = 261;
    in.priv.Ext.ExtRequest = EXT_LENGTH;
    in.priv.Ext.ExtLength = c.ext_length;
    ASSERT_TRUE(Merge(in));
    EXPECT_EQ(working_.pub.dmPaperLength, c.want) << c.ext_length;
    EXPECT_EQ(working_.priv.Ext.ExtRequest, EXT_LENGTH);
    EXPECT_EQ(working_.priv.Ext.ExtLength, working_.priv.Length) << c.ext_length;
  }
}

// Each request bit is applied and echoed in ExtRequest. ExtValid is 0x6F, or 0x3F when the feed is
// kept in millimetres. ExtCutFlags reports CUT_EVERY unless cut flags were requested. A split
// request on base paper 261 switches the paper to the split paper 270.
TEST_F(MergeTest, RequestsAreAppliedAndReportedBitByBit) {
  struct Case {
    const char* what;
    std::uint16_t request;
    std::uint16_t paper_id, feed, split, option;
    std::uint32_t cut_flags;
    // expected
    std::uint16_t want_request, want_valid, want_paper_id, want_feed, want_split;
    std::int16_t want_dm_paper;
    std::uint16_t want_feed_dots;
    std::uint8_t want_feed_in_dots, want_split_kind;
  };
  // Every merge of a "PRIV" part raises the feed to at least 35 dots (3 mm).
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0, 0, 0,
       0, 0x6F, 366, 35, 1, 366, 35, 1, 0},
      {"paper id", EXT_PAPER_ID, 262, 0, 0, 0, 0,
       EXT_PAPER_ID, 0x6F, 262, 35, 1, 262, 35, 1, 0},
      {"split of a base paper", EXT_PAPER_ID | EXT_SPLIT, 261, 0, 2, 0, 0,
       EXT_PAPER_ID | EXT_SPLIT, 0x6F, 261, 35, 2, 270, 35, 1, 1},
      {"feed in millimetres", EXT_FEED_MM, 0, 6, 0, 0, 0,
       EXT_FEED_MM, 0x3F, 366, 6, 1, 366, 71, 0, 0},
      {"feed in dots", EXT_FEED_DOTS, 0, 120, 0, 0, 0,
       EXT_FEED_DOTS, 0x6F, 366, 120, 1, 366, 120, 1, 0},
      {"feed beyond 127 mm", EXT_FEED_DOTS, 0, 9000, 0, 0, 0,
       EXT_FEED_DOTS, 0x6F, 366, 1500, 1, 366, 1500, 1, 0},
      {"option and keep", EXT_OPTION | EXT_KEEP, 0, 0, 0, 0x55, 0,
       EXT_OPTION | EXT_KEEP, 0x6F, 366, 35, 1, 366, 35, 1, 0},
      {"cut flags", EXT_CUT_FLAGS, 0, 0, 0, 0, CUT_TAIL,
       EXT_CUT_FLAGS, 0x6F, 366, 35, 1, 366, 35, 1, 0},
  };
  for (const auto& c : cases) {
    // Starting each case from a fresh default keeps a feed or split from the previous case out of
    // the expected values.
    InitDevmode(working_, u"LM", catalogue_, InitInputs{});
    Devmode in = Incoming();
    auto& x = in.priv.Ext;
    x.ExtRequest = c.request;
    // Cleared so that the ExtValid checked below is the one the merge computed, not one copied
    // from the input.
    x.ExtValid = 0;
    if (c.request & EXT_PAPER_ID) x.ExtPaperId = c.paper_id;
    if (c.request & (EXT_FEED_MM | EXT_FEED_DOTS)) x.ExtFeed = c.feed;
    if (c.request & EXT_SPLIT) x.ExtSplit = c.split;
    if (c.request & EXT_OPTION) x.ExtOption = c.option;
    if (c.request & EXT_CUT_FLAGS) x.ExtCutFlags = c.cut_flags;
    ASSERT_TRUE(Merge(in)) << c.what;
    const auto& w = working_.priv.Ext;
    EXPECT_EQ(w.ExtSize, 30) << c.what;
    EXPECT_EQ(w.ExtRequest, c.want_request) << c.what;
    EXPECT_EQ(w.ExtValid, c.want_valid) << c.what;
    EXPECT_EQ(w.ExtPaperId, c.want_paper_id) << c.what;
    EXPECT_EQ(w.ExtFeed, c.want_feed) << c.what;
    EXPECT_EQ(w.ExtSplit, c.want_split) << c.what;
    EXPECT_EQ(w.ExtOption, c.option) << c.what;
    EXPECT_EQ(w.ExtLength, working_.priv.Length) << c.what;
    EXPECT_EQ(w.ExtCutFlags, c.request & EXT_CUT_FLAGS ? c.cut_flags : CUT_EVERY) << c.what;
    EXPECT_EQ(std::memcmp(w.ExtSignature, "KVQM", 4), 0) << c.what;
    EXPECT_EQ(working_.pub.dmPaperSize, c.want_dm_paper) << c.what;
    EXPECT_EQ(working_.priv.Feed, c.want_feed_dots) << c.what;
    EXPECT_EQ(working_.priv.FeedInDots, c.want_feed_in_dots) << c.what;
    EXPECT_EQ(working_.priv.SplitKind, c.want_split_kind) << c.what;
  }
}

// The dots are converted to millimetres, rounded half up and clamped to 3..127. For example 71
// dots at 300 dpi = 6.01 mm gives 6, and 30 dots = 2.54 mm is raised to 3. A dpi of zero or below
// gives no value.
TEST_F(MergeTest, FeedInMillimetresRoundsHalfUpWithinThreeTo127) {
  struct Case { std::uint32_t dots; int dpi; std::optional<std::uint16_t> mm; };
  const Case cases[] = {
      {71, 300, 6}, {0, 300, 3}, {30, 300, 3}, {1500, 300, 127}, {60000, 300, 127},
      {59, 300, 5},  // 4.995 mm
      {58, 300, 5},  // 4.91 mm
      {65535, 1, 127}, {100, 0, std::nullopt}, {100, -300, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedMillimetres(c.dots, c.dpi), c.mm) << c.dots << " at " << c.dpi;
}

// ReportExtension clears ExtRequest and fills the extension from the DEVMODE. 1000 tenths gives
// 1181 dots (10000000 / 254 = 39370, times 300, plus 5000, over 10000). A feed in millimetres
// reports 71 dots as 6. CutEvery 0 with Mirror 1 reports CUT_MIRROR alone.
TEST_F(MergeTest, ReportExtensionDescribesTheDevmodeItself) {
  struct Case { std::int16_t paper; std::uint8_t feed_in_dots; std::uint16_t feed;
                std::uint16_t valid, paper_id, ext_feed, split; };
  const Case cases[] = {
      {366, 1, 71, 0x6F, 366, 71, 1},
      {270, 0, 71, 0x3F, 261, 6, 2},            // a split reports its base paper and parts
      {kCustomPaperId, 1, 40, 0x6F, 261, 40, 1},  // resolved by width to the 101.6 mm tape
  };
  for (const auto& c : cases) {
    Devmode d = working_;
    d.pub.dmPaperSize = c.paper;
    d.pub.dmPaperWidth = 1016;
    d.pub.dmFields = DM_PAPERSIZE | DM_PAPERWIDTH;
    d.priv.FeedInDots = c.feed_in_dots;
    d.priv.Feed = c.feed;
    d.priv.LengthTenthMm = 1000;
    d.priv.Ext.ExtRequest = EXT_PAPER_ID;
    d.priv.CutEvery = 0;
    d.priv.Mirror = 1;
    ReportExtension(d, Inputs());
    const auto& x = d.priv.Ext;
    EXPECT_EQ(x.ExtRequest, 0) << c.paper;
    EXPECT_EQ(x.ExtValid, c.valid) << c.paper;
    EXPECT_EQ(x.ExtPaperId, c.paper_id) << c.paper;
    EXPECT_EQ(x.ExtFeed, c.ext_feed) << c.paper;
    EXPECT_EQ(x.ExtSplit, c.split) << c.paper;
    EXPECT_EQ(x.ExtLength, 1181u) << c.paper;  // 100 mm at 300 dpi
    EXPECT_EQ(d.priv.Length, 1181u) << c.paper;
    EXPECT_EQ(x.ExtCutFlags, CUT_MIRROR) << c.paper;
  }
}

// A per-user default is rejected when its claimed private size exceeds its bytes, when bytes are
// missing, when the signature is absent, when TableBase is nonzero, or when EntryId is outside
// 0..5 for this six-entry catalogue.
TEST_F(MergeTest, PerUserDefaultIsUsedOnlyWhenSound) {
  Devmode u = working_;
  u.pub.dmPaperSize = 262;
  u.pub.dmPaperWidth = 1040;
  u.pub.dmPaperLength = 777;
  u.priv.EntryId = 3;
  u.priv.LengthTenthMm = 777;
  struct Case { const char* what; void (*spoil)(Devmode&); std::size_t cut; bool usable; };
  const Case cases[] = {
      {"sound", [](Devmode&) {}, 0, true},
      {"short private part", [](Devmode& d) { d.pub.dmDriverExtra = 200; }, 0, false},
      {"bytes missing", [](Devmode&) {}, 100, false},
      {"no signature", [](Devmode& d) { d.priv.Signature = 0; }, 0, false},
      {"table base", [](Devmode& d) { d.priv.TableBase = 2; }, 0, false},
      {"entry out of range", [](Devmode& d) { d.priv.EntryId = 6; }, 0, false},
      {"negative entry", [](Devmode& d) { d.priv.EntryId = -1; }, 0, false},
  };
  for (const auto& c : cases) {
    Devmode v = u;
    c.spoil(v);
    std::vector<std::uint8_t> bytes(v.Bytes().begin(), v.Bytes().end() - c.cut);
    EXPECT_EQ(UsableUserDefault(bytes, entries_).has_value(), c.usable) << c.what;
  }

  // An incoming paper the catalogue lacks takes the user's default paper.
  MergeInputs t = Inputs();
  t.user_default = UsableUserDefault(u.Bytes(), entries_);
  Devmode in = Incoming();
  in.pub.dmPaperSize = 999;
  EXPECT_EQ(ResolveEntry(in, t).entry, 3);
  in.priv.Feed = 90;
  ASSERT_TRUE(MergeDevmode(working_, in.Bytes(), t));
  EXPECT_EQ(working_.pub.dmPaperSize, 262);
  EXPECT_EQ(working_.pub.dmPaperWidth, 1040);
  EXPECT_EQ(working_.pub.dmPaperLength, 777);
  EXPECT_EQ(working_.priv.EntryId, 3);
  EXPECT_EQ(working_.priv.LengthTenthMm, 777u);
  EXPECT_EQ(working_.priv.Feed, 90);  // the rest of the merge still runs
}

TEST_F(MergeTest, PerUserDefaultsFormatIsNumberedInItsOwnGroup) {
  // The default selects the only format of group 1; the incoming DEVMODE is
  // of group 0, which has no formats at all.
  formats_ = {Format("Group one", 1, 366, 50000)};
  Devmode u = working_;
  u.pub.dmPaperSize = 317;
  u.priv.PaperGroup = 1;
  MergeInputs t = Inputs();
  t.user_default = UsableUserDefault(u.Bytes(), entries_);
  ASSERT_TRUE(t.user_default);

  Devmode in = Incoming();
  in.pub.dmFields = DM_PAPERSIZE;
  in.pub.dmPaperSize = 999;
  const ResolvedPaper r = ResolveEntry(in, t);
  // Entry 0 is the format's base paper 366. The format is numbered within the default's group 1,
  // not the incoming group 0, so UserFormatNo becomes 1 and the id 317.
  EXPECT_EQ(r.entry, 0);
  EXPECT_EQ(r.user_format, 0);
  EXPECT_EQ(r.format_group, 1);
  EXPECT_TRUE(r.from_user_default);

  ASSERT_TRUE(MergeDevmode(working_, in.Bytes(), t));
  EXPECT_EQ(working_.pub.dmPaperSize, 317);
  EXPECT_EQ(working_.priv.PaperGroup, 1);
  EXPECT_EQ(working_.priv.UserFormatNo, 1);
}

// Each printer state value is independent: an absent one keeps the incoming value, and a given one
// overrides it.
TEST_F(MergeTest, PrinterStateComesFromTheInputsOnly) {
  struct Case { std::optional<std::uint8_t> bidi, media; std::uint8_t want_bidi, want_media; };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 7, 9},  // no printer: the incoming values stay
      {0, std::nullopt, 0, 9},             // a printer without "SetMedia"
      {1, 0x01, 1, 0x01},
  };
  for (const auto& c : cases) {
    Devmode in = Incoming();
    in.priv.BidiEnabled = 7;
    in.priv.SetMedia = 9;
    MergeInputs t = Inputs();
    t.bidi_enabled = c.bidi;
    t.set_media = c.media;
    ASSERT_TRUE(MergeDevmode(working_, in.Bytes(), t));
    EXPECT_EQ(working_.priv.BidiEnabled, c.want_bidi);
    EXPECT_EQ(working_.priv.SetMedia, c.want_media);
  }
}

// The span covers dmSize plus dmDriverExtra. An oversized private part is capped at
// kDriverDevmodeSize, an older header with no private part spans kDevmodeSize300, and a null
// pointer gives an empty span.
TEST_F(MergeTest, ForeignDevmodeBytesFollowTheHeaderAndCapThePrivatePart) {
  Devmode d = working_;
  d.pub.dmDriverExtra = 5000;
  EXPECT_EQ(ForeignDevmodeBytes(&d).size(), kDriverDevmodeSize);
  d.pub.dmSize = kDevmodeSize300;
  d.pub.dmDriverExtra = 0;
  EXPECT_EQ(ForeignDevmodeBytes(&d).size(), kDevmodeSize300);
  EXPECT_TRUE(ForeignDevmodeBytes(nullptr).empty());
}

}  // namespace
}  // namespace klm::driver
