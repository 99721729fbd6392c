// The printing preferences in the Qt property sheet (offscreen platform), as
// a person sees them: what is on screen after start-up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <filesystem>

#include "driver-ui/preferences/sheet_fixture.h"
#include "ui/headless_view.h"
#include "ui/sheet_host/qt/qt_sheet.h"

namespace klm::driver::prefs {
namespace {

class PreferencesQt : public PreferencesSheetTest {
 protected:
  static inline int argc_ = 1;
  static inline char name_[] = "preferences_qt_test";
  static inline char* argv_[] = {name_, nullptr};
  QApplication app_{argc_, argv_};
};

// Stand-alone (no foreign page) the classic sheet gives way to the main
// dialog before it is ever shown: one top-level window, never two.
TEST_F(PreferencesQt, StandAloneShowsOnlyTheMainDialog) {
  ui::RecordingShell shell;
  ui::sheet::QtSheet sheet(shell);
  QStringList shown;
  bool frame_seen = true;
  sheet.OnShown([&](ui::qt::QtDialogView& frame) {
    QApplication::processEvents();
    frame_seen = frame.isVisible();
    ui::qt::QtDialogView* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      shown << w->windowTitle();
      if (w != &frame) main = dynamic_cast<ui::qt::QtDialogView*>(w);
    }
    ASSERT_NE(main, nullptr) << shown.join(", ").toStdString();
    static_cast<QAbstractButton*>(main->Widget(ui::IDCANCEL))->click();
    QApplication::processEvents();
    if (!frame.ended()) frame.CloseBox();
  });
  header_ = {};
  header_.cbSize = sizeof header_;
  header_.hPrinter = printer_;
  header_.pszPrinterName = u"LM-7100";
  header_.pdmOut = &out_;
  header_.cbOut = sizeof out_;
  header_.fMode = DM_PROMPT | DM_COPY;
  EXPECT_GE(ui::sheet::RunPropertySheet(sheet, nullptr, &DocumentSheet, reinterpret_cast<std::intptr_t>(&header_),
                                        &result_),
            0);
  EXPECT_EQ(shown.size(), 1) << shown.join(", ").toStdString();
  EXPECT_FALSE(frame_seen);
}

}  // namespace
}  // namespace klm::driver::prefs
