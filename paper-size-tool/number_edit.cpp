/*
 * Filters what the user types into number edits and keeps, per edit id, its label and last
 * accepted text. Set writes text under the setting_ guard, so Changed returns false for the
 * program's own writes while it is inside SetText. Changed keeps an acceptable text, or puts the
 * previous one back. Step parses, adds, clamps and goes through Set.
 */
#include "paper-size-tool/number_edit.h"

#include <algorithm>
#include <cstdlib>

namespace klm::ct {

bool AcceptableNumber(std::string_view text, Unit unit, char decimal, bool signed_value, Thousandths limit) {
  // The six-character limit counts the sign and the decimal character too.
  if (text.size() > 6) return false;
  // -1 means no decimal character seen yet; after one, it counts fraction digits.
  int fraction = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-' && signed_value && i == 0) continue;
    if (c == decimal) {
      if (fraction >= 0) return false;
      fraction = 0;
    } else if (c >= '0' && c <= '9') {
      // With Decimals(unit) at 1, "12.34" fails on its second fraction digit.
      if (fraction >= 0 && ++fraction > Decimals(unit)) return false;
    } else {
      return false;
    }
  }
  const Thousandths value = ParseThousandths(text, decimal);
  // Unsigned values must lie in 0 to limit; signed ones in -limit to limit.
  return value <= limit && value >= (signed_value ? -limit : 0);
}

void NumberEdits::Set(ui::DialogView& view, int id, int label, const std::string& text) {
  edits_[id] = {label, text};
  setting_ = true;
  view.SetText(id, text);
  setting_ = false;
  view.SetText(label, WithUnit(text, unit_));
}

bool NumberEdits::Changed(ui::DialogView& view, int id) {
  auto it = edits_.find(id);
  // Ids not registered through Set, and notifications caused by the program's own writes, are
  // ignored.
  if (it == edits_.end() || setting_) return false;
  auto& [label, previous] = it->second;
  const std::string text = view.Text(id);
  if (AcceptableNumber(text, unit_, decimal_, signed_, limit_)) {
    previous = text;
    view.SetText(label, WithUnit(text, unit_));
    return true;
  }
  // Put back what was there; the caret goes one back, before the refused character.
  const int caret = std::max(view.Selection(id).first - 1, 0);
  setting_ = true;
  view.SetText(id, previous);
  setting_ = false;
  view.SetSelection(id, caret, caret);
  return true;
}

void NumberEdits::Step(ui::DialogView& view, int id, Thousandths step, Thousandths low, Thousandths high) {
  auto it = edits_.find(id);
  if (it == edits_.end()) return;
  // The parsed value plus step is clamped, so stepping past high stops at high.
  const Thousandths value = std::clamp(ParseThousandths(view.Text(id), decimal_) + step, low, high);
  Set(view, id, it->second.first, FormatThousandths(value, Decimals(unit_), decimal_));
}

}  // namespace klm::ct
