// The printer-properties page in the Qt property sheet under the offscreen
// platform: it is drawn from its items, a screenshot is kept, OK stores.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <memory>

#include "driver-ui/core/driver_test_fixtures.h"
#include "driver-ui/printer_properties/printer_properties.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "ui/headless_view.h"
#include "ui/sheet_host/qt/qt_sheet.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

// Adapts the host's callback type by casting the host's info pointer to the driver's
// PropSheetUiInfo, so DevicePropertySheets can be handed to RunPropertySheet unchanged.
std::int32_t Sheet(cpsui::PropSheetUiInfo* info, std::intptr_t param) {
  return DevicePropertySheets(reinterpret_cast<PropSheetUiInfo*>(info), param);
}

// A Qt application and a machine with the shipped catalogue, the driver's
// resources and the printer opened for administration.
class PrinterPageQt : public ::testing::Test {
 protected:
  // The driver's resource library and resource file are copied into the machine's driver data
  // directory before anything opens the page. Each test starts from this.
  void SetUp() override {
    for (const char* file : {"KLM71r.dll", "KLM71ui.res"})
      fs::copy_file(bin_ / file, platform::DriverDataDirectory() / file);
    // Administrative access is needed here, because OK writes the page's values as printer data
    // through this handle.
    auto opened = platform::OpenPrinter(testing::kPrinterName, platform::PRINTER_ACCESS_ADMINISTER);
    ASSERT_TRUE(opened);
    printer_ = std::make_unique<platform::ScopedPrinter>(*opened);
  }
  platform::PrinterHandle* printer() const { return printer_->get(); }

  // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
  // and outlive app_.
  static inline int argc_ = 1;
  static inline char name_[] = "printer_properties_qt_test";
  static inline char* argv_[] = {name_, nullptr};
  // Members are built in declaration order: the application exists before the machine and the
  // printer. They are torn down in reverse, so printer_ closes first.
  QApplication app_{argc_, argv_};
  testing::ShippedMachine machine_;
  const fs::path bin_ = std::getenv("KLM71_BUILD_BIN");
  std::unique_ptr<platform::ScopedPrinter> printer_;
};

TEST_F(PrinterPageQt, ShowsTheItemsAsControlsAndStoresOnOk) {
  const fs::path& bin = bin_;

  ui::RecordingShell shell;
  ui::sheet::QtSheet sheet(shell);
  QStringList edits;
  QString title;
  bool media_off = false;
  // Runs once the frame is shown. It gathers the title, every line edit's text and the "Off"
  // radio's state, saves a screenshot, and then clicks OK, which ends the sheet.
  sheet.OnShown([&](ui::qt::QtDialogView& frame) {
    title = frame.windowTitle();
    for (auto* edit : frame.findChildren<QLineEdit*>()) edits << edit->text();
    for (auto* radio : frame.findChildren<QRadioButton*>())
      if (radio->text() == "Off") media_off = radio->isChecked();
    const QImage shot = frame.grab().toImage();
    const fs::path out = bin.parent_path() / "screenshots";
    fs::create_directories(out);
    EXPECT_TRUE(shot.save(QString::fromStdString((out / "printer_properties.png").string())));
    static_cast<QAbstractButton*>(frame.Widget(ui::IDOK))->click();
  });
  // Flags 0 means no DPS_NOPERMISSION, so the page is editable and OK stores.
  cpsui::DevicePropertyHeader header{sizeof header, 0, printer(), u"LM-7100"};
  std::uint32_t result = 0;
  EXPECT_EQ(ui::sheet::RunPropertySheet(sheet, nullptr, &Sheet, reinterpret_cast<std::intptr_t>(&header), &result), 1);
  EXPECT_EQ(title, "LM-7100 Properties");
  // On a fresh machine nothing is stored, so the two edits show the fall-back time-outs, 5 and
  // 120.
  EXPECT_EQ(edits, (QStringList{"5", "120"}));
  EXPECT_TRUE(media_off);
  auto stored = platform::GetPrinterData(printer(), "Print TimeOut");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->AsDword(), 120u);
}

// Tried with a font wider than the package's, no text of the page may be cut
// (its items' labels sit beside their controls).
TEST_F(PrinterPageQt, NoTextIsCutUnderAWiderFont) {
  // Each pair is a font family and a pixel size applied application-wide before the sheet is
  // built. Every control's dump is then checked for a clipped flag.
  for (auto [family, pixels] : {std::pair{"DejaVu Sans", 12}, std::pair{"DejaVu Sans Mono", 13}}) {
    QFont font(family);
    font.setPixelSize(pixels);
    app_.setFont(font);
    ui::RecordingShell shell;
    ui::sheet::QtSheet sheet(shell);
    int controls = 0;
    sheet.OnShown([&](ui::qt::QtDialogView& frame) {
      for (const std::string& control : frame.Dump()) {
        ++controls;
        EXPECT_EQ(control.find("\"clipped\":true"), std::string::npos) << family << ": " << control;
      }
      // Cancel closes each run without storing, so the next font starts from the same data.
      static_cast<QAbstractButton*>(frame.Widget(ui::IDCANCEL))->click();
    });
    cpsui::DevicePropertyHeader header{sizeof header, 0, printer(), u"LM-7100"};
    std::uint32_t result = 0;
    ui::sheet::RunPropertySheet(sheet, nullptr, &Sheet, reinterpret_cast<std::intptr_t>(&header), &result);
    // The count proves the callback ran; zero controls would otherwise pass the clipping check
    // vacuously.
    EXPECT_GT(controls, 10) << "the page was not shown";
  }
}

}  // namespace
}  // namespace klm::driver
