// The paper edit dialog (template 129): defines a new custom format or
// changes one. Add and Overwrite derive every printer-side field, check the
// input and register the formats at once; the dialog closes only when the
// registration succeeded, and a failed one leaves the list as it was.
#pragma once

#include <vector>

#include "paper-size-tool/editor_session.h"
#include "paper-size-tool/number_edit.h"
#include "paper-size-tool/paper_derivation.h"
#include "ui/dialog_controller.h"

namespace klm::ct {

// Results of the dialog besides IDCANCEL.
inline constexpr int kAddedResult = 1;
inline constexpr int kOverwrittenResult = 10;

enum class EditMode : std::uint8_t { New = 0, Edit = 1 };

class PaperEditDialog : public ui::DialogController {
 public:
  // `target` is the main dialog's working copy of the selected paper; the
  // dialog opens on it and leaves its results there. `selection` is the
  // position of the paper being edited.
  PaperEditDialog(EditorSession& session, SourcePaper& target, EditMode mode, int selection, bool adding_allowed)
      : session_(session), target_(target), mode_(mode), selection_(selection), adding_allowed_(adding_allowed),
        edits_(session.unit, session.decimal, false, 9'999'900) {}

  bool OnInit() override;
  void OnClick(int id) override;
  void OnEditChanged(int id) override;
  bool OnUpDown(int id, int delta) override;
  void OnHelp(int id, ui::HelpKind kind) override;

 private:
  void ShowType();
  PaperInput ReadInput() const;
  // Derives the target from the input; a refusal shown to the user is false.
  bool ApplyAndCheck(int edited_size);
  void Overwrite();
  void Add();
  // Registers the list; on failure puts `before` back and tells why.
  bool Register(std::vector<SourcePaper> before);

  EditorSession& session_;
  SourcePaper& target_;
  EditMode mode_;
  int selection_;
  bool adding_allowed_;
  bool continuous_ = false;
  bool setting_name_ = false;
  std::string name_;  // last accepted name
  std::vector<int> summary_places_;  // tops of the summary's lines, first to last
  NumberEdits edits_;
};

}  // namespace klm::ct
