/*
 * Lists the LM-7100 printers for the user to pick from, and on OK keeps the list control's text as
 * the chosen name unless it is longer than kNameLimit.
 */
#include "utility/app/select_dialog.h"

#include "utility/driver_info_codes.h"

namespace klm::utility::app {

bool SelectDialog::OnInit() {
  for (const std::string& name : Lm7100Printers()) view().AddItem(control::kPrinterList, name);
  view().SetCurSel(control::kPrinterList, 0);
  view().SetTitle(app_.selection_title);
  return true;
}

void SelectDialog::OnClick(int id) {
  if (id == ui::IDOK) {
    std::string name = view().Text(control::kPrinterList);
    // A name of exactly kNameLimit characters is still accepted.
    if (name.size() > kNameLimit) {
      // Refused rather than cut: a cut name would set up another printer.
      (void)view().prompts().MessageBox(app_.Format(text::kNameTooLong, name), "", ui::MB_OK | ui::MB_ICONERROR);
      return;
    }
    chosen_ = std::move(name);
    view().EndDialog(0);
    return;
  }
  // Cancel ends with 1 and leaves chosen_ empty.
  if (id == ui::IDCANCEL) view().EndDialog(1);
}

void SelectDialog::OnHelp(int id, ui::HelpKind kind) {
  if (kind == ui::HelpKind::F1) app_.ShowHelp(view(), id);
}

}  // namespace klm::utility::app
