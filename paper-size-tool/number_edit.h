// The editor's number edits: which typed texts they keep, and the guard that
// tells the program's own text changes from the user's.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "paper-size-tool/edit_numbers.h"
#include "ui/dialog_view.h"

namespace klm::ct {

// A text a number edit keeps: at most six characters of digits and one
// `decimal` (a '-' first when `signed_value`), at most one fraction digit in
// millimetres (two in inches), and a value within +-`limit` (thousandths).
bool AcceptableNumber(std::string_view text, Unit unit, char decimal, bool signed_value, Thousandths limit);

// Number edits of one dialog: each remembers its last accepted text and
// puts it back when a typed text is refused; the label beside it shows the
// value with its unit.
class NumberEdits {
 public:
  NumberEdits(Unit unit, char decimal, bool signed_values, Thousandths limit)
      : unit_(unit), decimal_(decimal), signed_(signed_values), limit_(limit) {}

  // Sets edit `id` and its label `label` from the program (not a user change).
  void Set(ui::DialogView& view, int id, int label, const std::string& text);
  // The user changed edit `id`: keep or refuse the new text. False when `id`
  // is not one of these edits or the change is the program's own.
  bool Changed(ui::DialogView& view, int id);
  // Steps edit `id` by `step` clamped to [low, high], all in thousandths of
  // the unit.
  void Step(ui::DialogView& view, int id, Thousandths step, Thousandths low, Thousandths high);

 private:
  Unit unit_;
  char decimal_;
  bool signed_;
  Thousandths limit_;
  bool setting_ = false;
  std::map<int, std::pair<int, std::string>> edits_;  // id -> label, last accepted text
};

}  // namespace klm::ct
