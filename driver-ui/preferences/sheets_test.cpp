// The Basic, Advanced and Other sheets driven through the property-sheet host
// as a user would: the paper list, length and feed entry in both units, the
// unit switch, the cut and copy-order pictures, the brightness/contrast
// sample, the tool programs, and what happens when the paper data or the
// programs are missing.
#include "driver-ui/preferences/sheets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/preferences/bright_contrast.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheet_fixture.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/dialog_core.h"
#include "ui/script.h"
#include "ui/sheet_host/headless_sheet.h"

namespace klm::driver::prefs {
namespace {

namespace fs = std::filesystem;
using ui::DialogCore;
using ui::sheet::HeadlessSheet;

// The count of catalogue papers the paper list shows before any user formats. A group's list holds
// these plus that group's formats.
constexpr int kShippedPapers = 27;
constexpr int kContinuous12mm = 0;  // the first catalogue paper: 12 mm tape, length 0
// Control ids in the settings pane. They are looked up through Pane(s) because some of them equal
// sheet control ids.
constexpr int kPaneLength = 1046, kPaneFeed = 1047, kPaneWidth = 1048, kPanePaper = 1051, kPaneCut = 1052;

UserFormat Format(const char* name, std::uint16_t group, std::int32_t base, std::uint32_t length, std::uint32_t feed) {
  UserFormat f;
  // The struct is zeroed first, so padding and unused name bytes are zero and formats compare byte
  // for byte. strncpy is given one byte less than the field, so the name always stays terminated.
  std::memset(&f, 0, sizeof f);
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.group = group;
  f.base_paper_id = base;
  f.length_hundredth_mm = length;
  f.feed_hundredth_mm = feed;
  return f;
}

class SheetsTest : public PreferencesSheetTest {
 protected:
  // Every test runs with the decimal separator overridden to a comma, which is why the texts read
  // "25,4" and the parsers are given ",". The destructor clears the override.
  SheetsTest() { (void)platform::SetLocaleOverride("decimal", ","); }
  ~SheetsTest() override { (void)platform::SetLocaleOverride("decimal", ""); }

  std::int32_t Run(HeadlessSheet& sheet, std::function<void(HeadlessSheet&)> user,
                   std::uint32_t mode = DM_PROMPT | DM_COPY) {
    // ran proves the sheet actually opened and the user callback ran. Without it, a sheet that
    // never appears would let every check inside the callback pass silently.
    bool ran = false;
    const std::int32_t rc = RunSheet(sheet, [&](HeadlessSheet& s) {
      ran = true;
      user(s);
    }, mode);
    EXPECT_TRUE(ran);
    return rc;
  }
};

MainDialog* Main(HeadlessSheet& s) {
  ui::DialogCore& active = s.Frame()->Active();
  // Returns null while the frame itself is the active dialog, before the main dialog exists.
  // SheetWindow, Pane and Prefs dereference Main without checking, so tests assert it first.
  return &active == s.Frame() ? nullptr : dynamic_cast<MainDialog*>(active.controller());
}
DialogCore& MainWindow(HeadlessSheet& s) { return s.Frame()->Active(); }
// Sheet index 0 is the Basic sheet, 1 the Advanced sheet and 2 the Other sheet, as the tests use
// them.
DialogCore& SheetWindow(HeadlessSheet& s, int index) { return *dynamic_cast<DialogCore*>(Main(s)->sheet_view(index)); }
DialogCore& Pane(HeadlessSheet& s) { return *dynamic_cast<DialogCore*>(Main(s)->pane_view()); }
Preferences& Prefs(HeadlessSheet& s) { return Main(s)->prefs(); }

// The picture a control draws (its id), 0 for none.
std::uint32_t DrawnPicture(const DialogCore& w, int id) {
  // Only the first picture drawn by the control counts; fills, frames and texts are skipped.
  for (const ui::DrawOp& op : w.Drawing(id))
    if (const auto* p = std::get_if<ui::DrawPicture>(&op)) return p->picture.id;
  return 0;
}

// Picks a continuous paper, so that length and feed can be typed.
void PickContinuous(DialogCore& basic) {
  // Entry 0 is continuous, so its length field must be enabled. Fixed-length papers disable it, as
  // a later test checks.
  ASSERT_TRUE(basic.Select(kPaperCombo, kContinuous12mm));
  ASSERT_TRUE(basic.IsEnabled(kLengthEdit));
}

TEST_F(SheetsTest, PaperListHoldsTheCatalogueAndTheFormatsOfTheGroupNumberedAsTheSettings) {
  // File order mixes the groups; a DEVMODE numbers a group's formats 317, 318, ...
  const UserFormat formats[] = {Format("Zero A", 0, 345, 5000, 300), Format("One A", 1, 346, 6000, 400),
                                Format("Zero B", 0, 999, 7000, 500), Format("One B", 1, 341, 8000, 600)};
  // A group and the names its paper list should end with, in file order; group 2 has no formats.
  struct Case {
    std::uint8_t group;
    std::vector<std::string> names;
  } cases[] = {{0, {"Zero A", "Zero B"}}, {1, {"One A", "One B"}}, {2, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.group});
    // The file is written again for each case because the callback deletes it.
    ASSERT_TRUE(WriteUserFormats(formats));
    HeadlessSheet sheet;
    // Cleared so that case 0's stored result cannot come from an earlier run.
    out_ = Devmode::Zeroed();
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_NE(Main(s), nullptr);
      // The list comes from the formats the dialog holds, whatever the file says now.
      fs::remove(UserFormatsFile());
      Devmode& w = Prefs(s).work();
      // The group is changed on the working settings before the list is dropped down, so the list
      // is built for that group.
      w.priv.PaperGroup = c.group;
      DialogCore& basic = SheetWindow(s, 0);
      ASSERT_TRUE(basic.DropDown(kPaperCombo));
      const auto entries = Prefs(s).context().catalogue.Entries();
      // The catalogue's papers come first, then the group's formats. Entry 0's text is the
      // catalogue's millimetre name.
      ASSERT_EQ(basic.ItemCount(kPaperCombo), kShippedPapers + static_cast<int>(c.names.size()));
      EXPECT_EQ(basic.ItemText(kPaperCombo, 0), platform::Utf16ToUtf8(FieldText(entries[0].Record.head.szPaperName_mm)));
      for (std::size_t i = 0; i < c.names.size(); ++i)
        EXPECT_EQ(basic.ItemText(kPaperCombo, kShippedPapers + static_cast<int>(i)), c.names[i]);
      // A group without formats adds nothing to the list and has nothing to select.
      if (c.names.empty()) return;
      // The group's second format: "Zero B" names a paper the catalogue lacks,
      // so entry 0 (the continuous paper) stands in for it.
      ASSERT_TRUE(basic.Select(kPaperCombo, kShippedPapers + 1));
      // The list's second format gets paper size kFirstUserFormatId + 1, while the private format
      // number counts from 1, giving 2.
      EXPECT_EQ(w.pub.dmPaperSize, kFirstUserFormatId + 1);
      EXPECT_EQ(w.priv.UserFormatNo, 2);
      EXPECT_EQ(w.priv.EntryId, 0);
      EXPECT_FALSE(basic.IsEnabled(kLengthEdit));
      EXPECT_FALSE(basic.IsEnabled(kFeedUpDown));
      // The width is entry 0's; the length comes from the format. In group 0 this is 7000
      // hundredths of a millimetre, shown as "70,0"; in group 1 it is 8000, shown as "80,0".
      EXPECT_EQ(basic.Text(kWidthText), "12,0 mm");
      EXPECT_EQ(basic.Text(kLengthEdit), c.group == 0 ? "70,0" : "80,0");
      // Only group 0 is confirmed with OK, and only its stored result is checked after the run.
      if (c.group == 0) MainWindow(s).Click(ui::IDOK);
    });
    if (c.group == 0) {
      EXPECT_EQ(out_.pub.dmPaperSize, kFirstUserFormatId + 1);
      EXPECT_EQ(FieldText(out_.pub.dmFormName), u"Zero B");
      // 7000 hundredths of a millimetre are stored as 700 tenths.
      EXPECT_EQ(out_.priv.LengthTenthMm, 700u);
    }
  }
}

TEST_F(SheetsTest, LengthAndFeedAreTakenWithinTheirLimitsInBothUnits) {
  struct Case {
    int unit;
    int edit;
    // The text typed into the field, replacing what it held.
    const char* typed;
    const char* shown;  // after leaving the field; nullptr: the keystroke was refused
    std::uint32_t value;  // DisplayLength for the length, Feed in dots for the feed
    const char* length_after = nullptr;
  } cases[] = {
      {0, kLengthEdit, "10", "25,4", 254},        {0, kLengthEdit, "3500", "3000,0", 30000},
      {0, kLengthEdit, "100,5", "100,5", 1005},   {0, kLengthEdit, "100,56", "100,5", 1005},
      {0, kLengthEdit, "12a", nullptr, 0},        {0, kLengthEdit, "1234567", nullptr, 0},
      {0, kLengthEdit, "100.5", nullptr, 0},      {0, kLengthEdit, "1,2,3", nullptr, 0},
      {1, kLengthEdit, "0,5", "1,00", 100},       {1, kLengthEdit, "200", "118,11", 11811},
      {1, kLengthEdit, "4,005", "4,00", 400},     {1, kLengthEdit, "4.5", nullptr, 0},
      {0, kFeedEdit, "1", "3,0", 35},             {0, kFeedEdit, "200", "127,0", 1500},
      {0, kFeedEdit, "12,5", "12,5", 148},        {0, kFeedEdit, "1.5", nullptr, 0},
      {0, kFeedEdit, "123456", nullptr, 0},       {1, kFeedEdit, "0,1", "0,12", 36},
      // The label must stay longer than two feed margins: 5 in of feed needs 10.01 in.
      {1, kFeedEdit, "5,5", "5,00", 1500, "10,01"},
  };
  for (const Case& c : cases) {
    // Each case opens a fresh sheet so that earlier typing cannot leak into it.
    SCOPED_TRACE(std::string(c.typed) + (c.unit ? " in" : " mm"));
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_NE(Main(s), nullptr);
      DialogCore& basic = SheetWindow(s, 0);
      // The unit is picked on the Other sheet first, so typing is parsed in that unit.
      ASSERT_TRUE(SheetWindow(s, 2).Click(c.unit ? kUnitInch : kUnitMm));
      PickContinuous(basic);
      // A mid-range length is set first so that the feed cases do not start against the length
      // minimum.
      ASSERT_TRUE(basic.Type(kLengthEdit, c.unit ? "6,00" : "150,0"));
      // Moving the focus away commits the typed text.
      basic.MoveFocus(kCopiesEdit);
      const std::string before = basic.Text(c.edit);
      const Devmode was = Prefs(s).work();
      ASSERT_TRUE(basic.Type(c.edit, c.typed));
      const Devmode& w = Prefs(s).work();
      // A refused keystroke leaves the field's text, the length and the feed as they were.
      if (c.shown == nullptr) {
        EXPECT_EQ(basic.Text(c.edit), before);
        EXPECT_EQ(w.priv.DisplayLength, was.priv.DisplayLength);
        EXPECT_EQ(w.priv.Feed, was.priv.Feed);
        return;
      }
      basic.MoveFocus(kCopiesEdit);
      EXPECT_EQ(basic.Text(c.edit), c.shown);
      // DisplayLength counts the shown unit's smallest step: "25,4" mm is 254 tenths and "1,00" in
      // is 100 hundredths. Feeds are 300 dpi dots: "12,5" mm is 147.6 dots, stored as 148; "0,12"
      // in is 36 dots.
      EXPECT_EQ(c.edit == kLengthEdit ? w.priv.DisplayLength : std::uint32_t{w.priv.Feed}, c.value);
      if (c.length_after != nullptr) {
        EXPECT_EQ(basic.Text(kLengthEdit), c.length_after);
        // The raised minimum is stored as DisplayLengthMin in the inch unit, parsed with the comma
        // separator.
        EXPECT_EQ(w.priv.DisplayLengthMin, ParseSheet(c.length_after, DisplayUnit::kInch, ","));
      }
      // The pane shows what the field shows.
      EXPECT_EQ(Pane(s).Text(c.edit == kLengthEdit ? kPaneLength : kPaneFeed),
                std::string(c.shown) + (c.unit ? "\"" : " mm"));
    });
  }
}

TEST_F(SheetsTest, TheUnitSwitchUpdatesEveryLengthShown) {
  struct Case {
    int from, to;
    const char* length;
    const char* length_after;
    const char* width_after;
    const char* paper_after;  // the list's name of the 12 mm tape
  } cases[] = {{0, kUnitInch, "152,4", "6,00", "0.47\"", "0.5\""},
               {1, kUnitMm, "6,02", "152,8", "12,0 mm", "12mm"},
               {0, kUnitInch, "3000,0", "118,11", "0.47\"", "0.5\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_NE(Main(s), nullptr);
      DialogCore& basic = SheetWindow(s, 0);
      DialogCore& other = SheetWindow(s, 2);
      ASSERT_TRUE(other.Click(c.from ? kUnitInch : kUnitMm));
      PickContinuous(basic);
      // The feed is typed in the starting unit, "6,0" mm or "0,24" in, before the length.
      ASSERT_TRUE(basic.Type(kFeedEdit, c.from ? "0,24" : "6,0"));
      ASSERT_TRUE(basic.Type(kLengthEdit, c.length));
      basic.MoveFocus(kCopiesEdit);
      // The feed's dots are captured before the switch, so the check after it can show that the
      // switch does not recompute dots from the rounded text.
      const std::uint16_t feed_dots = Prefs(s).work().priv.Feed;
      // The Other sheet is brought forward before the switch is clicked, as a user would do.
      Main(s)->ShowSheet(2);
      ASSERT_TRUE(other.Click(c.to));
      const bool inch = c.to == kUnitInch;
      const std::string sign = inch ? "\"" : " mm";
      EXPECT_EQ(Prefs(s).work().priv.Unit, inch ? 1 : 0);
      EXPECT_EQ(basic.Text(kLengthEdit), c.length_after);
      // The feed text after the switch is the same dots rendered at 300 dpi in the new unit.
      EXPECT_EQ(basic.Text(kFeedEdit), DotsToDisplayText(feed_dots, 300, inch ? DisplayUnit::kInch : DisplayUnit::kMillimetre, ","));
      EXPECT_EQ(Prefs(s).work().priv.Feed, feed_dots) << "an unchanged feed keeps its dots";
      EXPECT_EQ(basic.Text(kLengthUnit), inch ? "in" : "mm");
      EXPECT_EQ(basic.Text(kFeedUnit), inch ? "in" : "mm");
      // The width and the paper's list name come from the catalogue's strings for the new unit, so
      // they use a period, as in "0.47\"", not the comma separator.
      EXPECT_EQ(basic.Text(kWidthText), c.width_after);
      EXPECT_EQ(basic.ItemText(kPaperCombo, kContinuous12mm), c.paper_after);
      EXPECT_EQ(basic.CurSel(kPaperCombo), kContinuous12mm);
      DialogCore& pane = Pane(s);
      EXPECT_EQ(pane.Text(kPaneLength), std::string(c.length_after) + sign);
      EXPECT_EQ(pane.Text(kPaneFeed), basic.Text(kFeedEdit) + sign);
      EXPECT_EQ(pane.Text(kPaneWidth), c.width_after);
      EXPECT_NE(pane.Text(kPanePaper).find(c.paper_after), std::string::npos) << pane.Text(kPanePaper);
    });
  }
}

TEST_F(SheetsTest, ThePaneShowsTheWidthLengthAndFeedAsTheSheetShowsThem) {
  // Papers where the sheet and a summary of the settings could tell different
  // widths: one lying across the head, a split one, a continuous one.
  HeadlessSheet probe;
  // Indexes of the first catalogue paper whose entry width differs from its record's head width,
  // and of the first with a nonzero split.
  int across = -1, split = -1;
  Run(probe, [&](HeadlessSheet& s) {
    const auto entries = Prefs(s).context().catalogue.Entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
      if (across < 0 && entries[i].Width != entries[i].Record.head.nPaperWidth) across = i;
      if (split < 0 && SafeSplit(entries[i].Split) != 0) split = i;
    }
  });
  ASSERT_GE(across, 0);
  ASSERT_GE(split, 0);
  // Each paper is checked in both units, first when chosen and then when reopened.
  for (int unit : {0, 1}) {
    for (int position : {across, split, kContinuous12mm}) {
      SCOPED_TRACE(std::to_string(position) + (unit ? " in" : " mm"));
      const std::string sign = unit ? "\"" : " mm";
      const auto agree = [&](HeadlessSheet& s) {
        DialogCore& basic = SheetWindow(s, 0);
        DialogCore& pane = Pane(s);
        EXPECT_EQ(pane.Text(kPaneWidth), basic.Text(kWidthText));
        EXPECT_TRUE(pane.Text(kPaneWidth).ends_with(sign)) << pane.Text(kPaneWidth);
        EXPECT_EQ(pane.Text(kPaneLength), basic.Text(kLengthEdit) + sign);
        // A fixed-length paper shows no feed in the pane; any other shows the feed field's text
        // with the unit.
        EXPECT_EQ(pane.Text(kPaneFeed), Prefs(s).fixed_length_paper ? "" : basic.Text(kFeedEdit) + sign);
      };
      Devmode in = Devmode::Zeroed();
      // A DEVMODE filled by DocumentProperties opens the sheet, with only the unit changed.
      ASSERT_EQ(DocumentProperties(nullptr, printer_, u"LM-7100", &in, nullptr, DM_COPY), 1);
      in.priv.Unit = static_cast<std::uint8_t>(unit);
      HeadlessSheet chosen;
      RunSheet(chosen, [&](HeadlessSheet& s) {
        ASSERT_NE(Main(s), nullptr);
        ASSERT_TRUE(SheetWindow(s, 0).Select(kPaperCombo, position));
        agree(s);
        // OK stores the choice in out_; it is copied to stored so the reopened sheet starts from
        // it.
        MainWindow(s).Click(ui::IDOK);
      }, DM_PROMPT | DM_COPY, &in);
      // Opened on that paper, the pane says the same from the start.
      const Devmode stored = out_;
      HeadlessSheet reopened;
      RunSheet(reopened, [&](HeadlessSheet& s) {
        ASSERT_NE(Main(s), nullptr);
        // The reopened sheet must land on the same list row, so that the agreement holds from the
        // start.
        ASSERT_EQ(SheetWindow(s, 0).CurSel(kPaperCombo), position);
        agree(s);
        MainWindow(s).Click(ui::IDCANCEL);
      }, DM_PROMPT | DM_COPY, &stored);
    }
  }
}

TEST_F(SheetsTest, CutOptionsReachEveryPictureOfTheCutTable) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ASSERT_NE(Main(s), nullptr);
    const Preferences& prefs = Prefs(s);
    // Without loaded images there are no pictures to compare, so the test stops here.
    ASSERT_TRUE(prefs.images_loaded);
    // Each of the sixteen rows leads to its own picture, 130 + row.
    for (int i = 0; i < 16; ++i) {
      // Bits 3 to 0 of i feed the four arguments, so each row index equals i.
      const int index = CutPictureIndex(prefs.cut_table, (i >> 3) & 1, (i >> 2) & 1, (i >> 1) & 1, i & 1);
      EXPECT_EQ(index, i);
      EXPECT_EQ(prefs.images.cut[index].id, kFirstCutPicture + static_cast<std::uint32_t>(i));
    }
    // The boxes reach the rows whose reserved bit is clear; the pane shows the picture.
    DialogCore& basic = SheetWindow(s, 0);
    for (int every = 0; every < 2; ++every) {
      for (int mirror = 0; mirror < 2; ++mirror) {
        for (int at_end = 0; at_end < 2; ++at_end) {
          SCOPED_TRACE(std::to_string(every) + std::to_string(mirror) + std::to_string(at_end));
          for (auto [id, on] : {std::pair{kCutEveryBox, every}, {kMirrorBox, mirror}, {kCutAtEndBox, at_end}})
            if (basic.Check(id) != on) { ASSERT_TRUE(basic.Click(id)); }
          // The cut-at-end box clears bit 0, so it is set when the box is off. For example, every
          // 1, mirror 0 and at-end 0 give kFirstCutPicture + 9. Bit 1 is the reserved bit and is
          // never set by the boxes.
          const std::uint32_t expected = kFirstCutPicture + 8 * every + 4 * mirror + (at_end ? 0 : 1);
          EXPECT_EQ(prefs.cut_picture.id, expected);
          EXPECT_EQ(DrawnPicture(Pane(s), kPaneCut), expected);
          // The count field and its arrows are enabled only while the cut-every box is checked.
          EXPECT_EQ(basic.IsEnabled(kCutEveryEdit), every == 1);
          EXPECT_EQ(basic.IsEnabled(kCutEveryUpDown), every == 1);
          const Devmode& w = Main(s)->prefs().work();
          EXPECT_EQ(w.priv.CutEvery, every);
          EXPECT_EQ(w.priv.Mirror, mirror);
          EXPECT_EQ(w.priv.CutAtEnd, at_end);
        }
      }
    }
  });
}

TEST_F(SheetsTest, CopiesOrderAndItsPicture) {
  struct Case {
    const char* copies;
    bool collate, reverse;
    std::uint32_t picture;
  } cases[] = {{"1", false, false, 140}, {"1", true, false, 140}, {"1", false, true, 141}, {"1", true, true, 141},
               {"2", false, false, 142}, {"2", true, false, 144}, {"2", false, true, 145}, {"2", true, true, 146}};
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ASSERT_NE(Main(s), nullptr);
    DialogCore& basic = SheetWindow(s, 0);
    // The cases run in order on one sheet, so each starts from the previous case's copies and
    // boxes.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.copies) + (c.collate ? " collated" : "") + (c.reverse ? " reversed" : ""));
      ASSERT_TRUE(basic.Type(kCopiesEdit, c.copies));
      if ((basic.Check(kCollate) == 1) != c.collate) { ASSERT_TRUE(basic.Click(kCollate)); }
      if ((basic.Check(kReverseOrder) == 1) != c.reverse) { ASSERT_TRUE(basic.Click(kReverseOrder)); }
      EXPECT_EQ(DrawnPicture(basic, kCopyOrderPicture), c.picture);
    }
    // Copies stay within 1..9999: a fifth digit is refused, 0 becomes 1, the arrow stops at 9999.
    ASSERT_TRUE(basic.Type(kCopiesEdit, "9999"));
    // A fifth digit is refused, so the text stays "9999".
    ASSERT_TRUE(basic.Type(kCopiesEdit, "99999"));
    EXPECT_EQ(basic.Text(kCopiesEdit), "9999");
    ASSERT_TRUE(basic.StepUpDown(kCopiesUpDown, +1));
    EXPECT_EQ(basic.Text(kCopiesEdit), "9999");
    ASSERT_TRUE(basic.Type(kCopiesEdit, "0"));
    // The 0 becomes 1 only when focus leaves the field, and the setting is then 1.
    basic.MoveFocus(kLengthEdit);
    EXPECT_EQ(basic.Text(kCopiesEdit), "1");
    EXPECT_EQ(Prefs(s).work().pub.dmCopies, 1);
  });
}

TEST(BrightContrastSample, ChannelsFollowTheFormula) {
  struct Case {
    int v, brightness, contrast, adjusted;
  } cases[] = {{100, 0, 0, 100},  {100, 20, 0, 151},  {100, -20, 0, 48},  {25, 0, 20, 0},    {26, 0, 20, 0},
               {229, 0, 20, 254}, {230, 0, 20, 255},  {128, 10, -10, 150}, {200, -5, 15, 197}, {0, 20, -20, 66},
               {255, -20, 20, 221}, {77, 7, -13, 98}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + " " + std::to_string(c.brightness) + " " + std::to_string(c.contrast));
    EXPECT_EQ(AdjustChannel(c.v, c.brightness, c.contrast), c.adjusted);
  }
  struct Grey {
    std::uint8_t r, g, b;
    int brightness, contrast;
    std::uint8_t grey;
  } greys[] = {{100, 100, 100, 0, 0, 100}, {10, 200, 30, 0, 0, 41},    {10, 200, 30, 20, 0, 92},
               {10, 200, 30, -7, 12, 18},  {255, 255, 255, 0, -20, 229}, {128, 128, 128, 3, 5, 135}};
  // SampleGrey combines the three channels and then adjusts them; equal channels with no
  // adjustment keep their value.
  for (const Grey& g : greys) EXPECT_EQ(SampleGrey(g.r, g.g, g.b, g.brightness, g.contrast), g.grey);
}

TEST_F(SheetsTest, TheSampleIsRecolouredAndADamagedOneShowsNothing) {
  auto library = res::ResourceLibrary::Open(platform::DriverDataDirectory() / "KLM71r.dll");
  ASSERT_TRUE(library);
  auto shipped = library->Data("BRIGHT_CONTRAST");
  ASSERT_TRUE(shipped);
  const std::vector<std::uint8_t> bmp(shipped->begin(), shipped->end());
  // Byte 28 of the file is the bitmap's bits per pixel. An 8-bit bitmap carries a 256-entry colour
  // table.
  ASSERT_EQ(bmp[28], 8) << "an 8-bit bitmap";
  for (auto [b, c] : {std::pair{0, 0}, {20, 0}, {-20, 0}, {7, -13}, {-3, 20}}) {
    const auto out = RecolourSample(bmp, b, c);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), bmp.size());
    for (int i : {0, 25, 26, 100, 128, 229, 230, 255}) {
      // The colour table starts at byte 54, after the 14-byte file header and the 40-byte info
      // header. Each entry takes 4 bytes stored blue, green, red, so was[2] is red.
      const std::uint8_t* entry = out->data() + 54 + 4 * i;
      const std::uint8_t* was = bmp.data() + 54 + 4 * i;
      const std::uint8_t grey = SampleGrey(was[2], was[1], was[0], b, c);
      EXPECT_EQ(entry[0], grey);
      EXPECT_EQ(entry[1], grey);
      EXPECT_EQ(entry[2], grey);
    }
    // The bytes after the 1024-byte table, 256 entries of 4 bytes, must come back unchanged; only
    // the table is recoloured.
    EXPECT_TRUE(std::equal(bmp.begin() + 54 + 1024, bmp.end(), out->begin() + 54 + 1024)) << "pixels untouched";
  }
  // Damaged copies: each size inside contradicts the bytes.
  const auto put32 = [](std::vector<std::uint8_t> v, std::size_t at, std::uint32_t x) {
    // Writes x little-endian into a copy of the bitmap, at offsets that are BMP header fields.
    for (int k = 0; k < 4; ++k) v[at + k] = static_cast<std::uint8_t>(x >> (8 * k));
    return v;
  };
  const std::vector<std::uint8_t> damaged[] = {
      std::vector<std::uint8_t>(bmp.begin(), bmp.begin() + 600),         // cut inside the colour table
      std::vector<std::uint8_t>(bmp.begin(), bmp.end() - 1),             // file size beyond the bytes
      put32(bmp, 14, 12),                                                // an old 12-byte header
      put32(bmp, 10, static_cast<std::uint32_t>(bmp.size())),           // pixels past the end
      put32(bmp, 22, 100000),                                            // more rows than the file holds
      put32(bmp, 2, 20),                                                 // a file too short for its table
  };
  // Every damaged copy must yield no result, and so no sample is shown.
  for (std::size_t i = 0; i < std::size(damaged); ++i) EXPECT_FALSE(RecolourSample(damaged[i], 5, 5)) << i;

  // The bars move the values, their texts, the pane and the sample.
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ASSERT_NE(Main(s), nullptr);
    DialogCore& advanced = SheetWindow(s, 1);
    Main(s)->ShowSheet(1);
    // Brightness is dragged straight to 20. Contrast reaches 20 by Page Down and then Bottom, so
    // 20 is the contrast maximum.
    ASSERT_TRUE(advanced.Scroll(kBrightnessBar, ui::ScrollCode::ThumbTrack, 20));
    ASSERT_TRUE(advanced.Scroll(kContrastBar, ui::ScrollCode::PageDown));
    ASSERT_TRUE(advanced.Scroll(kContrastBar, ui::ScrollCode::Bottom));
    // The value texts are padded with a leading space, as the pane's " 20" also shows.
    EXPECT_EQ(advanced.Text(kBrightnessText), " 20");
    EXPECT_EQ(advanced.Text(kContrastText), " 20");
    EXPECT_EQ(Prefs(s).work().priv.Brightness, 20);
    EXPECT_EQ(Prefs(s).work().priv.Contrast, 20);
    EXPECT_EQ(Pane(s).Text(1060), "Brightness:  20");
    const auto drawing = advanced.Drawing(kSamplePlace);
    ASSERT_EQ(drawing.size(), 1u);
    const auto& shown = std::get<ui::DrawPicture>(drawing[0]).picture;
    // The sample drawn is exactly the shipped bitmap recoloured with brightness 20 and contrast
    // 20.
    EXPECT_EQ(*shown.bmp, *RecolourSample(bmp, 20, 20));
  });
}

TEST_F(SheetsTest, AFailedReadKeepsTheCatalogueAndASplitBeyondThreeCountsAsNone) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ASSERT_NE(Main(s), nullptr);
    PrinterContext& context = Prefs(s).context();
    const PaperEntry* before = context.catalogue.entries;
    // A paper-data file that brings a split no picture has.
    context.catalogue.entries[1].Split = 7;
    // With the paper-data file gone, dropping the list down makes a read that fails.
    fs::remove(machine_.data_file());
    DialogCore& basic = SheetWindow(s, 0);
    sheet.prompts.ClearAsked();
    ASSERT_TRUE(basic.DropDown(kPaperCombo));
    // The failure is reported once, naming the data file.
    ASSERT_EQ(sheet.prompts.asked().size(), 1u);
    EXPECT_NE(sheet.prompts.asked()[0].text.find("klm71ad.qmd"), std::string::npos) << sheet.prompts.asked()[0].text;
    // The same entries pointer shows that the failed read kept the catalogue already loaded,
    // including the split written into entry 1.
    EXPECT_EQ(context.catalogue.entries, before);
    EXPECT_EQ(basic.ItemCount(kPaperCombo), kShippedPapers);
    ASSERT_TRUE(basic.Select(kPaperCombo, 1));
    // Entry 1's split of 7 is beyond three, so the paper counts as unsplit: split kind 0 and paper
    // kind 0.
    EXPECT_EQ(Prefs(s).work().priv.SplitKind, 0);
    EXPECT_EQ(Prefs(s).paper_kind, 0);
  });
}

TEST_F(SheetsTest, AFixedLengthPaperHasTheFeedTheSettingsCoreGivesIt) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ASSERT_NE(Main(s), nullptr);
    DialogCore& basic = SheetWindow(s, 0);
    const PaperCatalogue& catalogue = Prefs(s).context().catalogue;
    int fixed = 0;
    for (const PaperEntry& e : catalogue.Entries()) {
      // A length of 0 marks a continuous paper; only fixed-length papers are checked.
      if (e.Length == 0) continue;
      ++fixed;
      SCOPED_TRACE(e.PaperId);
      ASSERT_TRUE(basic.Select(kPaperCombo, e.Index));
      Devmode core = Prefs(s).work();
      // The expected feed is computed by applying the paper to a copy of the working settings with
      // the settings core.
      ApplyPaper(core, e.Record, e.Index, catalogue.model->bySeriesCode, false);
      EXPECT_EQ(Prefs(s).work().priv.Feed, core.priv.Feed);
      EXPECT_FALSE(basic.IsEnabled(kLengthEdit));
      EXPECT_FALSE(basic.IsEnabled(kFeedEdit));
      EXPECT_EQ(Pane(s).Text(kPaneFeed), "");
      EXPECT_EQ(Prefs(s).paper_kind, 4);
    }
    // More than three fixed-length papers must have been checked, so the loop cannot pass by
    // finding none.
    EXPECT_GT(fixed, 3);
  });
}

TEST_F(SheetsTest, ToolProgramsGetTheirCommandLinesOrAreNamedWhenMissing) {
  struct Case {
    int sheet, button;
    const char* program;
    const char* parameters;
  } cases[] = {{0, kEditorButton, "KLM71ct.exe", "/m"},
               {1, kLayoutToolButton, "KLM71lf.exe", "/p:\"LM-7100\" /m"},
               {1, kDistributedButton, "KLM71dp.exe", "\"LM-7100\" /m"}};
  for (bool missing : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.program) + (missing ? " missing" : ""));
      HeadlessSheet sheet;
      // The open call is made to fail as if the program file were absent.
      if (missing) sheet.recording.open_result = MakeError(ERROR_FILE_NOT_FOUND, "no such file");
      Run(sheet, [&](HeadlessSheet& s) {
        ASSERT_NE(Main(s), nullptr);
        ASSERT_TRUE(SheetWindow(s, 2).Click(kUnitMm));
        Main(s)->ShowSheet(c.sheet);
        DialogCore& w = SheetWindow(s, c.sheet);
        if (c.program == std::string(kDistributedProgram)) {
          // The distributed-printing button is enabled only after its box is checked, which the
          // pane then reports.
          EXPECT_FALSE(w.IsEnabled(kDistributedButton)) << "only while distributed printing is on";
          ASSERT_TRUE(w.Click(kDistributedBox));
          EXPECT_EQ(Pane(s).Text(1062), "Distributed printing: On");
        }
        sheet.prompts.ClearAsked();
        ASSERT_TRUE(w.Click(c.button));
        // The open is recorded whether it succeeds or fails, with the program's full path, the
        // printer name quoted in the parameters, and the driver data directory as the working
        // directory.
        ASSERT_EQ(sheet.recording.opened.size(), 1u);
        const auto& call = sheet.recording.opened[0];
        EXPECT_EQ(call.file, (platform::DriverDataDirectory() / c.program).string());
        EXPECT_EQ(call.parameters, c.parameters);
        EXPECT_EQ(call.directory, platform::DriverDataDirectory());
        if (missing) {
          // A failed open asks exactly once, naming the missing program; a successful one asks
          // nothing.
          ASSERT_EQ(sheet.prompts.asked().size(), 1u);
          EXPECT_NE(sheet.prompts.asked()[0].text.find(c.program), std::string::npos);
        } else {
          EXPECT_TRUE(sheet.prompts.asked().empty());
        }
      });
    }
  }
}

TEST_F(SheetsTest, StartPrintingIsOfferedOnUsbPortsOnly) {
  struct Case {
    const char* port;
    bool enabled;
  } cases[] = {{"COM1:", false}, {"usb001", true}, {"QMUSB002", true}, {"LPT1:", false}, {"IP_10.0.0.5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // The printer's port is changed before each sheet opens.
    ASSERT_TRUE(platform::SetPrinterPort(printer_, c.port));
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_NE(Main(s), nullptr);
      DialogCore& other = SheetWindow(s, 2);
      // The label and both choices are enabled for the USB port names only; the other cases stay
      // disabled.
      for (int id : {kStartLabel, kStartAfterSpool, kStartAtOnce}) EXPECT_EQ(other.IsEnabled(id), c.enabled) << id;
      if (!c.enabled) return;
      ASSERT_TRUE(other.Click(kStartAtOnce));
      // Choosing to start at once stores 1.
      EXPECT_EQ(Prefs(s).work().priv.StartPrinting, 1);
    });
  }
}

TEST_F(SheetsTest, ApplyFollowsTheSheetsAndDefaultsRestoreThem) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ASSERT_NE(Main(s), nullptr);
    DialogCore& main = MainWindow(s);
    DialogCore& basic = SheetWindow(s, 0);
    DialogCore& advanced = SheetWindow(s, 1);
    // Apply follows whether the settings differ from what the sheet opened with, not whether
    // anything was typed.
    EXPECT_FALSE(main.IsEnabled(kApply)) << "opening changes nothing";
    const std::string copies = basic.Text(kCopiesEdit);
    ASSERT_TRUE(basic.Type(kCopiesEdit, "7"));
    EXPECT_TRUE(main.IsEnabled(kApply));
    ASSERT_TRUE(basic.Type(kCopiesEdit, copies));
    EXPECT_FALSE(main.IsEnabled(kApply)) << "changed back";
    Main(s)->ShowSheet(1);
    ASSERT_TRUE(advanced.Scroll(kBrightnessBar, ui::ScrollCode::LineDown));
    EXPECT_TRUE(main.IsEnabled(kApply));
    // The Advanced sheet's Defaults button restores the default brightness. With nothing else
    // changed, Apply turns off again.
    ASSERT_TRUE(advanced.Click(kAdvancedDefaults));
    EXPECT_EQ(Prefs(s).work().priv.Brightness, Prefs(s).defaults().priv.Brightness);
    EXPECT_FALSE(main.IsEnabled(kApply));
  }, DM_PROMPT | DM_COPY | DM_USER_DEFAULT);
}

TEST_F(SheetsTest, AScriptChangesPaperLengthCopiesCutBrightnessAndUnitAndOkStoresExactlyThose) {
  // One format in group 0 is written, so the list has a row after the catalogue's papers.
  ASSERT_TRUE(WriteUserFormats(std::vector<UserFormat>{Format("Address", 0, 345, 2900, 300)}));
  // The pane shares ids 1052 and 1062 with the sheets: the sheet is named.
  auto actions = ui::ParseScript(R"(tab 2
click 1053
tab 0
select 1023 27
select 1023 5
type BASIC_SHEET_LM:1062 "4,50"
type 1063 "0,20"
type 1064 "3"
check 2000 1
type 1071 "2"
tab 1
scroll 1039 ThumbPosition 5
tab 2
click OTHER_SHEET:1052
click 1
)");
  // A script that does not parse stops the test, with the parser's message.
  ASSERT_TRUE(actions) << actions.error().message;
  std::ostringstream log;
  ui::ScriptRunner runner(std::move(*actions), log);
  HeadlessSheet sheet;
  sheet.Script(&runner);
  // The header is built by hand because the sheet is run through RunPropertySheet with
  // DocumentSheet directly, not through Run.
  header_ = {};
  header_.cbSize = sizeof header_;
  header_.hPrinter = printer_;
  header_.pszPrinterName = u"LM-7100";
  header_.pdmOut = &out_;
  header_.cbOut = sizeof out_;
  header_.fMode = DM_PROMPT | DM_COPY;
  EXPECT_EQ(ui::sheet::RunPropertySheet(sheet, nullptr, &DocumentSheet, reinterpret_cast<std::intptr_t>(&header_), &result_), 1);
  // The runner's log is printed when any step of the script failed.
  EXPECT_TRUE(runner.status()) << runner.status().error().message << "\n" << log.str();
  // The last paper selected is a catalogue paper, so the size is its own and no user format number
  // is stored.
  EXPECT_EQ(out_.pub.dmPaperSize, 345) << "the 62 mm tape";
  EXPECT_EQ(out_.pub.dmPaperWidth, 620);
  EXPECT_EQ(out_.priv.UserFormatNo, 0);
  // The length and feed were typed in inches, and the last Other-sheet click leaves millimetres as
  // the stored unit.
  EXPECT_EQ(out_.priv.Unit, 0);
  // 4.50 in is 114.3 mm, which is 1143 tenths of a millimetre; in millimetres DisplayLength counts
  // tenths.
  EXPECT_EQ(out_.priv.DisplayLength, 1143u) << "4.50 in in millimetres";
  EXPECT_EQ(out_.priv.LengthTenthMm, 1143u);
  // 0.20 in at 300 dpi is 60 dots.
  EXPECT_EQ(out_.priv.Feed, 60) << "0.20 in at 300 dpi";
  EXPECT_EQ(out_.pub.dmCopies, 3);
  EXPECT_EQ(out_.priv.CutEvery, 1);
  EXPECT_EQ(out_.priv.CutEveryNum, 2u);
  EXPECT_EQ(out_.priv.Brightness, 5);
}

}  // namespace
}  // namespace klm::driver::prefs
