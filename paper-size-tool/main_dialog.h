// The editor's main window (template 102): every paper format of the model
// in one list, presets first, with New, Edit, Delete, Export, Import and
// Options. Checks the required files and loads the papers when it opens.
#pragma once

#include "paper-size-tool/editor_session.h"
#include "ui/dialog_controller.h"

namespace klm::ct {

class MainDialog : public ui::DialogController {
 public:
  explicit MainDialog(EditorSession& session) : session_(session) {}

  bool OnInit() override;
  void OnClick(int id) override;
  void OnSelChange(int id) override;
  void OnHelp(int id, ui::HelpKind kind) override;

  int selection() const { return selection_; }
  bool modified() const { return modified_; }

 private:
  // Empties the list box, lists the papers in the current unit and selects
  // `index` (clamped; nothing when the list is empty).
  void Rebuild(int index);
  // Shows the selected paper, or clears everything when none is selected.
  void Selected();
  void New();
  void Edit();
  void RunEditor(int mode, bool adding_allowed);
  void Delete();
  void Export();
  void Import();

  EditorSession& session_;
  SourcePaper scratch_;  // the selected paper, and the edit dialog's working copy
  int selection_ = -1;
  bool modified_ = false;
};

}  // namespace klm::ct
