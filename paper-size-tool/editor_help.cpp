#include "paper-size-tool/editor_help.h"

#include "platform/machine_root.h"

namespace klm::ct {

void ShowEditorHelp(ui::DialogView& view, std::span<const ui::help::HelpPair> table, int id) {
  std::uint32_t context = ui::help::ContextFor(table, id);
  if (context == 0) context = ui::help::kPaperFormatEditor;
  // A missing book shows nothing; the editor works without it.
  (void)view.shell().ShowHelp(platform::DriverDataDirectory() / "KLM71v.chm", context);
}

}  // namespace klm::ct
