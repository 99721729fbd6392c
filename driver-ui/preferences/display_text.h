// Lengths as the preferences dialog shows them: in the user's unit with the
// locale's decimal separator and the unit's sign.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver-ui/layout/display_units.h"
#include "driver-ui/core/paper_catalogue.h"

namespace klm::driver::prefs {

class DisplayFormat {
 public:
  DisplayFormat(int unit, std::string separator) : unit_(unit), separator_(std::move(separator)) {}
  int unit() const { return unit_; }
  const std::string& separator() const { return separator_; }
  // A display value (0.1 mm or 0.01 inch) with its unit sign.
  std::string Display(std::uint32_t value) const;
  // A length in 0.1 mm.
  std::string TenthMm(std::int64_t tenth_mm) const;
  // A length in printer dots at `dpi`.
  std::string Dots(std::uint32_t dots, int dpi) const;

 private:
  int unit_;
  std::string separator_;
};

// What follows a length in the pane: " mm", or the inch mark right after the
// number as the paper records write their inch widths ("4.00\""), so that
// the width, length and feed lines read alike.
std::string_view UnitSign(int unit);

// The width the Basic sheet and the pane show for `entry` of `entries`: a
// split paper's is that of the paper it is cut from; in inches the record's
// own text, in millimetres its width with the unit.
std::string PaperWidthText(std::span<const PaperEntry> entries, const PaperEntry& entry, DisplayUnit unit,
                           std::string_view separator);

// The unit of a DEVMODE (0 mm, 1 inch) with the user's decimal separator.
DisplayFormat DisplayFormatFor(int unit);

// "%3d".
std::string ThreeWide(int value);

}  // namespace klm::driver::prefs
