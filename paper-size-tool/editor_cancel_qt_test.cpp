// The editor's wait on the compiler as a user meets it on Qt's view under
// the offscreen platform: a hanging compiler shows the wait's window with a
// Cancel, and pressing it ends the registration at once. A Delete cancelled
// so keeps its format in the source and in the compiled file the driver reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <sstream>

#include "paper-size-tool/editor_ids.h"
#include "paper-size-tool/main_dialog.h"
#include "paper-size-tool/testing/editor_fixture.h"
#include "ui/headless_view.h"
#include "ui/host/program_host.h"

namespace klm::ct {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

constexpr int kList = 1000, kNew = 1001;

class EditorCancelQt : public testing::EditorMachine {};

TEST_F(EditorCancelQt, TheWaitsCancelButtonStopsADeleteAndTheFormatStays) {
  auto library = res::ResourceLibrary::Open(bin_ / "KLM71ct.dll");
  ASSERT_TRUE(library) << library.error().message;
  EditorSession session = Session();

  // One format of the user's, registered by the real compiler.
  {
    ui::HeadlessPrompts prompts;
    ui::RecordingShell shell;
    MainDialog dialog(session);
    ui::HeadlessView view(*library->Dialog(res::DialogKey(kMainTemplate)), &*library, prompts, shell);
    ASSERT_TRUE(view.Start(dialog));
    view.OnModal([](ui::HeadlessView& child, ui::DialogController&) {
      child.Type(1011, "Keep");
      if (child.Check(1016) == ui::BST_CHECKED) child.Click(1016);
      for (const auto& [id, text] : std::vector<std::pair<int, std::string>>{
               {1017, "62.0"}, {1019, "29.0"}, {1021, "1.5"}, {1023, "3.0"}, {1025, "1.5"}, {1027, "1.5"}})
        child.Type(id, text);
      child.Click(ui::IDOK);
      return child.ended() ? child.result() : ui::IDCANCEL;
    });
    ASSERT_TRUE(view.Click(kNew));
    ASSERT_EQ(session.list.papers.back().preset, 0);
  }
  const int keep = session.list.count() - 1;
  const std::string before = DataFolderState();
  ASSERT_NE(ReadFile(platform::ResolveCaseInsensitive(data_ / "klm71ed.txt")).find("Keep"), std::string::npos);

  StandIn("KLM71pc", "exec sleep 60");
  const fs::path script = root_.path() / "delete.txt";
  std::ofstream(script) << "select 1000 " << keep << "\nanswer IDYES\nclick 1003\ndump\nclick 1\n";
  std::ostringstream out;
  bool shown = false, reachable = false;
  std::string button_text;
  const auto started = std::chrono::steady_clock::now();
  auto played = ui::host::PlayScript("KLM71ct", script, root_.path() / "shots", out, [&](ui::host::Windows& windows) {
    session.pipeline.wait = windows.CancellableWait();
    // The person: once the wait's window is on show, a click on its Cancel.
    QTimer person;
    person.setInterval(50);
    QObject::connect(&person, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* wait = qobject_cast<QProgressDialog*>(w);
        if (wait == nullptr || !wait->isVisible() || shown) continue;
        shown = true;
        QPushButton* cancel = wait->findChild<QPushButton*>();
        if (cancel == nullptr) return;
        reachable = cancel->isVisible() && cancel->isEnabled();
        button_text = cancel->text().toStdString();
        QTest::mouseClick(cancel, Qt::LeftButton);
      }
    });
    person.start();
    MainDialog dialog(session);
    return windows.RunDialog(*library, res::DialogKey(kMainTemplate), dialog);
  });
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(played) << played.error().message << "\n" << out.str();
  EXPECT_TRUE(shown) << out.str();
  EXPECT_TRUE(reachable);
  EXPECT_EQ(button_text, "Cancel");
  EXPECT_NE(out.str().find("KLM71pc was cancelled"), std::string::npos) << out.str();
  EXPECT_LT(took, std::chrono::seconds(30));  // not the hanging compiler's minute
  // The list, the source and the compiled file the driver reads still hold it.
  EXPECT_EQ(session.list.count(), keep + 1);
  EXPECT_NE(out.str().find("\"Keep\""), std::string::npos) << out.str();
  EXPECT_EQ(DataFolderState(), before);
}

}  // namespace
}  // namespace klm::ct
