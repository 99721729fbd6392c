// What every test of the printing preferences starts from: a machine with
// the shipped catalogue, the driver's resource libraries and printer
// "LM-7100", the dialog registered, and a way to run the document sheet
// headless with a user script.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/preferences/preferences.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/sheet_host/headless_sheet.h"

namespace klm::driver::prefs {

inline std::int32_t DocumentSheet(cpsui::PropSheetUiInfo* info, std::intptr_t param) {
  return DocumentPropertySheets(info, param);
}

class PreferencesSheetTest : public ::testing::Test {
 protected:
  PreferencesSheetTest() {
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
  ~PreferencesSheetTest() override {
    SetDialogHooks({});
    if (printer_) platform::ClosePrinter(printer_);
  }

  // Runs `function` (the driver's sheet function, or a test's wrapper of it)
  // in the headless sheet with `user` playing while it shows; the answer.
  std::int32_t RunSheet(ui::sheet::HeadlessSheet& sheet, std::function<void(ui::sheet::HeadlessSheet&)> user,
                        std::uint32_t mode, const Devmode* in = nullptr,
                        cpsui::PropSheetUiFn function = &DocumentSheet, const ui::sheet::SheetOptions& options = {}) {
    header_ = {};
    header_.cbSize = sizeof header_;
    header_.hPrinter = printer_;
    header_.pszPrinterName = u"LM-7100";
    header_.pdmIn = in;
    header_.pdmOut = &out_;
    header_.cbOut = sizeof out_;
    header_.fMode = mode;
    sheet.OnShow(std::move(user));
    return ui::sheet::RunPropertySheet(sheet, nullptr, function, reinterpret_cast<std::intptr_t>(&header_), &result_,
                                       options);
  }

  testing::ShippedMachine machine_;
  platform::PrinterHandle* printer_ = nullptr;
  DocumentPropertyHeader header_{};
  Devmode out_;
  std::uint32_t result_ = 99;
};

}  // namespace klm::driver::prefs
