/*
 * Shows the paper's virtual print offsets and energy rank for editing. The offsets are stored as
 * 300 dpi dots and shown in the user's unit through OffsetText, and the spin buttons step them
 * within ±MaxOffset. On OK both offsets are checked, then converted back with OffsetDots and
 * written into the target paper together with the rank picked from the list.
 */
#include "paper-size-tool/advanced_dialog.h"

#include "paper-size-tool/editor_ids.h"
#include "paper-size-tool/editor_help.h"
#include "paper-data/length_units.h"

namespace klm::ct {

namespace {

constexpr int kRankList = 1029;
constexpr int kOffsetXEdit = 1035, kOffsetXSpin = 1036, kOffsetYEdit = 1038, kOffsetYSpin = 1040;
constexpr int kUnitX = 1037, kUnitY = 1039, kRangeX = 1045, kRangeY = 1046, kValueX = 1049, kValueY = 1050;
constexpr int kPicture = 1051;

constexpr std::int64_t kOffsetDpi = 300;  // the record's offsets are dots at 300 dpi

Thousandths MaxOffset(Unit unit) { return unit == Unit::Inches ? kMaxOffsetInch : kMaxOffsetMm; }

std::string RangeLine(Unit unit, char decimal) {
  const int d = Decimals(unit);
  const Thousandths bound = MaxOffset(unit);
  const std::string mark = UnitText(unit);
  return "\n( " + FormatThousandths(-bound, d, decimal) + mark + " - " + FormatThousandths(bound, d, decimal) + mark +
         " )";
}

}  // namespace

// Ranks other than 0 and 4 show as the middle (normal) item, and RankOf saves that item as 2, so
// such a rank becomes 2 once OK is pressed.
int RankPosition(std::uint8_t rank) { return rank == 0 ? 0 : rank == 4 ? 2 : 1; }
std::uint8_t RankOf(int position) { return position == 0 ? 0 : position == 2 ? 4 : 2; }

std::int16_t OffsetDots(Thousandths value, Unit unit) {
  // Both branches form 1000 times the dot count before Rdiv(…, 3): thousandths of an inch times
  // 300 dpi, or thousandths of a millimetre times 3000/254 (25.4 mm per inch). For example, 1 mm
  // gives Tdiv(3,000,000, 254) = 11811.
  const std::int64_t dots = unit == Unit::Inches ? Rdiv(value * 300, 3) : Rdiv(Tdiv(value * 3000, 254), 3);
  return static_cast<std::int16_t>(dots);
}

std::string OffsetText(std::int16_t dots, Unit unit, char decimal) {
  // To the nearest shown step, an exact half away from zero.
  const std::int64_t magnitude = dots < 0 ? -std::int64_t{dots} : dots;
  // Converting the magnitude and then restoring the sign makes -x display as the exact negative of
  // x.
  const std::int64_t sign = dots < 0 ? -1 : 1;
  if (unit == Unit::Inches)
    return FormatThousandths(sign * units::HundredthInchFromDots(magnitude, kOffsetDpi) * 10, 2, decimal);
  return FormatThousandths(sign * units::TenthMmFromDots(magnitude, kOffsetDpi) * 100, 1, decimal);
}

bool AdvancedDialog::OnInit() {
  view().SetText(kUnitX, UnitText(unit_));
  view().SetText(kUnitY, UnitText(unit_));
  const Thousandths bound = MaxOffset(unit_);
  const std::string range = "[ " + FormatThousandths(-bound, Decimals(unit_), decimal_) + " - " +
                            FormatThousandths(bound, Decimals(unit_), decimal_) + " ]";
  view().SetText(kRangeX, range);
  view().SetText(kRangeY, range);
  view().ClearItems(kRankList);
  for (std::uint32_t id : {str::kRankLight, str::kRankNormal, str::kRankDark}) view().AddItem(kRankList, Text(view(), id));
  view().SetCurSel(kRankList, RankPosition(target_.byEnergyRank));
  edits_.Set(view(), kOffsetXEdit, kValueX, OffsetText(target_.head.nVirtualOffsetX, unit_, decimal_));
  edits_.Set(view(), kOffsetYEdit, kValueY, OffsetText(target_.head.nVirtualOffsetY, unit_, decimal_));
  // A 0..1 range only tells OnUpDown the direction; the value itself lives in the edit.
  view().SetRange(kOffsetXSpin, {0, 1});
  view().SetRange(kOffsetYSpin, {0, 1});
  ShowBitmap(view(), kPicture, kOffsetBitmap);
  return true;
}

bool AdvancedDialog::OnUpDown(int id, int delta) {
  // One step is 0.01 inch or 0.1 mm, the last decimal the dialog shows.
  const Thousandths step = (delta > 0 ? 1 : -1) * (unit_ == Unit::Inches ? 10 : 100);
  const Thousandths bound = MaxOffset(unit_);
  if (id == kOffsetXSpin) edits_.Step(view(), kOffsetXEdit, step, -bound, bound);
  if (id == kOffsetYSpin) edits_.Step(view(), kOffsetYEdit, step, -bound, bound);
  return true;
}

void AdvancedDialog::OnClick(int id) {
  if (id != ui::IDOK) return DialogController::OnClick(id);
  const Thousandths x = ParseThousandths(view().Text(kOffsetXEdit), decimal_);
  const Thousandths y = ParseThousandths(view().Text(kOffsetYEdit), decimal_);
  const Thousandths bound = MaxOffset(unit_);
  // Both values are checked before anything is written, so a rejected OK leaves the paper
  // untouched and the dialog open.
  for (const auto& [value, rule] : {std::pair{x, str::kOffsetX}, std::pair{y, str::kOffsetY}}) {
    if (value < -bound || value > bound) {
      (void)Message(view(), res::FormatOne(Text(view(), str::kOutOfRange), Text(view(), rule)) + RangeLine(unit_, decimal_),
                    ui::MB_OK | ui::MB_ICONERROR);
      return;
    }
  }
  target_.head.nVirtualOffsetX = OffsetDots(x, unit_);
  target_.head.nVirtualOffsetY = OffsetDots(y, unit_);
  target_.byEnergyRank = RankOf(view().CurSel(kRankList));
  view().EndDialog(ui::IDOK);
}

void AdvancedDialog::OnHelp(int id, ui::HelpKind) { ShowEditorHelp(view(), kAdvancedHelp, id); }

}  // namespace klm::ct
