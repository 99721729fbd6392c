// One adapter per control kind between the dialog core and a Qt widget: it
// creates the widget, shows what the core says (Render), and turns the
// widget's signals into the core's input functions. Adapters decide nothing;
// while one renders, its widget's signals are blocked, so only the user's
// own actions reach the core.
#pragma once

#include <QWidget>
#include <memory>

#include "ui/control_state.h"

namespace klm::ui {
class DialogCore;
}

namespace klm::ui::qt {

class ControlAdapter {
 public:
  virtual ~ControlAdapter() = default;
  QWidget* widget() const { return widget_; }

  // Shows `aspect` of `state`. The base handles what every widget has
  // (enabled, visible, geometry, focus, repaint).
  virtual void Render(const ControlState& state, Aspect aspect);

 protected:
  ControlAdapter(DialogCore& core, int id) : core_(core), id_(id) {}
  DialogCore& core_;
  int id_;
  QWidget* widget_ = nullptr;
};

// The adapter for `state.kind`, its widget a child of `parent` showing `state`.
std::unique_ptr<ControlAdapter> MakeAdapter(const ControlState& state, QWidget* parent, DialogCore& core);

}  // namespace klm::ui::qt
