// The page the driver adds to the common property sheet (template 400). It
// decides the presentation: alone in its sheet it gives way to the main
// dialog; among other parties' pages it stays, and opens the main dialog
// only on demand.
#pragma once

#include "ui/sheet_host/page_window.h"

namespace klm::driver::prefs {

class Preferences;

inline constexpr int kOpenMainDialog = 1101;

class DocumentPage : public cpsui::DialogPageProc {
 public:
  explicit DocumentPage(Preferences& prefs) : prefs_(prefs) {}
  bool OnInit() override;
  void OnClick(int id) override;
  void OnHelp(int id, ui::HelpKind kind) override;
  bool OnApply() override { return true; }  // the result is stored by the sheet's SET_RESULT
  void OnReset() override;

 private:
  Preferences& prefs_;
};

// The number of tabs of the first tab control among `sheet`'s controls that
// has any (what a page finds walking its siblings); 0 when none has.
int SheetTabCount(const ui::DialogView& sheet);

}  // namespace klm::driver::prefs
