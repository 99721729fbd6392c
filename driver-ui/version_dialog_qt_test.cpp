// The version dialog in the Qt view under the offscreen platform (klm71_test
// sets QT_QPA_PLATFORM): its texts, its picture and a screenshot.
#include "driver-ui/version_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <filesystem>

#include "ui/headless_view.h"
#include "ui/qt/qt_dialog_view.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

TEST(VersionDialogQt, ShowsItsTextsAndPicture) {
  static int argc = 1;
  static char name[] = "version_dialog_qt_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const char* bin_env = std::getenv("KLM71_BUILD_BIN");
  const fs::path bin = bin_env ? bin_env : ".";
  auto lib = res::ResourceLibrary::Open(bin / "KLM71r.dll");
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  auto own = res::ResourceLibrary::Open(bin / "KLM71ui.res");
  ASSERT_TRUE(own.ok()) << own.error().message;
  ui::RecordingShell shell;
  ui::qt::QtDialogView view(*lib->Dialog("DLG_VERSION"), &*lib, shell);
  VersionDialog dialog(ui::Picture::FromBytes(101, *own->Bitmap(101)));
  ASSERT_TRUE(view.Start(dialog));
  view.show();
  QApplication::processEvents();

  EXPECT_EQ(view.Title(), *lib->LoadString(3013));
  EXPECT_EQ(view.Text(800), "Koravel LM-7100 printer driver");
  EXPECT_EQ(view.Text(801), "Version 6.2");
  EXPECT_EQ(view.Text(803), "For Linux (Debian 12) and later");

  const QImage shot = view.grab().toImage();
  const fs::path out = bin.parent_path() / "screenshots";
  fs::create_directories(out);
  ASSERT_TRUE(shot.save(QString::fromStdString((out / "version_dialog.png").string())));
  // The picture is stretched into 806 (13,13 96x96): its centre is not the
  // dialog's background, and the white frame of 807 sits at 12,12.
  EXPECT_NE(shot.pixelColor(61, 61), shot.pixelColor(300, 150));
  EXPECT_EQ(shot.pixelColor(12, 50), QColor(Qt::white));

  // OK ends the dialog with IDOK.
  static_cast<QAbstractButton*>(view.Widget(ui::IDOK))->click();
  EXPECT_TRUE(view.ended());
  EXPECT_EQ(view.result(), ui::IDOK);
}

// Texts that fit in the package's font must fit in any other: the window's
// template units follow the font's own metrics.
TEST(VersionDialogQt, TextsFitUnderEveryFont) {
  static int argc = 1;
  static char name[] = "version_dialog_qt_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const char* bin_env = std::getenv("KLM71_BUILD_BIN");
  auto lib = res::ResourceLibrary::Open(fs::path(bin_env ? bin_env : ".") / "KLM71r.dll");
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  for (auto [family, pixels] : {std::pair{"DejaVu Sans", 12}, std::pair{"DejaVu Sans", 17},
                                std::pair{"DejaVu Sans Mono", 13}, std::pair{"DejaVu Serif", 11}}) {
    QFont font(family);
    font.setPixelSize(pixels);
    app.setFont(font);
    ui::RecordingShell shell;
    ui::qt::QtDialogView view(*lib->Dialog("DLG_VERSION"), &*lib, shell);
    VersionDialog dialog{ui::Picture{}};
    ASSERT_TRUE(view.Start(dialog));
    for (const std::string& control : view.Dump())
      EXPECT_EQ(control.find("\"clipped\":true"), std::string::npos) << family << " " << pixels << "px: " << control;
  }
}

}  // namespace
}  // namespace klm::driver
