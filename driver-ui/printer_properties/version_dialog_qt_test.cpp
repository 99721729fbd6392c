// The version dialog in the Qt view under the offscreen platform (klm71_test
// sets QT_QPA_PLATFORM), as a user would judge it, and a screenshot.
#include "driver-ui/printer_properties/version_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <filesystem>
#include <regex>

#include "ui/headless_view.h"
#include "ui/qt/qt_dialog_view.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

// What a user sees: a titled window naming the printer and a version, the
// driver's picture in its place, and OK closing it. The texts themselves are
// the resource library's; the fit of every text is the next test's.
TEST(VersionDialogQt, ShowsTheProductItsVersionAndItsPicture) {
  static int argc = 1;
  static char name[] = "version_dialog_qt_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const fs::path bin = std::getenv("KLM71_BUILD_BIN");
  auto lib = res::ResourceLibrary::Open(bin / "KLM71r.dll");
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  auto own = res::ResourceLibrary::Open(bin / "KLM71ui.res");
  ASSERT_TRUE(own.ok()) << own.error().message;
  ui::RecordingShell shell;
  // The picture control as the window shows it, with and without the picture.
  auto open = [&](ui::qt::QtDialogView& view, VersionDialog& dialog) {
    if (!view.Start(dialog)) return QImage();
    view.show();
    QApplication::processEvents();
    return view.Widget(806)->grab().toImage();
  };
  ui::qt::QtDialogView plain_view(*lib->Dialog("DLG_VERSION"), &*lib, shell);
  VersionDialog plain{ui::Picture{}};
  const QImage without = open(plain_view, plain);
  ui::qt::QtDialogView view(*lib->Dialog("DLG_VERSION"), &*lib, shell);
  VersionDialog dialog(ui::Picture::FromBytes(101, *own->Bitmap(101)));
  const QImage with = open(view, dialog);
  ASSERT_FALSE(with.isNull());

  EXPECT_FALSE(view.Title().empty());
  EXPECT_NE(view.Text(800).find("LM-7100"), std::string::npos) << view.Text(800);
  EXPECT_TRUE(std::regex_search(view.Text(801), std::regex("[0-9]+\\.[0-9]+"))) << view.Text(801);
  EXPECT_TRUE(view.Widget(806)->isVisible());
  EXPECT_NE(with, without) << "the picture control looks the same without its picture";

  const fs::path out = bin.parent_path() / "screenshots";
  fs::create_directories(out);
  EXPECT_TRUE(view.grab().toImage().save(QString::fromStdString((out / "version_dialog.png").string())));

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
  auto lib = res::ResourceLibrary::Open(fs::path(std::getenv("KLM71_BUILD_BIN")) / "KLM71r.dll");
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
