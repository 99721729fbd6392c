// The document sheet run headless among an application's pages (the sheet
// host's foreign page), so the driver's classic page is what the user sees.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/preferences/document_page.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheet_fixture.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/sheet_host/headless_sheet.h"

namespace klm::driver::prefs {

using ui::sheet::HeadlessSheet;

class ClassicPageTest : public PreferencesSheetTest {
 protected:
  // Runs the document sheet with the foreign page; `user` plays while it shows.
  std::int32_t Run(HeadlessSheet& sheet, std::function<void(HeadlessSheet&)> user,
                   std::uint32_t mode = DM_PROMPT | DM_COPY, const Devmode* in = nullptr) {
    ui::sheet::SheetOptions options;
    options.foreign_page = true;
    return RunSheet(sheet, std::move(user), mode, in, &DocumentSheet, options);
  }

  static DocumentPage& Page(HeadlessSheet& s) { return *dynamic_cast<DocumentPage*>(s.Page()->controller()); }
  static Preferences& Prefs(HeadlessSheet& s) { return Page(s).prefs(); }
  // Picks the first continuous paper in the page's paper list (the shipped
  // default is a die-cut label, whose length and feed are the paper's).
  static const PaperEntry* ChooseContinuousPaper(HeadlessSheet& s) {
    ui::HeadlessView* page = s.Page();
    for (int i = 0; i < page->ItemCount(kPaperList); ++i) {
      for (const PaperEntry& e : Prefs(s).context().catalogue.Entries()) {
        if (e.IsTerminator() || e.Group != 0 || e.Index != page->ItemData(kPaperList, i) || e.Length != 0) continue;
        EXPECT_TRUE(page->Select(kPaperList, i));
        return &e;
      }
    }
    ADD_FAILURE() << "no continuous paper";
    return nullptr;
  }
  static void WriteFormats(const std::vector<UserFormat>& formats) {
    EXPECT_TRUE(WriteUserFormats(formats, UserFormatsFile()));
  }
};

}  // namespace klm::driver::prefs
