// The printing preferences driven through the property-sheet host as a user
// would: the stand-alone window that takes the sheet's place, the embedded
// page, what OK, Cancel and Apply store, the keys between tabs, the pane.
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheet_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/preferences/info_pane.h"
#include "driver-ui/preferences/main_dialog.h"
#include "driver-ui/core/user_formats.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/sheet_host/headless_sheet.h"

namespace klm::driver::prefs {
namespace {

namespace fs = std::filesystem;
using ui::sheet::HeadlessSheet;

// An application that adds a page of its own beside the driver's: the sheet
// shows two tabs while the driver's service answers one page of its own.
cpsui::ComPropSheetFn g_service = nullptr;
// Forwards every call to the service saved in g_service, which must be set before the first call;
// only the page-count answer is lowered by one, so the driver sees the count as if the foreign
// page were not there.
std::intptr_t ForeignPageCount(void* handle, std::uint32_t function, std::intptr_t a, std::intptr_t b) {
  if (function == cpsui::CPSFUNC_GET_PAGECOUNT) return g_service(handle, function, a, b) - 1;
  return g_service(handle, function, a, b);
}
// Kept at namespace scope because their addresses are handed to the service, so they must outlive
// WithForeignPage.
cpsui::OptItem g_foreign_item{};
cpsui::ComPropSheetUi g_foreign_page{};

// For any reason other than INIT, the call goes straight to the driver. On INIT the driver runs
// against a copy of `info` whose service is ForeignPageCount. Then one page with a single level-1
// item is added through the real service.
std::int32_t WithForeignPage(cpsui::PropSheetUiInfo* info, std::intptr_t param) {
  if (info->Reason != cpsui::PROPSHEETUI_REASON_INIT) return DocumentPropertySheets(info, param);
  g_service = info->pfnComPropSheet;
  cpsui::PropSheetUiInfo driver = *info;
  driver.pfnComPropSheet = &ForeignPageCount;
  const std::int32_t rc = DocumentPropertySheets(&driver, param);
  // The driver set UserData on the copy; later reasons arrive with the original `info`, so it is
  // copied back here.
  info->UserData = driver.UserData;
  g_foreign_item = {};
  g_foreign_item.cbSize = sizeof g_foreign_item;
  g_foreign_item.Level = 1;
  g_foreign_item.pName = u"Application options";
  g_foreign_page = {};
  g_foreign_page.cbSize = sizeof g_foreign_page;
  g_foreign_page.pCallerName = u"Application";
  g_foreign_page.pOptItem = &g_foreign_item;
  g_foreign_page.cOptItem = 1;
  // The add's outcome and `added` are ignored: the driver's own answer is what the sheet returns.
  std::uint32_t added = 0;
  (void)info->pfnComPropSheet(info->hComPropSheet, cpsui::CPSFUNC_ADD_PCOMPROPSHEETUIW,
                              reinterpret_cast<std::intptr_t>(&g_foreign_page), reinterpret_cast<std::intptr_t>(&added));
  return rc;
}

class PreferencesTest : public PreferencesSheetTest {
 protected:
  // Reorders the arguments so tests can pass a sheet function without spelling out the incoming
  // DEVMODE.
  std::int32_t Run(HeadlessSheet& sheet, std::function<void(HeadlessSheet&)> user, std::uint32_t mode,
                   cpsui::PropSheetUiFn function = &DocumentSheet, const Devmode* in = nullptr) {
    return RunSheet(sheet, std::move(user), mode, in, function);
  }
};

// The main dialog open beside the sheet, and its controller.
ui::DialogCore* MainWindow(HeadlessSheet& s) {
  // When the frame is itself the active dialog, no main dialog is open, and the answer is null.
  ui::DialogCore& active = s.Frame()->Active();
  return &active == s.Frame() ? nullptr : &active;
}
MainDialog* Main(HeadlessSheet& s) {
  // Null when no main window is open or its controller is not a MainDialog.
  ui::DialogCore* w = MainWindow(s);
  return w ? dynamic_cast<MainDialog*>(w->controller()) : nullptr;
}

TEST_F(PreferencesTest, AloneInItsSheetTheMainDialogTakesThePlaceAndOkStores) {
  HeadlessSheet sheet;
  bool checked = false;
  const std::int32_t rc = Run(sheet, [&](HeadlessSheet& s) {
    ui::DialogCore* main = MainWindow(s);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(s.Frame()->IsWindowVisible());
    EXPECT_EQ(main->Title(), s.Frame()->Title());
    // The tab control holds the three sheets: Basic, Advanced and Other.
    EXPECT_EQ(main->ItemCount(kTabControl), 3);
    // Not the per-user defaults: no Apply, Cancel and OK moved right.
    EXPECT_FALSE(main->IsVisible(kApply));
    // With Apply hidden, Cancel takes Apply's x and OK takes Cancel's, so OK stays left of Cancel.
    EXPECT_EQ(main->ControlRect(ui::IDCANCEL).x, main->ControlRect(kApply).x);
    EXPECT_LT(main->ControlRect(ui::IDOK).x, main->ControlRect(ui::IDCANCEL).x);
    // Ctrl+Tab and Ctrl+Shift+Tab walk the tabs round.
    const std::pair<int, int> keys[] = {{ui::kCtrl, 1}, {ui::kCtrl, 2}, {ui::kCtrl, 0},
                                        {ui::kCtrl | ui::kShift, 2}, {ui::kCtrl | ui::kShift, 1}};
    // Starting on tab 0, Ctrl+Tab goes 1, 2 and wraps to 0. Ctrl+Shift+Tab then wraps back to 2
    // and steps to 1.
    for (auto [mods, tab] : keys) {
      main->KeyDown(ui::Key::Tab, mods);
      EXPECT_EQ(Main(s)->current_tab(), tab);
      EXPECT_EQ(main->CurSel(kTabControl), tab);
    }
    Main(s)->prefs().work().pub.dmCopies = 7;
    main->Click(ui::IDOK);
    checked = true;
  }, DM_PROMPT | DM_COPY);
  EXPECT_TRUE(checked);
  // An accepted sheet answers 1, and the output holds exactly the public part's size in dmSize.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out_.pub.dmSize, sizeof(DevmodePublic));
  EXPECT_EQ(out_.pub.dmCopies, 7);
}

TEST_F(PreferencesTest, CancelStoresNothingAndApplyFollowsTheChanges) {
  HeadlessSheet sheet;
  const std::int32_t rc = Run(sheet, [&](HeadlessSheet& s) {
    ui::DialogCore* main = MainWindow(s);
    ASSERT_NE(main, nullptr);
    // The per-user defaults have Apply, disabled while nothing differs.
    EXPECT_TRUE(main->IsVisible(kApply));
    EXPECT_FALSE(main->IsEnabled(kApply));
    Preferences& prefs = Main(s)->prefs();
    const std::int16_t copies = prefs.work().pub.dmCopies;
    prefs.work().pub.dmCopies = static_cast<std::int16_t>(copies + 1);
    // Apply is enabled only while the work differs from the stored state, so setting the copies
    // back disables it again.
    prefs.UpdateApplyState();
    EXPECT_TRUE(main->IsEnabled(kApply));
    prefs.work().pub.dmCopies = copies;  // changed back
    prefs.UpdateApplyState();
    EXPECT_FALSE(main->IsEnabled(kApply));
    prefs.work().pub.dmCopies = static_cast<std::int16_t>(copies + 2);
    main->Click(ui::IDCANCEL);
  }, DM_PROMPT | DM_COPY | DM_USER_DEFAULT);
  EXPECT_EQ(rc, 0);
  // The fixture zeroes out_ before each test, so an unchanged zero dmSize shows nothing was
  // written.
  EXPECT_EQ(out_.pub.dmSize, 0) << "a cancelled sheet writes no output";
}

TEST_F(PreferencesTest, PressingApplyStoresAndLeavesItDisabledUntilTheNextChange) {
  // Equal to kCopiesEdit, the Basic sheet's copies edit.
  constexpr int kBasicCopies = 1064;
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    ui::DialogCore* main = MainWindow(s);
    ASSERT_NE(main, nullptr);
    // Holder finds the sheet dialog inside the main window that owns the control.
    ui::DialogCore* basic = main->Holder(kBasicCopies);
    ASSERT_NE(basic, nullptr);
    ASSERT_TRUE(basic->Type(kBasicCopies, "5"));
    EXPECT_TRUE(main->IsEnabled(kApply));
    ASSERT_TRUE(main->Click(kApply));
    // Apply is posted rather than sent, so out_ is only updated once the posted messages are
    // delivered.
    s.Frame()->DeliverPostedAll();  // the press reaches the property sheet
    EXPECT_EQ(out_.pub.dmCopies, 5) << "applied";
    EXPECT_FALSE(main->IsEnabled(kApply)) << "just pressed";
    // Focus leaves the Apply button as it becomes disabled and lands on OK.
    EXPECT_EQ(main->Focus(), ui::IDOK);
    // What was applied is now the state to differ from.
    ASSERT_TRUE(basic->Type(kBasicCopies, "6"));
    EXPECT_TRUE(main->IsEnabled(kApply));
    ASSERT_TRUE(basic->Type(kBasicCopies, "5"));
    EXPECT_FALSE(main->IsEnabled(kApply));
    main->Click(ui::IDCANCEL);
  }, DM_PROMPT | DM_COPY | DM_USER_DEFAULT);
}

TEST_F(PreferencesTest, AnInchLengthIsStoredInTenthsOfAMillimetre) {
  struct Case {
    std::uint32_t display;
    std::uint32_t tenth_mm;
  } cases[] = {{400, 1016}, {50, 254}, {602, 1529}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    HeadlessSheet sheet;
    // The fixture zeroes out_ only once per test, so each case clears it again.
    out_ = Devmode::Zeroed();
    Run(sheet, [&](HeadlessSheet& s) {
      ASSERT_NE(Main(s), nullptr);
      PrinterContext& context = Main(s)->prefs().context();
      context.working.priv.Unit = 1;
      context.working.priv.DisplayLength = c.display;
      // Marks the display value as typed, so OK converts it into the stored length.
      context.LengthTextChanged = 1;  // typed by the user
      MainWindow(s)->Click(ui::IDOK);
    }, DM_PROMPT | DM_COPY);
    EXPECT_EQ(out_.priv.LengthTenthMm, c.tenth_mm);
  }
}

// WithForeignPage makes two pages, so the classic sheet stays visible and the main dialog opens
// only when button 1101 is clicked.
TEST_F(PreferencesTest, AmongOtherPagesTheClassicPageStaysAndOpensTheMainDialogOnDemand) {
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    EXPECT_TRUE(s.Frame()->IsWindowVisible());
    EXPECT_EQ(MainWindow(s), nullptr);
    ui::HeadlessView* page = s.Page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Click(1101));
    MainDialog* main = Main(s);
    ASSERT_NE(main, nullptr);
    Devmode& work = main->prefs().work();
    const Devmode before = work;
    work.pub.dmCopies = static_cast<std::int16_t>(work.pub.dmCopies + 3);
    MainWindow(s)->Click(ui::IDCANCEL);  // only closes, and restores
    EXPECT_EQ(MainWindow(s), nullptr);
    // Cancel in the main dialog puts back the whole working DEVMODE byte for byte, not only the
    // copies.
    EXPECT_EQ(std::memcmp(&work, &before, sizeof before), 0);
    EXPECT_TRUE(s.Frame()->IsWindowVisible());
  }, DM_PROMPT | DM_COPY, &WithForeignPage);
}

TEST_F(PreferencesTest, WithoutTheResourceLibraryThePromptFailsCleanly) {
  // Without the resource library the run fails before anything shows. The user script never runs
  // and out_ stays empty.
  fs::remove(platform::DriverDataDirectory() / "KLM71r.dll");
  HeadlessSheet sheet;
  bool shown = false;
  EXPECT_LT(Run(sheet, [&](HeadlessSheet&) { shown = true; }, DM_PROMPT | DM_COPY), 0);
  EXPECT_FALSE(shown);
  EXPECT_EQ(out_.pub.dmSize, 0);
}

TEST_F(PreferencesTest, ASheetThatCannotRunIsAFailureNeverAnAccept) {
  // No property-sheet service is installed on this machine.
  EXPECT_LT(DocumentProperties(nullptr, printer_, u"LM-7100", &out_, nullptr, DM_PROMPT | DM_COPY), 0);
  EXPECT_EQ(AdvancedDocumentProperties(nullptr, printer_, u"LM-7100", &out_, nullptr), 0);
  EXPECT_EQ(out_.pub.dmSize, 0);
}

TEST_F(PreferencesTest, WithoutTheMainDialogTheSheetStaysVisible) {
  // A resource library with the page but no main dialog.
  auto full = res::ResourceLibrary::Open(platform::DriverDataDirectory() / "KLM71r.dll");
  ASSERT_TRUE(full);
  res::LibraryBuilder builder;
  builder.AddDialog(*full->Dialog(400));
  ASSERT_TRUE(platform::WriteFileAtomic(platform::DriverDataDirectory() / "KLM71r.dll", builder.Serialize()));
  HeadlessSheet sheet;
  bool shown = false;
  Run(sheet, [&](HeadlessSheet& s) {
    shown = true;
    EXPECT_TRUE(s.Frame()->IsWindowVisible());
    EXPECT_EQ(MainWindow(s), nullptr);
  }, DM_PROMPT | DM_COPY);
  EXPECT_TRUE(shown);
}

TEST_F(PreferencesTest, AnAcceptKeepsUserFormatsAnotherWindowSavedMeanwhile) {
  UserFormat mine{};
  std::strcpy(mine.name, "Mine");
  mine.base_paper_id = 345;
  mine.length_hundredth_mm = 50000;
  mine.feed_hundredth_mm = 300;
  ASSERT_TRUE(WriteUserFormats(std::vector<UserFormat>{mine}));
  UserFormat theirs = mine;
  std::strcpy(theirs.name, "Theirs");
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    // Written while the sheet is open. OK must merge with this list rather than write back the
    // single format read at start, so two remain.
    ASSERT_TRUE(WriteUserFormats(std::vector<UserFormat>{mine, theirs}));  // another window
    MainWindow(s)->Click(ui::IDOK);
  }, DM_PROMPT | DM_COPY);
  EXPECT_EQ(ReadUserFormats(std::nullopt).size(), 2u);
}

TEST_F(PreferencesTest, LimitsComeFromTheUnitNotFromTheIncomingDevmode) {
  Devmode in = Devmode::Zeroed();
  ASSERT_EQ(DocumentProperties(nullptr, printer_, u"LM-7100", &in, nullptr, DM_COPY), 1);
  // These limits in the incoming DEVMODE are ignored. The working limits come from the unit: 30000
  // tenths of a mm or 11811 hundredths of an inch, both 3000 mm.
  in.priv.DisplayLengthMin = 1;
  in.priv.DisplayLengthMax = 99999;
  HeadlessSheet sheet;
  Run(sheet, [&](HeadlessSheet& s) {
    const Devmode& w = Main(s)->prefs().work();
    EXPECT_EQ(w.priv.DisplayLengthMax, w.priv.Unit == 0 ? 30000u : 11811u);
    EXPECT_GE(w.priv.DisplayLengthMin, w.priv.Unit == 0 ? 254u : 100u);
    // The paper line moved the picture: the labels around it are repainted too.
    ui::DialogCore* pane = MainWindow(s)->Holder(kWidthLabel);
    ASSERT_NE(pane, nullptr);
    // Counts repaints of the width label; changing the paper slot and refreshing the summary must
    // add at least one.
    const int before = pane->Invalidations(kWidthLabel);
    Main(s)->prefs().SetSlot(kSlotPaper, "Paper: other");
    Main(s)->prefs().RefreshSummary();
    EXPECT_GT(pane->Invalidations(kWidthLabel), before);
    MainWindow(s)->Click(ui::IDCANCEL);
  }, DM_PROMPT | DM_COPY, &DocumentSheet, &in);
}

TEST(PaneLayout, LabelsFollowThePaperKindAndOrientation) {
  struct Case {
    int landscape, kind;
    std::uint32_t picture;
    int feed_x;
  } cases[] = {{0, 0, 129, 96}, {0, 3, 124, 96}, {0, 4, 157, -150}, {1, 0, 125, -20},
               {1, 4, 158, -150}, {0, 9, 129, 96} /* unknown kind counts as 0 */};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.landscape) + "/" + std::to_string(c.kind));
    const PaneLayoutRow& row = PaneLayoutFor(c.landscape, c.kind);
    EXPECT_EQ(row.picture, c.picture);
    EXPECT_EQ(row.feed_x, c.feed_x);
  }
  EXPECT_EQ(SlotControl(kSlotPaper), 1051);
  EXPECT_EQ(SlotControl(kSlotHalftone), 1059);
  // A slot number without a control maps to 0.
  EXPECT_EQ(SlotControl(4), 0);
}

}  // namespace
}  // namespace klm::driver::prefs
