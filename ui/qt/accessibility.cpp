/*
 * Works out, from a dialog template alone, which control's text names each control and which group
 * box holds it, and lets a widget be announced with a role other than its class's. LabelControls
 * walks the controls in template order. It uses LabelBefore to find the label that precedes a
 * field and Inside to find the smallest enclosing group box. SetAccessibleRole stores the role in
 * a dynamic property, and RoleFactory reads that property back when Qt asks for the widget's
 * interface.
 */
#include "ui/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "ui/control_state.h"

namespace klm::ui::qt {

using res::ControlKind;

namespace {

// The kinds listed here have no text of their own to announce, so they borrow a label's text;
// every other kind is named by itself (name_from is its own index).
bool NamedByLabel(ControlKind k) {
  switch (k) {
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::DropDownList:
    case ControlKind::ListBox:
    case ControlKind::TrackBar:
    case ControlKind::ProgressBar:
    case ControlKind::UpDown:
    case ControlKind::HScrollBar:
    case ControlKind::VScrollBar: return true;
    default: return false;
  }
}

// Shared edges count as inside, so a rect equal to `outer` is inside it; two group boxes with the
// same rect are each inside the other.
bool Inside(const res::Rect& inner, const res::Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The label before control `i`: see the header.
int LabelBefore(const std::vector<res::ControlTemplate>& all, int i) {
  // Walks backwards past empty statics and decorations. In the Form template, edit 16 at index 7
  // meets check box "Cut &every" at index 6 and returns 6. Edit 18 meets picture 17, skips it,
  // then meets edit 16 and returns -1.
  for (int j = i - 1; j >= 0; --j) {
    const res::ControlTemplate& c = all[static_cast<std::size_t>(j)];
    switch (c.kind) {
      case ControlKind::Static:
        if (!ShownText(c.text).empty()) return j;
        break;  // a value shown beside a field
      case ControlKind::GroupBox:
      case ControlKind::CheckBox:
      case ControlKind::RadioButton:
        return ShownText(c.text).empty() ? -1 : j;
      case ControlKind::Picture:
      case ControlKind::Frame:
      case ControlKind::Custom: break;  // decoration between a label and its field
      default: return -1;               // another field: the label was not this one's
    }
  }
  return -1;
}

// Name of the dynamic property that SetAccessibleRole writes and RoleFactory reads, holding the
// role as an int.
constexpr char kRoleProperty[] = "klm71AccessibleRole";

QAccessibleInterface* RoleFactory(const QString& class_name, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Answers only for the object's own class name and only for widgets marked by SetAccessibleRole;
  // for anything else it returns nullptr, which leaves the interface to Qt's other factories.
  if (!widget || class_name != QLatin1String(object->metaObject()->className())) return nullptr;
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

std::vector<Labelling> LabelControls(const res::DialogTemplate& dialog) {
  const std::vector<res::ControlTemplate>& all = dialog.controls;
  std::vector<Labelling> out(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const res::ControlTemplate& c = all[i];
    const int at = static_cast<int>(i);
    if (!NamedByLabel(c.kind)) {
      out[i].name_from = at;
    } else if (c.kind == ControlKind::UpDown || c.kind == ControlKind::HScrollBar ||
               c.kind == ControlKind::VScrollBar) {
      // Steps an edit: its buddy, else the field it follows past unit labels
      // and the edit's own up-down.
      int field = -1;
      // Only controls before the up-down are searched, and with duplicate ids the last match wins;
      // scroll bars and up-downs without a buddy go on to the walk below.
      for (std::size_t j = 0; j < i && c.kind == ControlKind::UpDown && c.buddy > 0; ++j)
        if (all[j].id == c.buddy) field = static_cast<int>(j);
      if (field < 0) {
        int j = at - 1;
        // Skips unit statics and the edit's own up-down. For scroll bar 14 at index 5: index 4
        // (up-down) and index 3 (the unit static) are skipped, index 2 is edit 11, so field = 2
        // and LabelBefore gives index 1, "&Length:".
        while (j >= 0 && (all[static_cast<std::size_t>(j)].kind == ControlKind::Static ||
                          all[static_cast<std::size_t>(j)].kind == ControlKind::UpDown))
          --j;
        if (j >= 0 && (all[static_cast<std::size_t>(j)].kind == ControlKind::Edit ||
                       all[static_cast<std::size_t>(j)].kind == ControlKind::ComboBox))
          field = j;
      }
      // With no field found, the stepper looks for a label before itself, like any field.
      out[i].name_from = field >= 0 ? LabelBefore(all, field) : LabelBefore(all, at);
    } else {
      out[i].name_from = LabelBefore(all, at);
    }
    // The smallest group box holding it.
    for (std::size_t g = 0; g < all.size(); ++g) {
      if (g == i || all[g].kind != ControlKind::GroupBox || !Inside(c.rect, all[g].rect)) continue;
      // Takes box g when none is chosen yet or when g lies inside the current choice, so nested
      // boxes resolve to the innermost one; for equal rects the later box wins.
      if (out[i].group < 0 || Inside(all[g].rect, all[static_cast<std::size_t>(out[i].group)].rect))
        out[i].group = static_cast<int>(g);
    }
  }
  return out;
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
  // The factory is installed once per process, on the first call, which is why a QApplication must
  // exist by then.
  static const bool installed = [] {
    QAccessible::installFactory(RoleFactory);
    return true;
  }();
  (void)installed;
  // Stored as an int because the factory casts it back with toInt.
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace klm::ui::qt
