/*
 * Turns lengths into display text: DisplayFormat holds a unit field (1 inch, anything else mm) and
 * a separator, and converts display values, tenths of a millimetre or dots into text followed by
 * the unit's sign. PaperWidthText picks whose width a split paper shows, and DisplayFormatFor
 * builds a DisplayFormat from the user locale's separator.
 */
#include "driver-ui/preferences/display_text.h"

#include <algorithm>
#include <cstdio>

#include "driver-ui/layout/display_units.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/preferences/sheets.h"
#include "platform/codepage.h"
#include "platform/locale.h"

namespace klm::driver::prefs {

// Any unit other than 1 is shown as millimetres.
std::string_view UnitSign(int unit) { return unit == 1 ? "\"" : " mm"; }

std::string DisplayFormat::Display(std::uint32_t value) const {
  return Format(value, UnitFromField(static_cast<std::uint8_t>(unit_)), separator_).append(UnitSign(unit_));
}

std::string DisplayFormat::TenthMm(std::int64_t tenth_mm) const {
  // A negative length is shown as 0.
  const auto v = static_cast<std::uint32_t>(tenth_mm < 0 ? 0 : tenth_mm);
  return Display(TenthMmToDisplay(v, UnitFromField(static_cast<std::uint8_t>(unit_))));
}

std::string DisplayFormat::Dots(std::uint32_t dots, int dpi) const {
  // Without a positive resolution there is nothing to convert, so the text is empty.
  if (dpi <= 0) return std::string();
  return DotsToDisplayText(dots, dpi, UnitFromField(static_cast<std::uint8_t>(unit_)), separator_)
      .append(UnitSign(unit_));
}

std::string PaperWidthText(std::span<const PaperEntry> entries, const PaperEntry& entry, DisplayUnit unit,
                           std::string_view separator) {
  const PaperEntry* shown = &entry;
  // A split paper shows the width of the entry whose PaperId equals its record's
  // nCompatiblePaperSizes; if none matches, its own.
  if (SafeSplit(entry.Split) != 0) {
    for (const PaperEntry& e : entries) {
      if (e.PaperId == entry.Record.nCompatiblePaperSizes) {
        shown = &e;
        break;
      }
    }
  }
  if (unit == DisplayUnit::kInch) return platform::Utf16ToUtf8(FieldText(shown->Record.head.szPaperWidthString_inch));
  // A negative width is shown as 0.
  return FormatWidthMm(static_cast<DisplayValue>(std::max<int>(0, shown->Record.head.nPaperWidth)), separator);
}

DisplayFormat DisplayFormatFor(int unit) {
  // The sheets use the first character of the locale's separator.
  const std::string separator = SheetSeparator(platform::UserLocale().decimal_separator).value_or(".");
  // The separator is "." when the locale gives none usable.
  return DisplayFormat(unit == 1 ? 1 : 0, separator);
}

std::string ThreeWide(int value) {
  char buf[16];
  // For example, 7 becomes "  7"; wider numbers are not cut.
  std::snprintf(buf, sizeof buf, "%3d", value);
  return buf;
}

}  // namespace klm::driver::prefs
