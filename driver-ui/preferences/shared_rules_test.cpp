// The rules the main dialog and the classic page both take from the settings
// core, driven through the real windows: what an incoming DEVMODE shows and
// what OK stores of it (length, feed, collation, start of printing), and the
// feed of a user format on a fixed-length paper.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/layout/display_units.h"
#include "driver-ui/preferences/classic_page_fixture.h"
#include "driver-ui/preferences/main_dialog.h"
#include "driver-ui/preferences/user_format_table.h"
#include "platform/locale.h"
#include "ui/dialog_core.h"

namespace klm::driver::prefs {
namespace {

// Controls of the Basic and Other sheets (sheets.h, whose names the classic
// page's controls share).
constexpr int kSheetLength = 1062, kSheetFeed = 1063, kSheetCollate = 1065;
constexpr int kSheetStartAfterSpool = 1091, kSheetStartAtOnce = 1094;
constexpr std::int16_t kContinuous12mm = 340;

enum class Window { kMain, kClassic };
const char* NameOf(Window w) { return w == Window::kMain ? "main dialog" : "classic page"; }

class SharedRulesTest : public ClassicPageTest {
 protected:
  // What an application gets from the driver without a prompt: the
  // printer's settings, ready to be changed and handed back.
  Devmode Effective() {
    Devmode d = Devmode::Zeroed();
    EXPECT_EQ(DocumentProperties(nullptr, printer_, u"LM-7100", &d, nullptr, DM_COPY), 1);
    return d;
  }
  // `in` through the main dialog (alone in its sheet) or the classic page
  // (among an application's pages); `user` plays, then OK.
  void RunOk(Window window, const Devmode& in, const std::function<void(HeadlessSheet&)>& user) {
    HeadlessSheet sheet;
    out_ = Devmode::Zeroed();
    ui::sheet::SheetOptions options;
    options.foreign_page = window == Window::kClassic;
    bool ran = false;
    RunSheet(sheet, [&](HeadlessSheet& s) {
      ran = true;
      user(s);
      s.Frame()->Active().Click(ui::IDOK);
    }, DM_PROMPT | DM_COPY, &in, &DocumentSheet, options);
    EXPECT_TRUE(ran);
  }
  static ui::DialogCore& BasicSheet(HeadlessSheet& s) {
    auto* main = dynamic_cast<MainDialog*>(s.Frame()->Active().controller());
    EXPECT_NE(main, nullptr);
    return *dynamic_cast<ui::DialogCore*>(main->sheet_view(0));
  }
  static ui::DialogCore& OtherSheet(HeadlessSheet& s) {
    auto* main = dynamic_cast<MainDialog*>(s.Frame()->Active().controller());
    return *dynamic_cast<ui::DialogCore*>(main->sheet_view(2));
  }
};

TEST_F(SharedRulesTest, AFeedAskedForInMillimetresIsStoredInDotsWhenLeftAlone) {
  // 127 mm asked for by an application is 1500 dots at 300 dpi; the sheet
  // shows it, and an untouched OK keeps it, not 127 dots.
  Devmode in = Effective();
  in.pub.dmPaperSize = kContinuous12mm;
  in.priv.Ext.ExtRequest = EXT_FEED_MM;
  in.priv.Ext.ExtFeed = 127;
  for (Window window : {Window::kMain, Window::kClassic}) {
    SCOPED_TRACE(NameOf(window));
    RunOk(window, in, [&](HeadlessSheet& s) {
      const Devmode& w = Prefs(s).context().working;
      ASSERT_EQ(w.priv.Feed, 1500);
      const std::string shown = window == Window::kMain ? BasicSheet(s).Text(kSheetFeed) : s.Page()->Text(kFeedEdit);
      EXPECT_EQ(shown, "127.0");
    });
    EXPECT_EQ(out_.priv.Feed, 1500);
    EXPECT_EQ(out_.priv.FeedInDots, 0);
    EXPECT_EQ(out_.priv.Ext.ExtFeed, 127);
  }
}

TEST_F(SharedRulesTest, ALengthTheFeedRaisedIsStoredAsShown) {
  // Two feed margins of 1000 dots (84.7 mm each) need a label longer than
  // the 152.8 mm the DEVMODE has: the Basic sheet shows the longer one, and
  // OK stores that, never a label shorter than its feeds.
  Devmode in = Effective();
  in.pub.dmPaperSize = kContinuous12mm;
  in.priv.Ext.ExtRequest = EXT_FEED_DOTS;
  in.priv.Ext.ExtFeed = 1000;
  std::string shown;
  RunOk(Window::kMain, in, [&](HeadlessSheet& s) { shown = BasicSheet(s).Text(kSheetLength); });
  const DisplayValue min = MinLengthForFeed(DotsToDisplay(1000, 300, DisplayUnit::kMillimetre), 300,
                                            DisplayUnit::kMillimetre);
  EXPECT_EQ(shown, Format(min, DisplayUnit::kMillimetre, "."));
  EXPECT_EQ(out_.priv.LengthTenthMm, min);
  EXPECT_EQ(out_.pub.dmPaperLength, static_cast<std::int16_t>(min));
  EXPECT_EQ(out_.priv.Feed, 1000);
  EXPECT_GT(out_.priv.Length, 2u * out_.priv.Feed);
}

TEST_F(SharedRulesTest, CollationIsOneSettingInBothWindows) {
  // Checking collation in either window sets the public field with the
  // private one; unchecking clears both.
  struct Case {
    Window window;
    bool collate;
  } cases[] = {{Window::kMain, true}, {Window::kClassic, true}, {Window::kMain, false}, {Window::kClassic, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.window)) + (c.collate ? " checks" : " clears"));
    Devmode in = Effective();
    in.priv.Collate = c.collate ? 0 : 1;
    in.pub.dmCollate = c.collate ? 0 : 1;
    RunOk(c.window, in, [&](HeadlessSheet& s) {
      ui::DialogCore& window = c.window == Window::kMain ? BasicSheet(s) : *s.Page();
      ASSERT_TRUE(window.Click(c.window == Window::kMain ? kSheetCollate : kCollate));
    });
    EXPECT_EQ(out_.priv.Collate, c.collate ? 1 : 0);
    EXPECT_EQ(out_.pub.dmCollate, c.collate ? 1 : 0);
  }
}

TEST_F(SharedRulesTest, JunkStartPrintingComesInAsTheDefault) {
  // A value neither radio button stands for would leave both unchecked, and
  // on a serial port the buttons are disabled: it is taken as 0.
  for (std::uint8_t junk : {std::uint8_t{2}, std::uint8_t{9}, std::uint8_t{255}}) {
    for (Window window : {Window::kMain, Window::kClassic}) {
      SCOPED_TRACE(std::string(NameOf(window)) + " " + std::to_string(junk));
      Devmode in = Effective();
      in.priv.StartPrinting = junk;
      RunOk(window, in, [&](HeadlessSheet& s) {
        EXPECT_EQ(Prefs(s).context().working.priv.StartPrinting, 0);
        if (window == Window::kMain) {
          EXPECT_EQ(OtherSheet(s).Check(kSheetStartAfterSpool), ui::BST_CHECKED);
          EXPECT_EQ(OtherSheet(s).Check(kSheetStartAtOnce), ui::BST_UNCHECKED);
        } else {
          EXPECT_EQ(s.Page()->Check(kStartAfterJob), 1);
          EXPECT_EQ(s.Page()->Check(kStartAfterFirstPage), 0);
        }
      });
      EXPECT_EQ(out_.priv.StartPrinting, 0);
    }
  }
}

TEST_F(SharedRulesTest, AFormatOnAFixedLengthPaperShowsThePapersFeedAsStored) {
  // A format on a die-cut paper takes the paper's length and feed; the feed
  // shown is the feed stored, in both units, never raised to the least feed
  // a continuous paper allows.
  for (const char* measure : {"0", "1"}) {
    SCOPED_TRACE(std::string("measure ") + measure);
    ASSERT_TRUE(platform::SetLocaleOverride("measure", measure));
    const DisplayUnit unit = measure[0] == '1' ? DisplayUnit::kInch : DisplayUnit::kMillimetre;
    const Devmode in = Effective();
    std::int16_t die_cut = 0;
    HeadlessSheet probe;
    const std::int32_t probed = Run(probe, [&](HeadlessSheet& s) {
      for (const PaperEntry& e : Prefs(s).context().catalogue.Entries())
        if (!e.IsTerminator() && e.Group == 0 && HasFixedLength(e) && die_cut == 0) die_cut = e.PaperId;
      s.Frame()->Click(ui::IDCANCEL);
    });
    ASSERT_NE(die_cut, 0) << probed;
    UserFormat f{};
    std::strcpy(f.name, "Die-cut");
    f.base_paper_id = die_cut;
    f.length_hundredth_mm = 6000;
    f.feed_hundredth_mm = 400;
    WriteFormats({f});

    for (Window window : {Window::kMain, Window::kClassic}) {
      SCOPED_TRACE(NameOf(window));
      std::uint16_t feed = 0;
      RunOk(window, in, [&](HeadlessSheet& s) {
        const PrinterContext& c = Prefs(s).context();
        const Devmode& w = c.working;
        std::string shown;
        if (window == Window::kMain) {
          ui::DialogCore& basic = BasicSheet(s);
          ASSERT_TRUE(basic.Select(1023, basic.ItemCount(1023) - 1));
          shown = basic.Text(kSheetFeed);
        } else {
          ASSERT_TRUE(s.Page()->Select(kFormatList, 1));
          shown = s.Page()->Text(kFeedEdit);
        }
        ASSERT_EQ(w.priv.UserFormatNo, 1);
        const PaperEntry* paper = EntryOfId(c.catalogue.Entries(), 0, die_cut);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(w.priv.Feed, FixedLengthFeedDots(*paper, w.pub.dmYResolution));
        EXPECT_EQ(shown, DotsToDisplayText(w.priv.Feed, w.pub.dmYResolution, unit, "."));
        feed = w.priv.Feed;
      });
      EXPECT_EQ(out_.pub.dmPaperSize, 317);
      EXPECT_EQ(out_.priv.Feed, feed);
    }
  }
}

}  // namespace
}  // namespace klm::driver::prefs
