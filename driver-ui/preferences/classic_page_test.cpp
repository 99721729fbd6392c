// The classic page as a user meets it in an application's print dialog:
// typed lengths and feeds with their pending-edit timer, copies, the user
// formats of the page, fixed-length papers, the sheet's changed state, and
// DEVMODE indexes that point outside the table.
#include <gtest/gtest.h>

#include <tuple>

#include "driver-ui/preferences/classic_page_fixture.h"
#include "driver-ui/preferences/main_dialog.h"
#include "driver-ui/preferences/user_format_table.h"
#include "platform/locale.h"

namespace klm::driver::prefs {
namespace {

// Returns the first entry of paper group 0, in catalogue order, that `wanted` accepts; terminators
// are skipped, and nullptr comes back when nothing matches.
const PaperEntry* FirstOfGroupZero(const PrinterContext& c, bool (*wanted)(const PaperEntry&)) {
  for (const PaperEntry& e : c.catalogue.Entries())
    if (!e.IsTerminator() && e.Group == 0 && wanted(e)) return &e;
  return nullptr;
}

// With a foreign page the frame is the only active window, so OnInit took its embedded branch: it
// neither opened the main dialog nor hid the sheet.
TEST_F(ClassicPageTest, AmongAnApplicationsPagesThePageShowsTheSettings) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    EXPECT_TRUE(s.Frame()->IsWindowVisible());
    EXPECT_EQ(&s.Frame()->Active(), s.Frame()) << "no main dialog of its own";
    ASSERT_EQ(s.Frame()->ItemCount(ui::sheet::kTabId), 2);
    // Of the two tabs the test expects, index 1 carries the foreign page's title.
    EXPECT_EQ(s.Frame()->ItemText(ui::sheet::kTabId, 1), ui::sheet::kForeignPageTitle);
    ui::HeadlessView* page = s.Page();
    const Devmode& w = Prefs(s).context().working;
    EXPECT_EQ(page->Text(kCopiesEdit), std::to_string(w.pub.dmCopies));
    EXPECT_GT(page->ItemCount(kPaperList), 1);
    EXPECT_GE(page->CurSel(kPaperList), 0);
    EXPECT_EQ(page->CurSel(kFormatList), 0);
    // In millimetres a display value is in tenths of a millimetre, so the edit shows the working
    // DisplayLength as Format writes it with ".".
    EXPECT_EQ(page->Text(kLengthEdit), Format(w.priv.DisplayLength, DisplayUnit::kMillimetre, "."));
    EXPECT_EQ(page->Text(kLengthRange), "(25.4 - 3000.0)");
    // Refresh hides and disables kGroupOne on every call, whatever group the working settings
    // hold.
    EXPECT_FALSE(page->IsVisible(kGroupOne));
    // The paper-group buttons carry their icons and name their group in a tooltip.
    for (auto [id, bitmap, tip] : {std::tuple{kGroupZero, 101u, 2054u}, std::tuple{kGroupOne, 102u, 2055u}}) {
      // OnInit gives each button the bitmap whose resource id is `bitmap`, so the image id
      // compares directly with that number.
      EXPECT_EQ(page->State(id)->image.id, bitmap) << id;
      EXPECT_EQ(page->State(id)->tooltip, Prefs(s).String(tip)) << id;
      EXPECT_FALSE(page->State(id)->tooltip.empty()) << id;
    }
    // The main dialog still opens on demand.
    ASSERT_TRUE(page->Click(kOpenMainDialog));
    // Clicking the button makes the main dialog the active window; it is cancelled first and the
    // sheet after it.
    EXPECT_NE(&s.Frame()->Active(), s.Frame());
    s.Frame()->Active().Click(ui::IDCANCEL);
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// Each case types a length and expects it clamped to the continuous paper's range: "5000" becomes
// the maximum, 3000.0 mm (30000 tenths), and "10" becomes the minimum, 25.4 mm (254). The case
// "2a5" with ",", not a well-formed number, also ends at the minimum.
TEST_F(ClassicPageTest, ATypedLengthIsTakenWhenTheTimerFiresAndKeptInRange) {
  struct Case {
    const char* separator;
    const char* typed;
    const char* shown;
    std::uint32_t length;
  } cases[] = {
      {".", "5000", "3000.0", 30000}, {".", "10", "25.4", 254}, {".", "120.5", "120.5", 1205},
      {",", "5000", "3000,0", 30000}, {",", "10", "25,4", 254}, {",", "120,5", "120,5", 1205},
      {",", "80", "80,0", 800},       {",", "2a5", "25,4", 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.separator) + " " + c.typed);
    // OnInit reads the page's separator from the user locale, so the override must be in place
    // before the sheet runs.
    ASSERT_TRUE(platform::SetLocaleOverride("decimal", c.separator));
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      ui::HeadlessView* page = s.Page();
      Devmode& w = Prefs(s).context().working;
      // A continuous paper has no length of its own, so CommitLength keeps the typed value instead
      // of replacing it with the paper's.
      ASSERT_NE(ChooseContinuousPaper(s), nullptr);
      const std::uint32_t before = w.priv.DisplayLength;
      ASSERT_TRUE(page->Type(kLengthEdit, c.typed));
      // Typing only arms the pending-edit timer through OnEditUpdate; nothing is committed yet.
      EXPECT_EQ(w.priv.DisplayLength, before) << "not before the user paused";
      // Firing the timer runs OnTimer, then CommitPending, then CommitLength, which parses, clamps
      // and rewrites the text.
      ASSERT_TRUE(page->FireTimer(kPendingEditTimer));
      EXPECT_EQ(w.priv.DisplayLength, c.length);
      EXPECT_EQ(page->Text(kLengthEdit), c.shown);
      // CommitLength moves the bar to the display value itself, so the position equals the length
      // in tenths.
      EXPECT_EQ(page->Pos(kLengthBar), static_cast<int>(c.length));
      // CommitPending kills the timer before committing, so a second fire finds none.
      EXPECT_FALSE(page->FireTimer(kPendingEditTimer)) << "the timer fires once";
      s.Frame()->Click(ui::IDCANCEL);
    });
  }
  (void)platform::SetLocaleOverride("decimal", ".");
}

// The first block checks OK, which commits the pending edit through OnApply. The second checks
// that leaving the page for the other tab commits it through OnKillActive.
TEST_F(ClassicPageTest, WhatWasTypedCountsWhenThePageIsLeftOrAcceptedBeforeTheTimer) {
  {
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_NE(ChooseContinuousPaper(s), nullptr);
      ASSERT_TRUE(s.Page()->Type(kLengthEdit, "80"));
      s.Frame()->Click(ui::IDOK);  // Enter or OK at once
    });
    EXPECT_EQ(result_, 1u);
    // "80" mm is 800 tenths of a millimetre in the stored result.
    EXPECT_EQ(out_.priv.LengthTenthMm, 800u);
  }
  {
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      PrinterContext& c = Prefs(s).context();
      ASSERT_NE(ChooseContinuousPaper(s), nullptr);
      ASSERT_TRUE(s.Page()->Type(kFeedEdit, "6"));
      ASSERT_TRUE(s.Frame()->Select(ui::sheet::kTabId, 1));  // to the application's page
      // "6" mm is the display value 60, converted to dots at the vertical resolution as CommitFeed
      // stores it.
      EXPECT_EQ(c.working.priv.Feed, DisplayToDots(60, c.working.pub.dmYResolution, DisplayUnit::kMillimetre));
      s.Frame()->Click(ui::IDOK);
    });
    EXPECT_EQ(out_.priv.Feed, DisplayToDots(60, out_.pub.dmYResolution, DisplayUnit::kMillimetre));
  }
}

// From 100 mm (1000): PageDown gives 1010, LineUp 1009, Top the minimum 254. PageUp from 254 gives
// 244, which is clamped back to 254. Bottom gives the maximum 30000, and ThumbTrack takes the
// thumb position 555. Every scroll passes 555, but only the thumb codes use it.
TEST_F(ClassicPageTest, ScrollBarsStepTheValueAndCommitAtOnce) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    PrinterContext& c = Prefs(s).context();
    ASSERT_NE(ChooseContinuousPaper(s), nullptr);
    ASSERT_TRUE(page->Type(kLengthEdit, "100"));
    ASSERT_TRUE(page->FireTimer(kPendingEditTimer));
    const std::pair<ui::ScrollCode, std::uint32_t> steps[] = {
        {ui::ScrollCode::PageDown, 1010}, {ui::ScrollCode::LineUp, 1009}, {ui::ScrollCode::Top, 254},
        {ui::ScrollCode::PageUp, 254}, {ui::ScrollCode::Bottom, 30000}, {ui::ScrollCode::ThumbTrack, 555}};
    for (auto [code, expected] : steps) {
      ASSERT_TRUE(page->Scroll(kLengthBar, code, 555));
      EXPECT_EQ(c.working.priv.DisplayLength, expected);
      EXPECT_EQ(page->Text(kLengthEdit), Format(expected, DisplayUnit::kMillimetre, "."));
    }
    // OnScroll sets LengthTextChanged for every code except EndScroll, so it is still 1 after the
    // steps.
    EXPECT_EQ(c.LengthTextChanged, 1);
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// MoveFocus makes the copies edit lose focus, which runs CommitCopies. A text that is not all
// digits, the empty one included, brings back the current copies; "0" rises to 1 and "10000" falls
// to 9999.
TEST_F(ClassicPageTest, CopiesAreANumberFromOneTo9999) {
  struct Case {
    const char* typed;
    const char* shown;
    int copies;
  } cases[] = {{"abc", "3", 3}, {"0", "1", 1}, {"10000", "9999", 9999}, {"12", "12", 12}, {"", "3", 3}};
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    Devmode& w = Prefs(s).context().working;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      // Resetting to 3 before each case lets a rejected text show a known value.
      w.pub.dmCopies = 3;
      ASSERT_TRUE(page->Type(kCopiesEdit, c.typed));
      page->MoveFocus(kCollate);
      EXPECT_EQ(page->Text(kCopiesEdit), c.shown);
      EXPECT_EQ(w.pub.dmCopies, c.copies);
    }
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// Enter and OK both reach OnApply, which commits the copies even while the focus is still in the
// edit. Twenty digits cannot overflow, because CommitCopies caps its running value.
TEST_F(ClassicPageTest, TypedCopiesAreTakenByOkAndByEnterAndKeptWithin9999) {
  struct Case {
    const char* typed;
    bool enter;  // else the sheet's OK
    int copies;
  } cases[] = {{"25", false, 25}, {"25", true, 25}, {"1234567890", false, 9999}, {"99999999999999999999", true, 9999},
               {"0", false, 1}, {"abc", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.enter ? " Enter" : " OK"));
    HeadlessSheet sheet;
    // Zeroing the result first keeps one case's output from passing the next case.
    out_ = Devmode::Zeroed();
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_EQ(Prefs(s).context().working.pub.dmCopies, 1);
      ASSERT_TRUE(s.Page()->Type(kCopiesEdit, c.typed));
      if (c.enter) EXPECT_TRUE(s.Frame()->KeyDown(ui::Key::Enter));
      else EXPECT_TRUE(s.Frame()->Click(ui::IDOK));
    });
    EXPECT_EQ(result_, 1u);
    EXPECT_EQ(out_.pub.dmCopies, c.copies);
  }
}

// The page's "80" is still waiting for the timer when the main dialog opens. Opening it commits
// the length, and after the dialog's OK the page shows the dialog's values: 80 mm reads "3.15" in
// inches.
TEST_F(ClassicPageTest, AfterTheMainDialogsOkThePageShowsWhatItSetAndTypedValuesSurvive) {
  // Controls of the main dialog's sheets.
  constexpr int kBasicLength = 1062, kBasicCopies = 1064, kOtherInch = 1053;
  struct Case {
    bool to_inch;  // chosen on the Other sheet
    const char* length_shown;
    const char* unit_word;
  } cases[] = {{false, "80.0", "mm"}, {true, "3.15", "in"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length_shown);
    HeadlessSheet sheet;
    out_ = Devmode::Zeroed();
    Run(sheet, [&](HeadlessSheet& s) {
      ui::HeadlessView* page = s.Page();
      const Devmode& w = Prefs(s).context().working;
      ASSERT_NE(ChooseContinuousPaper(s), nullptr);
      ASSERT_TRUE(page->Type(kLengthEdit, "80"));  // not yet taken by the timer
      ASSERT_TRUE(page->Click(kOpenMainDialog));
      ui::DialogCore& window = s.Frame()->Active();
      ASSERT_NE(&window, s.Frame());
      MainDialog& main = *dynamic_cast<MainDialog*>(window.controller());
      auto& basic = *dynamic_cast<ui::DialogCore*>(main.sheet_view(0));
      auto& other = *dynamic_cast<ui::DialogCore*>(main.sheet_view(2));
      // The Basic sheet shows 80.0 because OnClick ran CommitPending before opening the main
      // dialog.
      EXPECT_EQ(basic.Text(kBasicLength), "80.0") << "the length typed on the page";
      ASSERT_TRUE(basic.Type(kBasicCopies, "7"));
      if (c.to_inch) {
        main.ShowSheet(2);
        ASSERT_TRUE(other.Click(kOtherInch));
      }
      ASSERT_TRUE(window.Click(ui::IDOK));
      // The frame is active again once the main dialog closes, and MainDialogClosed has refreshed
      // every field.
      ASSERT_EQ(&s.Frame()->Active(), s.Frame());
      EXPECT_EQ(page->Text(kLengthUnit), c.unit_word);
      EXPECT_EQ(page->Text(kFeedUnit), c.unit_word);
      EXPECT_EQ(page->Text(kLengthEdit), c.length_shown);
      EXPECT_EQ(page->Text(kFeedEdit),
                DotsToDisplayText(w.priv.Feed, w.pub.dmYResolution, UnitFromField(w.priv.Unit), "."));
      EXPECT_EQ(page->Text(kCopiesEdit), "7");
      // Another paper reads the length in the unit it is written in.
      const int now = page->CurSel(kPaperList);
      int next = -1;
      // Looks for a second continuous group-0 paper in the list. Item data holds each entry's
      // Index, which is how list rows map back to catalogue entries.
      for (int i = 0; i < page->ItemCount(kPaperList) && next < 0; ++i)
        for (const PaperEntry& e : Prefs(s).context().catalogue.Entries())
          if (i != now && !e.IsTerminator() && e.Group == 0 && e.Index == page->ItemData(kPaperList, i) && e.Length == 0)
            next = i;
      ASSERT_GE(next, 0);
      ASSERT_TRUE(page->Select(kPaperList, next));
      // Choosing the paper recommits the length from the edit's text, read in the unit now in
      // force, so the length does not change.
      EXPECT_EQ(page->Text(kLengthEdit), c.length_shown);
      // The main dialog opens again, on what the page shows now.
      ASSERT_TRUE(page->Click(kOpenMainDialog));
      ui::DialogCore& again = s.Frame()->Active();
      ASSERT_NE(&again, s.Frame());
      EXPECT_EQ(dynamic_cast<ui::DialogCore*>(dynamic_cast<MainDialog*>(again.controller())->sheet_view(0))
                    ->Text(kBasicLength),
                c.length_shown);
      ASSERT_TRUE(again.Click(ui::IDCANCEL));
      EXPECT_TRUE(s.Frame()->Click(ui::IDOK));
    });
    EXPECT_EQ(result_, 1u);
    // The result stores the length in tenths of a millimetre in either unit, so it is 800 both
    // times; Unit is 1 only in the inch case.
    EXPECT_EQ(out_.priv.LengthTenthMm, 800u);
    EXPECT_EQ(out_.pub.dmCopies, 7);
    EXPECT_EQ(out_.priv.Unit, c.to_inch ? 1 : 0);
  }
}

// A first run only reads the catalogue, to find a continuous paper and a fixed-type one in group
// 0. The formats are written between the runs so that the second sheet loads them.
TEST_F(ClassicPageTest, AUserFormatSelectsItsPaperLengthAndFeed) {
  // The catalogue decides which papers are continuous and which of type 11.
  HeadlessSheet probe;
  std::int16_t continuous = 0, fixed_type = 0;
  Run(probe, [&](HeadlessSheet& s) {
    const PrinterContext& c = Prefs(s).context();
    if (auto* e = FirstOfGroupZero(c, [](const PaperEntry& p) { return p.Length == 0 && !IsFixedTypePaper(p); }))
      continuous = e->PaperId;
    if (auto* e = FirstOfGroupZero(c, IsFixedTypePaper)) fixed_type = e->PaperId;
    s.Frame()->Click(ui::IDCANCEL);
  });
  ASSERT_NE(continuous, 0);
  ASSERT_NE(fixed_type, 0);
  UserFormat a{}, b{};
  std::strcpy(a.name, "Shelf");
  a.base_paper_id = continuous;
  a.length_hundredth_mm = 6000;
  a.feed_hundredth_mm = 400;
  std::strcpy(b.name, "Die-cut");
  b.base_paper_id = fixed_type;
  b.length_hundredth_mm = 6000;
  b.feed_hundredth_mm = 400;
  WriteFormats({a, b});

  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    Devmode& w = Prefs(s).context().working;
    // Item 0 is the "no format" entry and items 1 and 2 are the two formats.
    ASSERT_EQ(page->ItemCount(kFormatList), 3);
    ASSERT_TRUE(page->Select(kFormatList, 1));
    // SelectFormat sets dmPaperSize to UserFormatPaperId(n); the test expects these values for
    // formats 1 and 2.
    EXPECT_EQ(w.pub.dmPaperSize, 317);
    EXPECT_EQ(w.priv.UserFormatNo, 1);
    // 6000 hundredths of a millimetre is 60.0 mm and 400 is 4.0 mm, both above the minimums, so
    // neither is raised.
    EXPECT_EQ(page->Text(kLengthEdit), "60.0");
    EXPECT_EQ(page->Text(kFeedEdit), "4.0");
    EXPECT_TRUE(page->IsEnabled(kLengthEdit));
    ASSERT_TRUE(page->Select(kFormatList, 2));
    EXPECT_EQ(w.pub.dmPaperSize, 318);
    // The second format's base paper is of the fixed type, so ApplyTypeRule disables all four
    // length and feed controls.
    for (int id : {kLengthEdit, kLengthBar, kFeedEdit, kFeedBar}) EXPECT_FALSE(page->IsEnabled(id)) << id;
    // Another paper ends the format.
    ASSERT_TRUE(page->Select(kFormatList, 1));
    // FillPaperList adds papers in GroupEntries order, so row 0 is the group's first entry.
    ASSERT_TRUE(page->Select(kPaperList, 0));
    EXPECT_EQ(w.priv.UserFormatNo, 0);
    EXPECT_EQ(page->CurSel(kFormatList), 0);
    EXPECT_EQ(w.pub.dmPaperSize, GroupEntries(Prefs(s).context().catalogue.Entries(), 0)[0]->PaperId);
    // A length of its own does too.
    ASSERT_TRUE(page->Select(kFormatList, 1));
    // Typing a length other than the format's and leaving the field makes CommitLength leave the
    // format and give the label the catalogue paper's id.
    ASSERT_TRUE(page->Type(kLengthEdit, "61"));
    page->MoveFocus(kCollate);
    EXPECT_EQ(w.priv.UserFormatNo, 0);
    EXPECT_EQ(w.pub.dmPaperSize, continuous);
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// A fixed-length paper's feed is half its margins in tenths of a millimetre, rounded up, converted
// to dots with rounding. For example, margins of 30 tenths give 15; at 300 dpi that is
// (300*15+127)/254 = 18 dots.
TEST_F(ClassicPageTest, AFixedLengthPaperTakesItsFeedFromThePaperInEveryStep) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    PrinterContext& c = Prefs(s).context();
    Devmode& w = c.working;
    const PaperEntry* fixed = FirstOfGroupZero(c, [](const PaperEntry& p) { return p.Length != 0; });
    ASSERT_NE(fixed, nullptr);
    int at = -1;
    for (int i = 0; i < page->ItemCount(kPaperList); ++i)
      if (page->ItemData(kPaperList, i) == fixed->Index) at = i;
    ASSERT_GE(at, 0);
    ASSERT_TRUE(page->Select(kPaperList, at));
    const int margins = fixed->Length - fixed->ImageLength;
    const auto feed_dots = static_cast<std::uint16_t>((w.pub.dmYResolution * ((margins + 1) / 2) + 127) / 254);
    const std::string feed_text = Format(static_cast<DisplayValue>((margins + 1) / 2), DisplayUnit::kMillimetre, ".");
    EXPECT_EQ(w.priv.Feed, feed_dots);
    // The feed edit may be disabled, and then the typed-feed part is skipped.
    if (page->IsEnabled(kFeedEdit)) {
      EXPECT_EQ(page->Text(kFeedEdit), feed_text);
      ASSERT_TRUE(page->Type(kFeedEdit, "50"));  // the paper's feed wins over a typed one
      ASSERT_TRUE(page->FireTimer(kPendingEditTimer));
      EXPECT_EQ(page->Text(kFeedEdit), feed_text);
      EXPECT_EQ(w.priv.Feed, feed_dots);
      // In millimetres a display value equals tenths of a millimetre, so the length is the
      // record's own.
      EXPECT_EQ(w.priv.DisplayLength, static_cast<std::uint32_t>(fixed->Length));
    }
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// A known id is found wherever the base points. An unknown id falls back to the group's first
// entry, and a base at or past the table's end, or not positive, is treated as 0.
TEST_F(ClassicPageTest, IndexesFromTheDevmodeOutsideTheTableAreNotUsed) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    PrinterContext& c = Prefs(s).context();
    const auto group = GroupEntries(c.catalogue.Entries(), 0);
    ASSERT_GE(group.size(), 2u);
    struct Case {
      std::int32_t entry_id, table_base;
      const PaperEntry* expected;
    } cases[] = {
        {group[1]->Index, 0, group[1]},         {30000, 0, group[0]},
        {-5, 0, group[0]},                      {group[1]->Index, 0x7FFFFFFF, group[1]},
        {group[1]->Index, -40, group[1]},       {30000, 1 << 30, group[0]},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.entry_id) + "/" + std::to_string(k.table_base));
      EXPECT_EQ(EntryOfIndex(c.catalogue.Entries(), 0, k.entry_id, k.table_base), k.expected);
    }
    // Group 9 has no entries, so there is nothing to fall back to.
    EXPECT_EQ(EntryOfIndex(c.catalogue.Entries(), 9, 0, 0), nullptr) << "a group without papers";
    // The page itself, shown with such a DEVMODE, selects the group's first paper.
    ASSERT_NE(ChooseContinuousPaper(s), nullptr);
    const std::int16_t first = GroupEntries(c.catalogue.Entries(), 0)[0]->Index;
    // Puts out-of-table values into the working settings, then Refresh fills the list from them:
    // the first paper is selected and typing still works.
    c.working.priv.EntryId = 30000;
    c.working.priv.TableBase = 1 << 30;
    Page(s).Refresh();
    EXPECT_EQ(s.Page()->ItemData(kPaperList, s.Page()->CurSel(kPaperList)), first);
    ASSERT_TRUE(s.Page()->Type(kLengthEdit, "70"));
    ASSERT_TRUE(s.Page()->FireTimer(kPendingEditTimer));
    EXPECT_EQ(c.working.priv.DisplayLength, 700u);
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// Each command makes ReportChanged send CHANGED or UNCHANGED, and the host enables Apply to match.
// Going back to the starting orientation makes the working settings equal to the start again.
TEST_F(ClassicPageTest, TheSheetHearsWhetherAnythingDiffersFromWhatItStartedWith) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    const int other = page->Check(kPortrait) ? kLandscape : kPortrait;
    const int back = other == kLandscape ? kPortrait : kLandscape;
    ASSERT_TRUE(page->Click(other));
    EXPECT_TRUE(s.Frame()->IsEnabled(ui::sheet::kApplyId));
    ASSERT_TRUE(page->Click(back));
    EXPECT_FALSE(s.Frame()->IsEnabled(ui::sheet::kApplyId));
    s.Frame()->Click(ui::IDCANCEL);
  });
}

}  // namespace
}  // namespace klm::driver::prefs
