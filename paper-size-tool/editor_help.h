// F1 and right clicks in the editor's dialogs open the package's help book
// (in the driver's data folder) at the control's topic.
#pragma once

#include <span>

#include "ui/help/context_help.h"

namespace klm::ct {

inline constexpr std::span<const ui::help::HelpPair> kMainHelp = ui::help::kEditorMainDialog;
inline constexpr std::span<const ui::help::HelpPair> kPaperHelp = ui::help::kEditorPaperDialog;
inline constexpr std::span<const ui::help::HelpPair> kAdvancedHelp = ui::help::kEditorAdvancedDialog;

// Controls the table lacks (and the window itself) open the editor's page.
void ShowEditorHelp(ui::DialogView& view, std::span<const ui::help::HelpPair> table, int id);

}  // namespace klm::ct
