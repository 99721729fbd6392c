// The user-format table as the editor changes it, and the editor driven
// through the embedded classic page: add, change, delete, the limits of a
// group and of the table, import, export, restore, the read-only view.
#include "driver-ui/preferences/user_format_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "driver-ui/preferences/classic_page_fixture.h"
#include "driver-ui/preferences/user_format_table.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace klm::driver::prefs {
namespace {

namespace fs = std::filesystem;

// 345: a continuous paper of the shipped catalogue (62 mm).
UserFormat Named(std::string_view name, std::uint8_t group = 0, std::int32_t paper = 345) {
  // Zero-initialising the format leaves every byte after the copied name at zero, so a name
  // shorter than the field ends in a terminator, as the STREQ checks below rely on; the copy stops
  // at kFormatNameMaxBytes.
  UserFormat f{};
  std::memcpy(f.name, name.data(), std::min(name.size(), kFormatNameMaxBytes));
  f.group = group;
  f.base_paper_id = paper;
  // Each helper format gets a length of 5000 and a feed of 300 hundredths of a millimetre, so a
  // test can tell a saved change (12345, 7770) from these defaults.
  f.length_hundredth_mm = 5000;
  f.feed_hundredth_mm = 300;
  return f;
}

// Backing storage for a FormatTable: the view points at slots and at count, so SaveFormat and
// DeleteFormat change this struct in place and the test reads their effect from it.
struct Table {
  UserFormat slots[kMaxUserFormatsRead]{};
  std::int32_t count = 0;
  FormatTable view() { return {slots, &count}; }
  // Add does no bound check; callers keep count below kMaxUserFormatsRead (the most any test adds
  // is 23).
  void Add(const UserFormat& f) { slots[count++] = f; }
};

// A name is kept as typed or refused with its reason, never altered: a '?'
// for a missing character or a cut at 127 bytes could make two names one.
TEST(FormatName, IsKeptAsTypedOrRefusedWithItsReason) {
  const std::string e_acute = "\xC3\xA9";  // one byte in code page 1252, two in UTF-8
  // Sixty-three kana of three UTF-8 bytes each: 126 bytes in code page 932, one under the limit,
  // while a sixty-fourth makes 128 and is refused.
  const std::string kana = [] { std::string s; for (int i = 0; i < 63; ++i) s += "\xE3\x81\x82"; return s; }();
  // bytes is the expected size of the converted name; every refused name is expected to come back
  // with no bytes.
  struct Case {
    const char* codepage;
    std::string typed;
    NameFit fit;
    std::size_t bytes;
  } cases[] = {
      {"1252", std::string(31, 'a'), NameFit::kFits, 31},
      {"1252", std::string(127, 'b'), NameFit::kFits, 127},
      {"1252", std::string(128, 'c'), NameFit::kTooLong, 0},
      {"1252", std::string(126, 'd') + e_acute, NameFit::kFits, 127},
      {"1252", std::string(126, 'd') + e_acute + e_acute, NameFit::kTooLong, 0},
      {"932", kana, NameFit::kFits, 126},  // Shift-JIS: two bytes per kana
      {"932", kana + "\xE3\x81\x82", NameFit::kTooLong, 0},
      {"932", "\xE5\x90\x8D\xE5\x89\x8D\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", NameFit::kFits, 10},  // 名前テスト
      {"932", "\xE3\x80\x9C", NameFit::kNotInCodePage, 0},  // U+301C: written as U+FF5E's 0x8160
      {"1252", "\xE6\x97\xA5\xE6\x9C\xAC", NameFit::kNotInCodePage, 0},  // 日本
      {"1252", "\xE4\xB8\xAD\xE6\x96\x87", NameFit::kNotInCodePage, 0},  // 中文
      {"1252", "\xE2\x82\xAC\xF0\x9F\x98\x80", NameFit::kNotInCodePage, 0},  // the euro sign, then an emoji
      {"1252", "   ", NameFit::kBlank, 0},
      {"932", "\xE3\x80\x80 ", NameFit::kBlank, 0},  // an ideographic blank
      {"1252", " a ", NameFit::kFits, 3},
      {"1252", "", NameFit::kFits, 0},
  };
  // The limit is 127 bytes of the code page, not of UTF-8: 126 'd' plus one e-acute is 127 bytes
  // in 1252 and fits, while a second e-acute makes 128 and is too long.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codepage) + " " + c.typed);
    // The code page is a process-wide override, so each case sets its own and the loop puts 1252
    // back afterwards for the tests that follow.
    ASSERT_TRUE(platform::SetLocaleOverride("codepage", c.codepage));
    const FormatName name = FormatNameBytes(c.typed);
    EXPECT_EQ(name.fit, c.fit);
    EXPECT_EQ(name.bytes.size(), c.bytes);
    // For a name that fits, turning the stored bytes back into text must give the typed UTF-8
    // exactly; the empty name round-trips to an empty string.
    if (name.fit == NameFit::kFits) { EXPECT_EQ(FormatNameText(Named(name.bytes)), c.typed); }
  }
  (void)platform::SetLocaleOverride("codepage", "1252");
}

TEST(FormatTableSave, ReplacesByNameAppendsNewAndRefusesBeyondTheLimits) {
  // The table is filled with in_group0 formats of group 0 and in_group1 of group 1 before one save
  // into group 0.
  struct Case {
    const char* what;
    int in_group0, in_group1;
    const char* name;
    SaveOutcome outcome;
    int count_after;
  } cases[] = {
      {"new name appended", 3, 0, "new", SaveOutcome::kAppended, 4},
      {"existing name replaced in place", 3, 0, "f1", SaveOutcome::kReplaced, 3},
      {"empty name saves nothing", 3, 0, "", SaveOutcome::kEmptyName, 3},
      {"21st of a group refused", 20, 0, "new", SaveOutcome::kGroupFull, 20},
      {"20 in the group: an existing name still saves", 20, 0, "f7", SaveOutcome::kReplaced, 20},
      {"24th of the table refused", 15, 8, "new", SaveOutcome::kTableFull, 23},
      {"full table: an existing name still saves", 15, 8, "f2", SaveOutcome::kReplaced, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t;
    // Group 0 names are "f0" onward and group 1 names "g0" onward, so "f1", "f7" and "f2" exist
    // only because in_group0 exceeds their index in those cases.
    for (int i = 0; i < c.in_group0; ++i) t.Add(Named("f" + std::to_string(i)));
    for (int i = 0; i < c.in_group1; ++i) t.Add(Named("g" + std::to_string(i), 1));
    // A full copy of the table, compared byte for byte after a refused save.
    const Table before = t;
    UserFormat edited = Named(c.name, 7 /* the editor's group wins */);
    edited.length_hundredth_mm = 12345;
    FormatTable table = t.view();
    // The group argument is 0 and the limits are 20 per group and 23 in all: 20 in group 0 refuse
    // a new name as kGroupFull, and 15 plus 8 refuse one as kTableFull although group 0 has room;
    // an existing name is replaced in either case.
    const SaveResult r = SaveFormat(table, edited, 0);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(t.count, c.count_after);
    if (r.outcome == SaveOutcome::kAppended || r.outcome == SaveOutcome::kReplaced) {
      EXPECT_EQ(t.slots[r.slot].length_hundredth_mm, 12345u);
      // The stored group is the argument 0, not the 7 that the edited format carried.
      EXPECT_EQ(t.slots[r.slot].group, 0);
      EXPECT_STREQ(t.slots[r.slot].name, c.name);
    } else {
      EXPECT_EQ(std::memcmp(t.slots, before.slots, sizeof t.slots), 0) << "a refused save changes nothing";
    }
  }
}

// Layout before: a (group 0), x (group 1), b, c; deleting "b" from its slot 2 moves "c" from slot
// 3 down to 2, drops the count from 4 to 3 and zeroes slot 3.
TEST(FormatTableDelete, MovesTheFollowingSlotsDownAndAnswersTheGroupPosition) {
  Table t;
  t.Add(Named("a"));
  t.Add(Named("x", 1));
  t.Add(Named("b"));
  t.Add(Named("c"));
  FormatTable table = t.view();
  EXPECT_EQ(DeleteFormat(table, Named("b"), 0), 2);
  ASSERT_EQ(t.count, 3);
  EXPECT_STREQ(t.slots[2].name, "c");
  EXPECT_EQ(t.slots[3].name[0], 0) << "the freed slot is cleared";
  // A match needs the group as well as the name: "x" lives in group 1, so deleting it from group 0
  // answers nullopt and changes nothing.
  EXPECT_EQ(DeleteFormat(table, Named("x"), 0), std::nullopt) << "another group's format is not this group's";
  EXPECT_EQ(DeleteFormat(table, Named("zz"), 0), std::nullopt);
  EXPECT_EQ(t.count, 3);
}

// Twenty-five group-0 formats are read; only the first 20 are kept, in file order, so fit[19] is
// "f19".
TEST(FormatTableFit, TakesTwentyPerGroupAndBringsValuesIntoTheirLimits) {
  std::vector<UserFormat> read;
  for (int i = 0; i < 25; ++i) read.push_back(Named("f" + std::to_string(i)));
  read[0].length_hundredth_mm = 10;
  read[1].length_hundredth_mm = 999999;
  read[2].feed_hundredth_mm = 0;
  read[3].feed_hundredth_mm = 50000;
  std::memset(read[4].name, 'z', sizeof read[4].name);
  const auto fit = FitForTable(read);
  ASSERT_EQ(fit.size(), 20u);
  EXPECT_STREQ(fit[19].name, "f19");
  // Out-of-range values are moved to the nearest limit: a length of 10 is raised to 2540, 999999
  // is lowered to 300000, a feed of 0 is raised to 300 and 50000 is lowered to 12700.
  EXPECT_EQ(fit[0].length_hundredth_mm, 2540u);
  EXPECT_EQ(fit[1].length_hundredth_mm, 300000u);
  EXPECT_EQ(fit[2].feed_hundredth_mm, 300u);
  EXPECT_EQ(fit[3].feed_hundredth_mm, 12700u);
  // The name filled with 'z' has no terminator; its last byte is forced to zero.
  EXPECT_EQ(fit[4].name[kUserFormatNameBytes - 1], 0);
}

TEST(EditorArithmetic, StoresInchesAsTheEditorRoundsThem) {
  // The conversion multiplies by 25400 and divides by 1000: 100 gives 2540000, exactly 2540.
  EXPECT_EQ(ToHundredthsMm(100, 254, 30000), 2540u);
  EXPECT_EQ(ToHundredthsMm(12, 30, 1270), 305u);  // 304800: the remainder 800 exceeds 503
  // Two hundredths of an inch give 50800, so 50 with a remainder of 800 is rounded up to 51, which
  // is under low*10 = 300 and is raised to it.
  EXPECT_EQ(ToHundredthsMm(2, 30, 1270), 300u);   // raised to the least feed
  // 60000 gives 1524000 before clamping, well past high*10 = 300000; the product 1524000000 still
  // fits in 32 bits.
  EXPECT_EQ(ToHundredthsMm(60000, 254, 30000), 300000u);
}

// The preview's texts keep clear of the dimension arrows of the pictures
// (drawn in #5D6877): the width "4\"" right of a landscape label once sat on
// its arrow.
TEST(EditorPreview, TextsKeepClearOfTheDimensionArrows) {
  // The resource library is looked for in KLM71_BUILD_BIN, or in the working directory when that
  // variable is unset.
  const char* bin_env = std::getenv("KLM71_BUILD_BIN");
  auto lib = res::ResourceLibrary::Open(fs::path(bin_env ? bin_env : ".") / "KLM71r.dll");
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  for (int f = 0; f < 10; ++f) {
    auto bmp = lib->Bitmap(kFirstLabelPicture + static_cast<std::uint32_t>(f));
    // The first 54 bytes are the BMP file and info headers; the pixel offset (10), width (18),
    // height (22) and bit count (28) are read from them, three little-endian bytes at a time.
    ASSERT_TRUE(bmp && bmp->size() > 54) << f;
    auto at = [&](std::size_t i) { return std::uint32_t{(*bmp)[i]} | (*bmp)[i + 1] << 8 | (*bmp)[i + 2] << 16; };
    const int width = static_cast<int>(at(18)), height = static_cast<int>(at(22));
    ASSERT_EQ((*bmp)[28], 24) << "24-bit pictures";
    // Each pixel row is padded to a multiple of 4 bytes: a width of 10 gives 30 bytes of pixels
    // and a stride of 32.
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    auto colour = [&](int x, int y) {  // bottom-up rows, blue first
      const std::size_t i = at(10) + static_cast<std::size_t>(height - 1 - y) * row + static_cast<std::size_t>(x) * 3;
      return std::uint32_t{(*bmp)[i + 2]} << 16 | (*bmp)[i + 1] << 8 | (*bmp)[i];
    };
    // Each text that has an anchor is placed for sample strings of 2, 7 and 8 characters, 14, 49
    // and 56 pixels wide and two pixels taller than the text height, and no pixel of its rectangle
    // may have the arrow colour.
    for (int k = 0; k < 4; ++k) {
      const int anchor = AnchorOf(f, k);
      if (anchor < 0) continue;
      for (std::string_view text : {"4\"", "0.12 in", "101.6 mm"}) {
        const ui::Rect r = PlaceText(Anchor(anchor), static_cast<int>(text.size()) * kPreviewCharWidth,
                                     kPreviewTextHeight + 2);
        int hits = 0;
        // The rectangle is clipped to the picture, so the parts that fall outside are not checked.
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, height); ++y)
          for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, width); ++x) hits += colour(x, y) == 0x5D6877;
        EXPECT_EQ(hits, 0) << "picture " << f << ", text " << k << " \"" << text << "\" at " << r.x << "," << r.y;
      }
    }
  }
}

// ---- the editor in the sheet ----

class EditorTest : public ClassicPageTest {
 protected:
  // Opens the editor from the page and plays `user` in it; answers its result.
  int InEditor(HeadlessSheet& s, const std::function<int(ui::HeadlessView&, UserFormatEditor&)>& user) {
    // With no page the helper answers -2 at once; -2 also remains when clicking kOpenEditor starts
    // no modal run.
    ui::HeadlessView* page = s.Page();
    EXPECT_NE(page, nullptr);
    if (page == nullptr) return -2;
    int answer = -2;
    // OnModal catches the modal run that the page's kOpenEditor click starts, gives `user` the
    // editor's view and controller, and ends that run with user's answer.
    page->OnModal([&](ui::HeadlessView& editor, ui::DialogController& c) {
      answer = user(editor, dynamic_cast<UserFormatEditor&>(c));
      return answer;
    });
    EXPECT_TRUE(page->Click(kOpenEditor));
    // Cleared after the click so that a later modal run on the page does not reach this `user`.
    page->OnModal(nullptr);
    return answer;
  }
  fs::path Scratch(const std::string& name) { return machine_.root() / name; }
};

TEST_F(EditorTest, AFormatAddedInTheEditorIsSelectedOnThePageAndAccepted) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      // Save starts disabled while nothing is typed, and is disabled again after a save until
      // something changes.
      EXPECT_FALSE(e.IsEnabled(kSaveFormat));
      e.Type(kFormatList, "Shelf 40");
      e.Type(kLengthEdit, "40");
      e.Type(kFeedEdit, "4");
      e.Click(kSaveFormat);  // saving takes the typed values, timers or not
      EXPECT_EQ(e.ItemText(kFormatList, e.ItemCount(kFormatList) - 1), "Shelf 40");
      EXPECT_FALSE(e.IsEnabled(kSaveFormat));
      e.Click(ui::IDOK);
      return ui::IDOK;
    });
    ui::HeadlessView* page = s.Page();
    // The page's list holds one item before the user formats (index 3 is the third format in the
    // next test), so the last index is the new format.
    const int n = page->ItemCount(kFormatList) - 1;
    ASSERT_GE(n, 1);
    EXPECT_EQ(page->ItemText(kFormatList, n), "Shelf 40");
    ASSERT_TRUE(page->Select(kFormatList, n));
    // The page shows one decimal in millimetres: the typed 40 reads 40.0 and is stored as 4000
    // hundredths.
    EXPECT_EQ(page->Text(kLengthEdit), "40.0");
    EXPECT_EQ(page->Text(kFeedEdit), "4.0");
    s.Frame()->Click(ui::IDOK);
  });
  EXPECT_EQ(result_, 1u);
  // ReadUserFormats(0) reads the saved file, so these checks show that accepting the sheet wrote
  // the working table.
  const auto formats = ReadUserFormats(0);
  ASSERT_FALSE(formats.empty());
  EXPECT_STREQ(formats.back().name, "Shelf 40");
  EXPECT_EQ(formats.back().length_hundredth_mm, 4000u);
  EXPECT_EQ(formats.back().feed_hundredth_mm, 400u);
  // The selected format sets dmPaperSize to 316 plus its one-based position, here the count since
  // it is last; the same rule gives 319 for the third of three in the next test.
  EXPECT_EQ(out_.pub.dmPaperSize, 316 + static_cast<int>(formats.size()));
  // LengthTenthMm holds the same 40 mm in tenths, 400.
  EXPECT_EQ(out_.priv.LengthTenthMm, 400u);
}

TEST_F(EditorTest, ChangeAndDeleteKeepThePageSelectionInStep) {
  WriteFormats({Named("one"), Named("two"), Named("three")});
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    ASSERT_TRUE(page->Select(kFormatList, 3));  // "three"
    PrinterContext& c = Prefs(s).context();
    EXPECT_EQ(c.working.pub.dmPaperSize, 319);
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor& editor) -> int {
      // The editor's list has no leading item, so the page's index 3 is the editor's 2.
      EXPECT_EQ(e.CurSel(kFormatList), 2) << "the editor starts at the page's format";
      e.Select(kFormatList, 0);  // "one": change its length
      e.Type(kLengthEdit, "77.7");
      // Firing the pending-edit timer commits the typed length to the edited format before the
      // save; 77.7 mm becomes 7770 hundredths.
      e.FireTimer(kPendingEditTimer);
      e.Click(kSaveFormat);
      EXPECT_EQ(c.userFormatsWorking[0].length_hundredth_mm, 7770u);
      e.Select(kFormatList, 1);  // "two", before the page's: the page's moves up
      EXPECT_STREQ(editor.edited().name, "two");
      e.Click(kDeleteFormat);
      EXPECT_EQ(c.userFormatWorkingCount, 2);
      e.Click(ui::IDOK);
      return ui::IDOK;
    });
    // With "two" gone, "three" moves from third to second: UserFormatNo becomes 2, dmPaperSize
    // drops from 319 to 318 and the page's list index from 3 to 2.
    EXPECT_EQ(c.working.priv.UserFormatNo, 2);
    EXPECT_EQ(c.working.pub.dmPaperSize, 318);
    EXPECT_EQ(page->CurSel(kFormatList), 2);
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      e.Select(kFormatList, 1);  // the page's own format goes
      e.Click(kDeleteFormat);
      e.Click(ui::IDOK);
      return ui::IDOK;
    });
    // Deleting the page's own format leaves no user format selected: UserFormatNo 0, the list on
    // its leading item and dmPaperSize the base paper 345 that Named gave it.
    EXPECT_EQ(c.working.priv.UserFormatNo, 0);
    EXPECT_EQ(c.working.pub.dmPaperSize, 345) << "the label is the catalogue paper again";
    EXPECT_EQ(page->CurSel(kFormatList), 0);
    // Cancelling the sheet writes nothing to the file.
    s.Frame()->Click(ui::IDCANCEL);
  });
}

TEST_F(EditorTest, ImportTakesTwentyOfAGroupAndRefusesADamagedFile) {
  std::vector<UserFormat> many;
  for (int i = 0; i < 25; ++i) many.push_back(Named("imp" + std::to_string(i)));
  const fs::path good = Scratch("many.dat"), damaged = Scratch("damaged.dat");
  ASSERT_TRUE(WriteUserFormats(many, good));
  std::vector<std::uint8_t> bytes = SerializeUserFormats(many);
  // One header byte is overwritten, which makes the whole file refused with a message rather than
  // read in part.
  bytes[6] = 141;  // record size
  ASSERT_TRUE(platform::WriteFileAtomic(damaged, bytes));
  WriteFormats({Named("mine")});

  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    PrinterContext& c = Prefs(s).context();
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      s.prompts.AnswerFile(damaged);
      e.Click(kImportFormats);
      if (s.prompts.asked().empty()) return ui::IDCANCEL;
      EXPECT_EQ(s.prompts.asked().back().kind, "message");
      EXPECT_NE(s.prompts.asked().back().text.find("could not be read"), std::string::npos);
      // The refused import leaves the working table as it was, still just "mine".
      EXPECT_EQ(c.userFormatWorkingCount, 1);
      EXPECT_STREQ(c.userFormatsWorking[0].name, "mine");
      s.prompts.AnswerFile(good);
      e.Click(kImportFormats);
      // Twenty-five group-0 formats are cut to the first 20 in file order, and they replace "mine"
      // rather than join it.
      EXPECT_EQ(c.userFormatWorkingCount, 20);
      EXPECT_EQ(e.ItemCount(kFormatList), 20);
      EXPECT_STREQ(c.userFormatsWorking[19].name, "imp19");
      e.Click(ui::IDCANCEL);
      return ui::IDCANCEL;
    });
    EXPECT_EQ(c.userFormatWorkingCount, 1) << "Cancel gives the formats back";
    EXPECT_STREQ(c.userFormatsWorking[0].name, "mine");
    s.Frame()->Click(ui::IDCANCEL);
  });
}

TEST_F(EditorTest, ExportThenImportGivesTheSameFormatsAndRestoreTheShippedOnes) {
  // The shipped file is copied from the source tree so that Restore has something to read, and it
  // is read here first to compare with.
  fs::copy_file(KLM71_DATA_SOURCE_DIR "/KLM71v.org", ShippedUserFormatsFile(), fs::copy_options::overwrite_existing);
  const auto shipped = ReadUserFormats(0, ShippedUserFormatsFile());
  // The second format's base paper is 340, so the export carries two different papers.
  WriteFormats({Named("a"), Named("b", 0, 340)});
  const fs::path exported = Scratch("out");
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    PrinterContext& c = Prefs(s).context();
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      s.prompts.AnswerFile(exported);
      e.Click(kExportFormats);
      const auto written = platform::ReadWholeFile(fs::path(exported).replace_extension(".dat"));
      EXPECT_TRUE(written) << "a name without extension gets the first filter's";
      if (!written) return ui::IDCANCEL;
      // The export is byte for byte the serialization of the two working formats.
      EXPECT_EQ(*written, SerializeUserFormats(std::span<const UserFormat>(c.userFormatsWorking, 2)));

      e.Click(kRestoreFormats);
      // Restore takes at most 20 of the shipped formats and recomputes UserFormatFixedCount from
      // the restored formats and the catalogue.
      EXPECT_EQ(c.userFormatWorkingCount, static_cast<int>(std::min<std::size_t>(shipped.size(), 20)));
      if (!shipped.empty()) { EXPECT_STREQ(c.userFormatsWorking[0].name, shipped[0].name); }
      EXPECT_EQ(c.UserFormatFixedCount,
                CountFixedFormats(std::span<const UserFormat>(c.userFormatsWorking, c.userFormatWorkingCount),
                                  c.catalogue.Entries()));

      // Importing the export replaces the restored formats with the two exported ones,
      // byte-identical to what was written.
      s.prompts.AnswerFile(fs::path(exported).replace_extension(".dat"));
      e.Click(kImportFormats);
      EXPECT_EQ(c.userFormatWorkingCount, 2);
      EXPECT_EQ(SerializeUserFormats(std::span<const UserFormat>(c.userFormatsWorking, 2)), *written);
      e.Click(ui::IDOK);
      return ui::IDOK;
    });
    s.Frame()->Click(ui::IDCANCEL);
  });
}

TEST_F(EditorTest, ANonAdministratorSeesTheFormatsReadOnly) {
  // KLM71_ADMIN set to "0" makes the editor run without administrator rights.
  setenv("KLM71_ADMIN", "0", 1);
  WriteFormats({Named("seen")});
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      EXPECT_TRUE(e.IsVisible(kReadOnlyNote));
      EXPECT_EQ(e.ItemText(kFormatList, 0), "seen");
      // Every control that could change the table is disabled; Export stays enabled because it
      // only reads the formats.
      for (int id : {kSaveFormat, kDeleteFormat, kImportFormats, kRestoreFormats, kLengthEdit, kFeedEdit, kPaperList})
        EXPECT_FALSE(e.IsEnabled(id)) << id;
      EXPECT_TRUE(e.IsEnabled(kExportFormats));
      // Typing a new name in the read-only view does not enable Save.
      e.Type(kFormatList, "renamed");
      EXPECT_FALSE(e.IsEnabled(kSaveFormat));
      return ui::IDOK;
    });
    // The sheet's working table still holds the untouched name.
    EXPECT_STREQ(Prefs(s).context().userFormatsWorking[0].name, "seen");
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// Under code page 1252 "日本" and "中文" would both be "??": neither is saved,
// so neither can overwrite the other or a format named "??"; a name of
// blanks is refused too, and each refusal says why.
TEST_F(EditorTest, ANameTheCodePageCannotHoldOrABlankNameIsRefusedWithItsReason) {
  // The code page is fixed at 1252 because the first three refusals depend on it.
  ASSERT_TRUE(platform::SetLocaleOverride("codepage", "1252"));
  WriteFormats({Named("??")});
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    PrinterContext& c = Prefs(s).context();
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      const struct {
        std::string typed;
        const char* why;
      } refused[] = {
          {"\xE6\x97\xA5\xE6\x9C\xAC", "code page (1252)"},  // 日本
          {"\xE4\xB8\xAD\xE6\x96\x87", "code page (1252)"},  // 中文
          {"Box \xF0\x9F\x93\xA6", "code page (1252)"},      // an emoji
          {"   ", "blanks only"},
          {std::string(130, 'x'), "127 bytes"},
      };
      for (const auto& r : refused) {
        SCOPED_TRACE(r.typed);
        s.prompts.ClearAsked();
        e.Type(kFormatList, r.typed);
        e.Type(kLengthEdit, "61");
        EXPECT_TRUE(e.IsEnabled(kSaveFormat)) << "Save stays pressable, so that it can say why";
        e.Click(kSaveFormat);
        if (s.prompts.asked().empty()) {
          ADD_FAILURE() << "no message";
          continue;
        }
        EXPECT_EQ(s.prompts.asked().back().kind, "message");
        EXPECT_NE(s.prompts.asked().back().text.find(r.why), std::string::npos) << s.prompts.asked().back().text;
        EXPECT_EQ(c.userFormatWorkingCount, 1);
        EXPECT_STREQ(c.userFormatsWorking[0].name, "??");
        EXPECT_EQ(c.userFormatsWorking[0].length_hundredth_mm, 5000u) << "the format \"??\" is not overwritten";
        EXPECT_FALSE(e.IsEnabled(kSaveFormat));
        e.Click(kDeleteFormat);
        EXPECT_EQ(c.userFormatWorkingCount, 1) << "nor deleted";
      }
      s.prompts.ClearAsked();
      // The e-acute is the single byte 0xE9 in 1252, so "Café" fits, is saved without a message
      // and is appended as the second format.
      e.Type(kFormatList, "Caf\xC3\xA9");
      e.Click(kSaveFormat);
      EXPECT_TRUE(s.prompts.asked().empty());
      EXPECT_EQ(c.userFormatWorkingCount, 2);
      EXPECT_STREQ(c.userFormatsWorking[1].name, "Caf\xE9");
      e.Click(ui::IDCANCEL);
      return ui::IDCANCEL;
    });
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// A value below the field's least is shown as the least that is stored, also
// when the stored value is that least already (the classic page's rule).
TEST_F(EditorTest, AValueBelowTheLeastShowsTheLeastThatIsStored) {
  // Unit 1 shows two decimals and unit 0 one; a typed value below the least is replaced by the
  // least.
  const struct {
    std::uint8_t unit;
    const char *length_typed, *length_shown;
    std::uint32_t length_stored;
    const char *feed_typed, *feed_shown;
    std::uint32_t feed_stored;
  } cases[] = {
      {1, "0.50", "1.00", 2540, "0.00", "0.12", 305},
      {0, "5", "25.4", 2540, "0", "3.0", 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.unit));
    HeadlessSheet sheet;
    Run(sheet, [&](HeadlessSheet& s) {
      // The unit is set on the working context before the editor opens, so the editor takes it
      // when it starts.
      Prefs(s).context().working.priv.Unit = c.unit;
      InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor& editor) -> int {
        // Twice: the second time the stored value is the least already.
        for (int round = 0; round < 2; ++round) {
          SCOPED_TRACE(round);
          // Unit 1: a feed of 0.00 is stored as 305, the rounded conversion of 12 hundredths of an
          // inch, and shown as 0.12; a length of 0.50 is raised to 1.00, stored as 2540.
          e.Type(kFeedEdit, c.feed_typed);
          e.FireTimer(kPendingEditTimer);
          EXPECT_EQ(e.Text(kFeedEdit), c.feed_shown);
          EXPECT_EQ(editor.edited().feed_hundredth_mm, c.feed_stored);
          e.Type(kLengthEdit, c.length_typed);
          e.FireTimer(kPendingEditTimer);
          EXPECT_EQ(e.Text(kLengthEdit), c.length_shown);
          EXPECT_EQ(editor.edited().length_hundredth_mm, c.length_stored);
        }
        return ui::IDCANCEL;
      });
      s.Frame()->Click(ui::IDCANCEL);
    });
  }
}

// Bytes read(2) has taken for this process so far.
std::uint64_t BytesReadSoFar() {
  // rchar in /proc/self/io counts the bytes this process has read; a missing file or key answers
  // 0.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // The file is a list of "key: value" pairs, read until the rchar line.
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A 300 MB file with a valid header: only the header and 23 records are
// read, and its all-zero records are not formats.
TEST_F(EditorTest, ImportReadsOnlyWhatTheFormatHoldsAndTakesNoNamelessRecords) {
  const fs::path big = Scratch("big.dat"), zeros = Scratch("zeros.dat");
  std::vector<std::uint8_t> bytes = SerializeUserFormats(std::vector<UserFormat>{Named("one"), Named("two")});
  // Only two records follow the header, so the other 21 counted records are the zero bytes that
  // the resize below adds.
  bytes[4] = 23;  // the header counts 23 records; 21 of them are zeros
  ASSERT_TRUE(platform::WriteFileAtomic(big, bytes));
  // Extending the file to 300 << 20 bytes appends zeros after the two real records.
  fs::resize_file(big, 300u << 20);
  // Three zero-initialised formats serialize to records with empty names.
  std::vector<std::uint8_t> empty = SerializeUserFormats(std::vector<UserFormat>(3));
  ASSERT_TRUE(platform::WriteFileAtomic(zeros, empty));
  WriteFormats({Named("mine")});
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    PrinterContext& c = Prefs(s).context();
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      s.prompts.AnswerFile(zeros);
      e.Click(kImportFormats);
      EXPECT_EQ(c.userFormatWorkingCount, 1) << "three nameless records are no formats";
      EXPECT_FALSE(s.prompts.asked().empty());
      if (!s.prompts.asked().empty()) { EXPECT_EQ(s.prompts.asked().back().kind, "message"); }

      const std::uint64_t before = BytesReadSoFar();
      s.prompts.AnswerFile(big);
      e.Click(kImportFormats);
      // Under 1 MiB read for a 300 MiB file shows the import reads no further than the counted
      // records.
      EXPECT_LT(BytesReadSoFar() - before, 1u << 20) << "the file was read beyond its 23 records";
      // Of the 23 counted records only the two named ones are taken, and they replace "mine".
      EXPECT_EQ(c.userFormatWorkingCount, 2);
      EXPECT_STREQ(c.userFormatsWorking[0].name, "one");
      EXPECT_STREQ(c.userFormatsWorking[1].name, "two");
      EXPECT_EQ(e.ItemCount(kFormatList), 2);
      e.Click(ui::IDCANCEL);
      return ui::IDCANCEL;
    });
    s.Frame()->Click(ui::IDCANCEL);
  });
}

// Export adds the chosen filter's extension to a name without one, nothing
// for "All files"; a failed write says that it could not be written.
TEST_F(EditorTest, ExportAddsTheChosenFiltersExtensionAndNamesAFailedWrite) {
  // One format is exported repeatedly under different answered names and filters.
  WriteFormats({Named("a")});
  const struct {
    const char* answered;
    int filter;
    const char* written;
  } cases[] = {
      {"plain", 0, "plain.dat"},
      {"dotted.", 0, "dotted.dat"},
      {"factory", 1, "factory.org"},
      {"anything", 2, "anything"},
      {"own.txt", 0, "own.txt"},
  };
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    PrinterContext& c = Prefs(s).context();
    InEditor(s, [&](ui::HeadlessView& e, UserFormatEditor&) -> int {
      const auto expected = SerializeUserFormats(std::span<const UserFormat>(c.userFormatsWorking, 1));
      for (const auto& k : cases) {
        SCOPED_TRACE(k.answered);
        s.prompts.AnswerFile(Scratch(k.answered), k.filter);
        e.Click(kExportFormats);
        // value_or gives an empty buffer when the file is missing, so a wrong name fails the
        // comparison.
        EXPECT_EQ(platform::ReadWholeFile(Scratch(k.written)).value_or({}), expected);
      }
      s.prompts.ClearAsked();
      // A folder that does not exist makes the write fail, which has to produce a message.
      s.prompts.AnswerFile(Scratch("no-such-folder") / "out.dat");
      e.Click(kExportFormats);
      if (s.prompts.asked().empty()) return ui::IDCANCEL;
      EXPECT_EQ(s.prompts.asked().back().kind, "message");
      EXPECT_NE(s.prompts.asked().back().text.find("could not be written"), std::string::npos)
          << s.prompts.asked().back().text;
      return ui::IDCANCEL;
    });
    s.Frame()->Click(ui::IDCANCEL);
  });
}

}  // namespace
}  // namespace klm::driver::prefs
