// Pages drawn from a driver's own templates (DLGPAGE): the template's
// controls, the page controller's notifications, and the sheet's activation,
// apply and reset, against a small driver of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ui/sheet_host/headless_sheet.h"
#include "ui/sheet_host/sheet_host.h"

namespace klm::ui::sheet {
namespace {

using namespace klm::cpsui;

// Both templates hold these same two ids, so a test tells the pages apart by the edit's text and
// by which controller logs, not by the ids.
constexpr int kEdit = 1062, kCheck = 1065;

// The string 1010 names the first tab. Templates 400 and 401 differ only in title. The library
// goes through Serialize and FromBytes, so pages are drawn from parsed bytes as a driver's would
// be.
res::ResourceLibrary DriverLibrary() {
  res::LibraryBuilder builder;
  builder.AddString(1010, "en", "Layout");
  for (int number : {400, 401}) {
    res::DialogTemplate d;
    d.number = number;
    d.width = 200;
    d.height = 120;
    d.title = "template " + std::to_string(number);
    d.controls.push_back({kEdit, res::ControlKind::Edit, 0, {10, 10, 80, 20}, 0, "", {}});
    d.controls.push_back({kCheck, res::ControlKind::CheckBox, 0, {10, 40, 80, 20}, 0, "Collate", {}});
    builder.AddDialog(d);
  }
  return std::move(*res::ResourceLibrary::FromBytes(builder.Serialize(), "driver library"));
}

// A page procedure that records what it hears as "name:event".
class RecordingPage : public DialogPageProc {
 public:
  // Both pages push to one shared log, so the order of events across pages is visible in a single
  // vector.
  RecordingPage(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  bool OnInit() override {
    Note("init");
    // Each page starts its edit from `value` ("12"). OnEditChanged copies typed text back into it,
    // which is how the first test still reads "30" after the sheet has ended.
    view().SetText(kEdit, value);
    return true;
  }
  void OnEditChanged(int id) override {
    if (id == kEdit) value = view().Text(kEdit);
  }
  void OnClick(int id) override { Note("click " + std::to_string(id)); }
  void OnSetActive() override { Note("setactive"); }
  bool OnKillActive() override {
    Note("killactive");
    return allow_leave;
  }
  bool OnApply() override {
    // Records whether the page's window is shown at apply time. In the first test the first page
    // is applied while the second tab is showing, so it logs "hidden".
    Note(std::string("apply ") + (attached() ? "shown" : "hidden"));
    return allow_apply;
  }
  void OnReset() override { Note("reset"); }

  std::string value = "12";
  // `allow_leave` false makes OnKillActive refuse a tab change, and `allow_apply` false makes
  // OnApply refuse the apply.
  bool allow_leave = true, allow_apply = true;

 private:
  void Note(const std::string& event) { log_.push_back(name_ + ":" + event); }
  std::string name_;
  std::vector<std::string>& log_;
};

struct DialogDriver {
  res::ResourceLibrary library = DriverLibrary();
  std::vector<std::string> log;
  RecordingPage first{"first", log}, second{"second", log};
  std::u16string title = u"Doc", second_name = u"Extras";
  DlgPage records[2]{};
  ComPropSheetUi page{};
  // Per compstui.h, hInstCaller for template pages is the ResourceLibrary holding them. Setting
  // this to null is how a case spoils it.
  const void* instance = &library;

  // PropSheetUiFn is a plain function pointer with no context, so Sheet reaches its driver through
  // this static, which the fixture sets.
  static DialogDriver* current;
  static std::int32_t Sheet(PropSheetUiInfo* info, std::intptr_t param) {
    DialogDriver& d = *current;
    switch (info->Reason) {
      case PROPSHEETUI_REASON_INIT: {
        // A pTabName below 0x10000 is a string id of the library, so 1010 shows "Layout". The
        // second record gives its text directly.
        d.records[0] = DlgPage{sizeof(DlgPage), 0, &d.first, reinterpret_cast<const char16_t*>(1010), 0, 400};
        d.records[1] = DlgPage{sizeof(DlgPage), 0, &d.second, d.second_name.data(), 0, 401};
        d.page.cbSize = sizeof d.page;
        d.page.hInstCaller = const_cast<void*>(d.instance);
        d.page.pDlgPage = d.records;
        d.page.cDlgPage = 2;
        d.page.pOptItemName = d.title.data();
        std::uint32_t added = 0;
        // Any answer of 0 or less fails INIT with -1. `added` is logged so tests see how many
        // pages the service took, 2 here.
        if (info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                  reinterpret_cast<std::intptr_t>(&d.page), reinterpret_cast<std::intptr_t>(&added)) <= 0)
          return -1;
        d.log.push_back("added " + std::to_string(added));
        return 1;
      }
      case PROPSHEETUI_REASON_SET_RESULT:
        // Copies the service's result into info->Result and logs it, so "result 1" means the sheet
        // ended with OK.
        info->Result = static_cast<std::uintptr_t>(reinterpret_cast<SetResultInfo*>(param)->Result);
        d.log.push_back("result " + std::to_string(info->Result));
        return 1;
      default: return 1;
    }
  }
};
DialogDriver* DialogDriver::current = nullptr;

class DialogPageTest : public ::testing::Test {
 protected:
  DialogPageTest() { DialogDriver::current = &driver; }
  ~DialogPageTest() override { DialogDriver::current = nullptr; }
  // The user's actions run once the sheet is shown. `result` starts at 99, so a test can tell the
  // service wrote it.
  std::int32_t Run(std::function<void(HeadlessSheet&)> user) {
    sheet.OnShow(std::move(user));
    return RunPropertySheet(sheet, nullptr, &DialogDriver::Sheet, 0, &result);
  }
  DialogDriver driver;
  HeadlessSheet sheet;
  std::uint32_t result = 99;
};

TEST_F(DialogPageTest, PagesAreDrawnFromTheTemplatesAndTheirControllersHearThem) {
  const std::int32_t answer = Run([](HeadlessSheet& s) {
    EXPECT_EQ(s.Frame()->ItemCount(kTabId), 2);
    EXPECT_EQ(s.Frame()->ItemText(kTabId, 0), "Layout");  // tab name by string id
    EXPECT_EQ(s.Frame()->ItemText(kTabId, 1), "Extras");
    HeadlessView& page = *s.Page();
    EXPECT_EQ(page.Text(kEdit), "12");
    EXPECT_EQ(page.Text(kCheck), "Collate");
    page.Type(kEdit, "30");
    page.Click(kCheck);
    s.Frame()->Select(kTabId, 1);
    EXPECT_EQ(s.Page()->Text(kEdit), "12");  // the second page's own controller
    s.Frame()->Click(IDOK);
  });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(driver.first.value, "30");
  // Switching tabs sends first:killactive, then second:init and second:setactive, because the
  // second page is only initialised when first shown. OK then applies both pages before
  // SET_RESULT.
  const std::vector<std::string> expected = {
      "added 2",           "first:init",   "first:setactive",  "first:click 1065", "first:killactive",
      "second:init",       "second:setactive", "first:apply hidden", "second:apply shown", "result 1"};
  EXPECT_EQ(driver.log, expected);
}

TEST_F(DialogPageTest, APageMayKeepTheSheetOnItAndRefuseTheApply) {
  // With both refusals, Select leaves tab 0 current and OK leaves the sheet open; only Cancel ends
  // it, with result 0.
  driver.first.allow_leave = false;
  driver.first.allow_apply = false;
  Run([](HeadlessSheet& s) {
    s.Frame()->Select(kTabId, 1);
    EXPECT_EQ(s.Frame()->CurSel(kTabId), 0);  // still the first page
    EXPECT_EQ(s.Page()->Text(kEdit), "12");
    s.Frame()->Click(IDOK);
    EXPECT_FALSE(s.Frame()->ended());
    s.Frame()->Click(IDCANCEL);
  });
  EXPECT_EQ(result, 0u);
  // Only the page that was shown hears the reset.
  EXPECT_EQ(std::count(driver.log.begin(), driver.log.end(), "first:reset"), 1);
  EXPECT_EQ(std::count(driver.log.begin(), driver.log.end(), "second:reset"), 0);
  // The second page was never reached, so it was never initialised either.
  EXPECT_EQ(std::count(driver.log.begin(), driver.log.end(), "second:init"), 0);
}

TEST_F(DialogPageTest, RecordsTheServiceCannotShowRefuseTheAdd) {
  // Each case spoils one record the add depends on. The run must fail before anything is shown,
  // with the service reporting 0 pages added.
  struct Case {
    const char* what;
    std::function<void(DialogDriver&)> spoil;
  } cases[] = {
      {"no library", [](DialogDriver& d) { d.instance = nullptr; }},
      {"no controller", [](DialogDriver& d) { d.records[0].DlgProc = nullptr; }},
      {"missing template", [](DialogDriver& d) { d.records[1].DlgTemplateID = 999; }},
      {"short record", [](DialogDriver& d) { d.records[1].cbSize = 8; }},
  };
  for (const Case& c : cases) {
    DialogDriver d;
    DialogDriver::current = &d;
    // The spoil runs after INIT filled the records: wrap the sheet function.
    static std::function<void(DialogDriver&)> spoil;
    // `spoil` is static so sheet_fn can stay captureless and convert to PropSheetUiFn.
    spoil = c.spoil;
    auto sheet_fn = [](PropSheetUiInfo* info, std::intptr_t param) -> std::int32_t {
      DialogDriver& dd = *DialogDriver::current;
      if (info->Reason != PROPSHEETUI_REASON_INIT) return DialogDriver::Sheet(info, param);
      // Fill the records as Sheet does, spoil them, then add.
      dd.records[0] = DlgPage{sizeof(DlgPage), 0, &dd.first, nullptr, 0, 400};
      dd.records[1] = DlgPage{sizeof(DlgPage), 0, &dd.second, nullptr, 0, 401};
      dd.page.cbSize = sizeof dd.page;
      dd.page.pDlgPage = dd.records;
      dd.page.cDlgPage = 2;
      spoil(dd);
      // Set after the spoil, so the "no library" case's null instance reaches the record.
      dd.page.hInstCaller = const_cast<void*>(dd.instance);
      // Starts at 7, so the logged "added 0" shows the service wrote the count.
      std::uint32_t added = 7;
      const auto answer = info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                reinterpret_cast<std::intptr_t>(&dd.page),
                                                reinterpret_cast<std::intptr_t>(&added));
      dd.log.push_back("added " + std::to_string(added));
      return answer > 0 ? 1 : -1;
    };
    HeadlessSheet s;
    std::uint32_t r = 99;
    EXPECT_EQ(RunPropertySheet(s, nullptr, sheet_fn, 0, &r), ERR_CPSUI_GETLASTERROR) << c.what;
    EXPECT_FALSE(s.shown()) << c.what;
    EXPECT_EQ(d.log, std::vector<std::string>{"added 0"}) << c.what;
  }
  // Points back at the fixture's driver, because the loop left `current` on a local that is now
  // destroyed.
  DialogDriver::current = &driver;
}

}  // namespace
}  // namespace klm::ui::sheet
