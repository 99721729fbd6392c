// What a screen reader is told about the controls of a template, derived from
// the template alone, so every window gets it the same way and no dialog
// names its own controls:
// - a button, check box, radio button, label or group box is named by its
//   own text; a picture by its text, which is never drawn (it says what the
//   picture shows to those who cannot see it);
// - an edit, combo box, list, track bar or progress bar is named by the label
//   before it in template order (a static, group box, check box or radio
//   button with a text; statics without one are values and skipped); an
//   up-down or scroll bar that follows an edit by that edit's name;
// - a control inside a group box is described by the box's title.
#pragma once

#include <QAccessible>
#include <vector>

#include "resources/dialog_template.h"

class QWidget;

namespace klm::ui::qt {

struct Labelling {
  int name_from = -1;  // index of the control whose text names it (itself included); -1 none
  int group = -1;      // index of the group box around it; -1 none
};

// One entry per control of `dialog`, by index.
std::vector<Labelling> LabelControls(const res::DialogTemplate& dialog);

// Gives `widget` the role a screen reader announces where its class would
// say something else (a picture drawn on a label is a graphic, an up-down's
// pair of arrows a spin box). Needs a QApplication.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace klm::ui::qt
