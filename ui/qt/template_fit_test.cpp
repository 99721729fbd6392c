// Every dialog template of the package's resource libraries (KLM71r for
// KLM71ui, KLM71ct, KLM71ut) in the Qt view under Qt's offscreen platform:
// no text a template gives a static, button or group box is cut, and no
// caption's text reaches the control beside it, in the font
// the view picks by itself and a few others, in English and in each
// translated library (bin/<language>/). Template units follow the font's own
// metrics, so what fits in one font must fit in any; Japanese texts are drawn
// in the CJK font the system falls back to, whose glyphs are wider than the
// Latin average the units are measured in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "resources/resource_library.h"
#include "ui/dialog_controller.h"
#include "ui/headless_prompts.h"
#include "ui/qt/qt_dialog_view.h"

namespace klm::ui::qt {
namespace {

namespace fs = std::filesystem;

// A caption (a left-aligned static, check box or radio button) whose text
// ends less than an average character before a control on its right, on the
// same line, reads as running into it: "Gap:" pressed against its edit.
// The text's end, not the caption's rectangle, counts: a rectangle may reach
// the control as long as its text stops short.
std::vector<std::string> CaptionsTouchingTheirControl(const QtDialogView& view, const res::DialogTemplate& dialog) {
  std::vector<std::string> out;
  const int gap = view.fontMetrics().averageCharWidth();
  const int line = view.fontMetrics().height();
  for (const res::ControlTemplate& caption : dialog.controls) {
    const bool text_kind = caption.kind == res::ControlKind::Static || caption.kind == res::ControlKind::CheckBox ||
                           caption.kind == res::ControlKind::RadioButton;
    if (!text_kind || (caption.flags & (res::kCentre | res::kRight)) || !view.IsVisible(caption.id)) continue;
    const std::string text = ShownText(view.Text(caption.id));
    if (text.empty() || text.find('\n') != std::string::npos) continue;
    const Rect at = view.ControlRect(caption.id);
    const int decoration = caption.kind == res::ControlKind::Static ? 0 : 20;
    const int text_end = at.x + decoration + view.TextWidth(caption.id, text);
    const int top = at.y, bottom = at.y + std::min(at.h, line);
    for (const res::ControlTemplate& other : dialog.controls) {
      if (other.id == caption.id || other.kind == res::ControlKind::GroupBox || !view.IsVisible(other.id)) continue;
      const Rect r = view.ControlRect(other.id);
      if (r.x <= at.x || r.y >= bottom || r.y + r.h <= top) continue;  // not beside it on its line
      if (r.x - text_end < gap)
        out.push_back(std::to_string(caption.id) + " \"" + text + "\" ends " + std::to_string(r.x - text_end) +
                      " px from control " + std::to_string(other.id));
    }
  }
  return out;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "klm71_ui_qt_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

TEST(TemplateFit, NoTemplateOfThePackageCutsATextUnderAnyFont) {
  QApplication& app = App();
  const QFont before = app.font();
  const char* bin_env = std::getenv("KLM71_BUILD_BIN");
  const fs::path bin = bin_env ? bin_env : ".";
  int templates = 0;
  std::map<std::string, std::string> cut;  // control -> the fonts that cut it or press it against a neighbour
  for (const char* file : {"KLM71r.dll", "KLM71ct.dll", "KLM71ut.dll"}) {
    for (const char* language : {"en", "de", "ja"}) {
      auto lib = res::ResourceLibrary::OpenLocalized(bin / file, language);
      ASSERT_TRUE(lib.ok()) << file << ": " << lib.error().message;
      ASSERT_TRUE(std::string_view(language) == "en" || lib->origin() == (bin / language / file).string())
          << file << ": no " << language << " library";
      for (const res::DialogKey& key : lib->DialogKeys()) {
        auto dialog = lib->Dialog(key);
        ASSERT_TRUE(dialog) << file << " " << key.ToString();
        // Labels nobody addresses are measured too: each gets an id of its own here.
        int label_id = 60000;
        for (res::ControlTemplate& c : dialog->controls)
          if (c.id < 0) c.id = label_id++;
        ++templates;
        for (auto [family, pixels] : {std::pair{"", 0}, std::pair{"DejaVu Sans", 12}, std::pair{"DejaVu Sans", 17},
                                      std::pair{"DejaVu Sans Mono", 13}, std::pair{"DejaVu Serif", 11}}) {
          QFont font = before;  // "": the font the view picks by itself
          if (*family) {
            font = QFont(family);
            font.setPixelSize(pixels);
          }
          app.setFont(font);
          RecordingShell shell;
          QtDialogView view(*dialog, &*lib, shell);
          DialogController idle;
          ASSERT_TRUE(view.Start(idle)) << file << " " << key.ToString();
          for (const std::string& line : view.Dump()) {
            const auto control = nlohmann::json::parse(line);
            if (!control.value("clipped", false)) continue;
            cut[std::string(file) + " " + language + " " + key.ToString() + " " + control["id"].dump() + " " +
                control["text"].dump() + " is cut"] += (*family ? std::string(family) + " " + std::to_string(pixels) + "px"
                                                    : "the default font " + before.family().toStdString()) + "; ";
          }
          for (const std::string& touch : CaptionsTouchingTheirControl(view, *dialog))
            cut[std::string(file) + " " + language + " " + key.ToString() + " caption " + touch] +=
                (*family ? std::string(family) + " " + std::to_string(pixels) + "px"
                         : "the default font " + before.family().toStdString()) + "; ";
        }
      }
    }
  }
  app.setFont(before);
  for (const auto& [control, fonts] : cut) ADD_FAILURE() << control << ": under " << fonts;
  EXPECT_GE(templates, 3 * (9 + 5 + 7)) << "the libraries were not all read";
}

}  // namespace
}  // namespace klm::ui::qt
