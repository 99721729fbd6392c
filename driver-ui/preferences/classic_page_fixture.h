// The document sheet run headless among an application's pages (the sheet
// host's foreign page), so the driver's classic page is what the user sees.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "driver-ui/document_properties.h"
#include "driver-ui/driver_test_fixtures.h"
#include "driver-ui/preferences/document_page.h"
#include "driver-ui/preferences/preferences.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/sheet_host/headless_sheet.h"

namespace klm::driver::prefs {

using ui::sheet::HeadlessSheet;

inline std::int32_t DocumentSheet(cpsui::PropSheetUiInfo* info, std::intptr_t param) {
  return DocumentPropertySheets(info, param);
}

class ClassicPageTest : public ::testing::Test {
 protected:
  ClassicPageTest() {
    const std::filesystem::path bin = std::getenv("KLM71_BUILD_BIN");
    for (const char* name : {"KLM71r.dll", "KLM71ui.res"})
      std::filesystem::copy_file(bin / name, platform::DriverDataDirectory() / name,
                                 std::filesystem::copy_options::overwrite_existing);
    auto opened = platform::OpenPrinter(testing::kPrinterName, platform::PRINTER_ACCESS_USE);
    EXPECT_TRUE(opened);
    printer_ = opened ? *opened : nullptr;
    RegisterPreferencesDialog();
    out_ = Devmode::Zeroed();
  }
  ~ClassicPageTest() override {
    SetDialogHooks({});
    if (printer_) platform::ClosePrinter(printer_);
  }

  // Runs the document sheet with the foreign page; `user` plays while it shows.
  std::int32_t Run(HeadlessSheet& sheet, std::function<void(HeadlessSheet&)> user,
                   std::uint32_t mode = DM_PROMPT | DM_COPY, const Devmode* in = nullptr) {
    header_ = {};
    header_.cbSize = sizeof header_;
    header_.hPrinter = printer_;
    header_.pszPrinterName = u"LM-7100";
    header_.pdmIn = in;
    header_.pdmOut = &out_;
    header_.cbOut = sizeof out_;
    header_.fMode = mode;
    sheet.OnShow(std::move(user));
    ui::sheet::SheetOptions options;
    options.foreign_page = true;
    return ui::sheet::RunPropertySheet(sheet, nullptr, &DocumentSheet, reinterpret_cast<std::intptr_t>(&header_),
                                       &result_, options);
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

  testing::ShippedMachine machine_;
  platform::PrinterHandle* printer_ = nullptr;
  DocumentPropertyHeader header_{};
  Devmode out_;
  std::uint32_t result_ = 99;
};

}  // namespace klm::driver::prefs
