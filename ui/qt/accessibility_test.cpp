// Every dialog template of the package's resource libraries (KLM71r for
// KLM71ui, KLM71ct, KLM71ut) in the Qt view under the offscreen platform,
// used as a keyboard and screen-reader user would, with every control enabled
// (the template's hidden ones stay hidden): each control Tab reaches has a
// name to announce, Tab visits every control that takes the focus in template
// order, each mnemonic is marked once per template and does what it says,
// and Enter and Escape reach the window's default button and cancel. Keys are real key events through
// Qt's shortcut machinery, as a person's.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "resources/resource_library.h"
#include "ui/dialog_controller.h"
#include "ui/headless_prompts.h"
#include "ui/qt/accessibility.h"
#include "ui/qt/qt_dialog_view.h"

namespace klm::ui::qt {
namespace {

namespace fs = std::filesystem;
using res::ControlKind;

QApplication& App() {
  static int argc = 1;
  static char name[] = "klm71_ui_qt_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
  return *qApp;
}

// Every control enabled (those the template hides stay hidden: a controller
// that shows one gives it its text); records what reaches it and never ends
// the window.
class Everything : public DialogController {
 public:
  std::vector<std::string> clicks;
  bool OnInit() override {
    for (int id : view().ControlIds()) view().Enable(id, true);
    return true;
  }
  void OnCommand(int id, Notify code) override {
    if (code == Notify::Clicked) clicks.push_back(std::to_string(id));
  }
};

int IdOf(const QWidget* w) { return w ? w->property("klm71ControlId").toInt() : 0; }

// The window's controls in template order, labels nobody addresses included.
std::vector<QWidget*> TemplateWidgets(QtDialogView& view) {
  std::vector<QWidget*> out;
  for (std::size_t i = 0; QWidget* w = view.TemplateWidget(i); ++i) out.push_back(w);
  return out;
}

void Press(QtDialogView& view, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* to = QApplication::focusWidget();
  QTest::keyClick(to && view.isAncestorOf(to) ? to : &view, key, mods);
  QApplication::processEvents();
}

std::string Where(const std::string& window, int id, const std::string& text) {
  return window + " control " + std::to_string(id) + " \"" + text + "\"";
}

// Pictures that only decorate (a logo beside the name it shows, a place a
// controller measures): a screen reader need not hear them. Every other
// picture says what it shows.
bool Decorative(const std::string& file, const std::string& key, int id) {
  static const std::set<std::tuple<std::string, std::string, int>> decorative{
      {"KLM71r.dll", "DLG_VERSION", 806}, {"KLM71r.dll", "MAIN_DLG", 1084}, {"KLM71r.dll", "SUPPORT_DLG", 1090},
      {"KLM71r.dll", "500", 460},         {"KLM71ct.dll", "100", 1049},    {"KLM71ut.dll", "ABOUT", 1500}};
  return decorative.count({file, key, id}) != 0;
}

TEST(Accessibility, EveryTemplateIsUsableByKeyboardAndScreenReader) {
  App();
  const char* bin_env = std::getenv("KLM71_BUILD_BIN");
  const fs::path bin = bin_env ? bin_env : ".";
  int templates = 0;
  std::vector<std::string> faults;
  for (const char* file : {"KLM71r.dll", "KLM71ct.dll", "KLM71ut.dll"}) {
    auto lib = res::ResourceLibrary::Open(bin / file);
    ASSERT_TRUE(lib.ok()) << file << ": " << lib.error().message;
    for (const char* language : {"en", "de"}) {
      lib->SetLanguage(language);
      for (const res::DialogKey& key : lib->DialogKeys()) {
        auto dialog = lib->Dialog(key);
        ASSERT_TRUE(dialog) << file << " " << key.ToString();
        ++templates;
        const std::string window = std::string(file) + " " + language + " " + key.ToString();
        RecordingShell shell;
        QtDialogView view(*dialog, &*lib, shell);
        Everything everything;
        ASSERT_TRUE(view.Start(everything)) << window;
        view.show();
        view.activateWindow();
        QApplication::processEvents();
        const std::vector<res::ControlTemplate>& all = view.dialog_template().controls;
        const std::vector<QWidget*> widgets = TemplateWidgets(view);
        ASSERT_EQ(widgets.size(), all.size()) << window;

        // Names: what a screen reader says as Tab lands on each control.
        for (const std::string& line : view.Dump()) {
          const auto c = nlohmann::json::parse(line);
          const int id = c["id"];
          if (!TakesFocus(view.Kind(id)) || !c["visible"]) continue;
          if (c["kind"] == "tab" && c["items"].empty()) continue;  // its tabs are the controller's
          if (c.value("accessible", std::string()).empty())
            faults.push_back(Where(window, id, c["text"]) + " (" + std::string(c["kind"]) + ") has no accessible name");
        }

        for (std::size_t i = 0; i < all.size(); ++i) {
          if (all[i].kind != ControlKind::Picture || Decorative(file, key.ToString(), all[i].id)) continue;
          if (QAccessible::queryAccessibleInterface(widgets[i])->text(QAccessible::Description).isEmpty())
            faults.push_back(Where(window, all[i].id, all[i].text) + " is a picture without a description");
        }

        // Tab: every control Qt lets take the focus by Tab, in template order.
        std::vector<int> expected;
        for (QWidget* w : widgets)
          if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&view)) expected.push_back(IdOf(w));
        std::vector<int> visited;
        if (!expected.empty()) {
          view.SetFocus(expected.back());
          for (std::size_t i = 0; i < expected.size(); ++i) {
            Press(view, Qt::Key_Tab);
            visited.push_back(IdOf(QApplication::focusWidget()));
          }
        }
        if (visited != expected) {
          std::string seen, want;
          for (int id : visited) seen += " " + std::to_string(id);
          for (int id : expected) want += " " + std::to_string(id);
          faults.push_back(window + ": Tab visits" + seen + " instead of" + want);
        }

        // Mnemonics: one mark per key, and each does what it says.
        std::map<std::string, std::vector<std::size_t>> marks;
        for (std::size_t i = 0; i < all.size(); ++i)
          if (std::string m = MnemonicOf(all[i].text); !m.empty()) marks[m].push_back(i);
        for (const auto& [mark, at] : marks) {
          if (at.size() > 1) {
            std::string who;
            for (std::size_t i : at) who += " \"" + all[i].text + "\"";
            faults.push_back(window + ": Alt+" + mark + " is marked" + who);
            continue;
          }
          const std::size_t i = at.front();
          const bool clicks = all[i].kind == ControlKind::Button || all[i].kind == ControlKind::DefButton ||
                              all[i].kind == ControlKind::CheckBox || all[i].kind == ControlKind::RadioButton;
          int target = clicks ? all[i].id : 0;
          for (std::size_t j = i + 1; !clicks && j < all.size() && target == 0; ++j)
            if (widgets[j]->focusPolicy() & Qt::TabFocus) target = IdOf(widgets[j]);
          if (!expected.empty()) view.SetFocus(expected.front() == target && expected.size() > 1 ? expected[1] : expected.front());
          everything.clicks.clear();
          const QString letter = QString::fromStdString(mark).toUpper();
          QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &view,
                          static_cast<Qt::Key>(letter.at(0).unicode()), Qt::AltModifier);
          QApplication::processEvents();
          const bool worked = target != 0 && (clicks ? everything.clicks == std::vector<std::string>{std::to_string(target)}
                                                     : IdOf(QApplication::focusWidget()) == target && view.Focus() == target);
          if (!worked) faults.push_back(Where(window, all[i].id, all[i].text) + ": Alt+" + mark + " does not reach control " + std::to_string(target));
        }

        // Enter presses the default button from a field; Escape is cancel.
        int field = 0, default_button = IDOK;
        for (std::size_t i = 0; i < all.size(); ++i) {
          if (all[i].kind == ControlKind::DefButton) default_button = all[i].id;
          if (field == 0 && (all[i].kind == ControlKind::Edit || all[i].kind == ControlKind::DropDownList ||
                             all[i].kind == ControlKind::ListBox))
            field = all[i].id;
        }
        for (auto [qt_key, clicked] : {std::pair{Qt::Key_Return, default_button}, std::pair{Qt::Key_Escape, IDCANCEL}}) {
          if (field == 0 && qt_key == Qt::Key_Return) continue;
          if (field != 0) view.SetFocus(field);
          everything.clicks.clear();
          Press(view, qt_key);
          if (everything.clicks != std::vector<std::string>{std::to_string(clicked)})
            faults.push_back(window + ": " + (qt_key == Qt::Key_Return ? "Enter" : "Escape") + " does not press " +
                             std::to_string(clicked));
        }
      }
    }
  }
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_GE(templates, 2 * (9 + 5 + 7)) << "the libraries were not all read";
}

// ---- the rule itself, on a small template ----

res::ControlTemplate Control(int id, ControlKind kind, std::string text, res::Rect rect, int buddy = 0) {
  res::ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.rect = rect;
  c.buddy = buddy;
  return c;
}

res::DialogTemplate Form() {
  res::DialogTemplate d;
  d.name = "FORM";
  d.title = "Form";
  d.width = 300;
  d.height = 200;
  d.controls = {
      Control(10, ControlKind::GroupBox, "Paper", {0, 0, 300, 120}),
      Control(-1, ControlKind::Static, "&Length:", {8, 20, 60, 14}),
      Control(11, ControlKind::Edit, "", {70, 20, 60, 20}),
      Control(12, ControlKind::Static, "", {132, 20, 30, 14}),  // the unit, set at run time
      Control(13, ControlKind::UpDown, "", {162, 20, 16, 20}, 11),
      Control(14, ControlKind::HScrollBar, "", {180, 20, 60, 16}),
      Control(15, ControlKind::CheckBox, "Cut &every", {8, 50, 80, 16}),
      Control(16, ControlKind::Edit, "", {90, 50, 30, 20}),
      Control(17, ControlKind::Picture, "The label as it lies in the printer", {8, 80, 40, 30}),
      Control(18, ControlKind::Edit, "", {100, 80, 30, 20}),  // a field right after a picture and nothing else
      Control(20, ControlKind::Static, "&Name:", {8, 130, 60, 14}),
      Control(21, ControlKind::ComboBox, "", {70, 130, 100, 20}),
      Control(IDOK, ControlKind::DefButton, "OK", {200, 170, 40, 20}),
  };
  return d;
}

TEST(Accessibility, FieldsAreNamedByTheLabelBeforeThemAndDescribedByTheirGroup) {
  App();
  RecordingShell shell;
  QtDialogView view(Form(), nullptr, shell);
  DialogController idle;
  ASSERT_TRUE(view.Start(idle));
  struct Case {
    int id;
    const char* name;
    const char* description;
    QAccessible::Role role;
  };
  const Case cases[] = {
      {11, "Length:", "Paper", QAccessible::EditableText},
      {13, "Length:", "", QAccessible::SpinBox},           // steps edit 11
      {14, "Length:", "Paper", QAccessible::ScrollBar},    // follows edit 11 past its unit
      {15, "Cut every", "Paper", QAccessible::CheckBox},   // its own text
      {16, "Cut every", "Paper", QAccessible::EditableText},
      {17, "The label as it lies in the printer", "The label as it lies in the printer", QAccessible::Graphic},
      {18, "", "Paper", QAccessible::EditableText},        // no label before it: the template's fault
      {21, "Name:", "", QAccessible::ComboBox},              // (before it has items: Qt names a combo by its value)
      {IDOK, "OK", "", QAccessible::Button},
  };
  for (const Case& c : cases) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(view.Widget(c.id));
    ASSERT_NE(a, nullptr) << c.id;
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), c.name) << c.id;
    EXPECT_EQ(a->text(QAccessible::Description).toStdString(), c.description) << c.id;
    EXPECT_EQ(a->role(), c.role) << c.id;
  }
  // A combo box with a value: dump still reports the label's name, which a
  // reader takes from the buddy relation.
  view.AddItem(21, "Roll");
  view.SetCurSel(21, 0);
  QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(view.Widget(21));
  bool labelled = false;
  for (const auto& [other, relation] : combo->relations(QAccessible::Label))
    labelled = labelled || other->text(QAccessible::Name) == "Name:";
  EXPECT_TRUE(labelled);
  EXPECT_EQ(view.AccessibleName(21), "Name:");

  // The label shows its mnemonic as the field's buddy; the picture draws no text.
  bool buddied = false;
  for (QLabel* label : view.findChildren<QLabel*>())
    if (label->buddy() == view.Widget(11)) buddied = label->text() == "&Length:";
  EXPECT_TRUE(buddied);
  EXPECT_TRUE(qobject_cast<QLabel*>(view.Widget(17))->text().isEmpty());

  // A label's text set at run time renames its field; dump reports the name.
  view.SetText(15, "Cut &after");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view.Widget(16))->text(QAccessible::Name).toStdString(), "Cut after");
  bool dumped = false;
  for (const std::string& line : view.Dump()) {
    const auto c = nlohmann::json::parse(line);
    if (c["id"] == 16) dumped = c.value("accessible", std::string()) == "Cut after";
  }
  EXPECT_TRUE(dumped);
}

TEST(Accessibility, AlikeMnemonicsTakeTurnsAndAClickedOneActs) {
  App();
  res::DialogTemplate d = Form();
  d.controls.push_back(Control(30, ControlKind::Button, "&Export...", {200, 140, 80, 20}));  // a second E
  d.controls.push_back(Control(31, ControlKind::Button, "&Save", {200, 110, 80, 20}));
  RecordingShell shell;
  QtDialogView view(std::move(d), nullptr, shell);
  Everything everything;
  ASSERT_TRUE(view.Start(everything));
  view.show();
  view.activateWindow();
  QApplication::processEvents();
  view.SetFocus(11);
  Press(view, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(everything.clicks, std::vector<std::string>{"31"});
  EXPECT_EQ(view.Focus(), 31);
  everything.clicks.clear();
  // Alt+E: the check box and the button take turns with the focus, neither acts.
  Press(view, Qt::Key_E, Qt::AltModifier);
  EXPECT_EQ(IdOf(QApplication::focusWidget()), 15);
  Press(view, Qt::Key_E, Qt::AltModifier);
  EXPECT_EQ(IdOf(QApplication::focusWidget()), 30);
  EXPECT_TRUE(everything.clicks.empty());
  // A label's mnemonic leads to its field.
  Press(view, Qt::Key_N, Qt::AltModifier);
  EXPECT_EQ(IdOf(QApplication::focusWidget()), 21);
  EXPECT_EQ(view.Focus(), 21);
}

}  // namespace
}  // namespace klm::ui::qt
