// The advanced paper settings (template 134): the print-position offsets
// across and along the paper and the print energy rank of the paper being
// defined. OK writes them into the paper; Cancel changes nothing.
#pragma once

#include "paper-data/source_text.h"
#include "paper-size-tool/number_edit.h"
#include "ui/dialog_controller.h"

namespace klm::ct {

// Offsets are limited to 150 mm either way (5.910 inch).
inline constexpr Thousandths kMaxOffsetMm = 150000;
inline constexpr Thousandths kMaxOffsetInch = 5910;

// Energy rank by list position: light, normal, dark.
int RankPosition(std::uint8_t rank);
std::uint8_t RankOf(int position);

// Offset in dots from thousandths of the unit, and back as the dialog shows it.
std::int16_t OffsetDots(Thousandths value, Unit unit);
std::string OffsetText(std::int16_t dots, Unit unit, char decimal);

class AdvancedDialog : public ui::DialogController {
 public:
  AdvancedDialog(paperdata::SourcePaper& target, Unit unit, char decimal)
      : target_(target), unit_(unit), decimal_(decimal), edits_(unit, decimal, true, 999'900) {}

  bool OnInit() override;
  void OnClick(int id) override;
  void OnEditChanged(int id) override { (void)edits_.Changed(view(), id); }
  bool OnUpDown(int id, int delta) override;
  void OnHelp(int id, ui::HelpKind kind) override;

 private:
  paperdata::SourcePaper& target_;
  Unit unit_;
  char decimal_;
  NumberEdits edits_;
};

}  // namespace klm::ct
