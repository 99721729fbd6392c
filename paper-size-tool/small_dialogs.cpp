#include "paper-size-tool/small_dialogs.h"

#include "paper-size-tool/editor_ids.h"

namespace klm::ct {

namespace {
constexpr int kVersionText = 1048, kCopyrightText = 1047, kIconPicture = 1049;
constexpr int kMillimetres = 1031, kInches = 1032;
}  // namespace

bool AboutDialog::OnInit() {
  view().SetText(kVersionText, res::FormatOne(Text(view(), str::kVersion), kEditorVersion));
  view().SetText(kCopyrightText, res::FormatOne(Text(view(), str::kCopyright), kEditorYears));
  ShowBitmap(view(), kIconPicture, kIconBitmap);
  return true;
}

bool OptionsDialog::OnInit() {
  view().SetCheck(unit_ == Unit::Inches ? kInches : kMillimetres, ui::BST_CHECKED);
  view().SetCheck(unit_ == Unit::Inches ? kMillimetres : kInches, ui::BST_UNCHECKED);
  return true;
}

void OptionsDialog::OnClick(int id) {
  // Only OK stores the choice; any other button leaves the unit as it was before the base class
  // handles the click.
  if (id == ui::IDOK) unit_ = view().Check(kMillimetres) == ui::BST_CHECKED ? Unit::Millimetres : Unit::Inches;
  DialogController::OnClick(id);
}

}  // namespace klm::ct
