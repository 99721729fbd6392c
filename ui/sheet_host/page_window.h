// What the property-sheet service hands a driver's pages on its C++ side:
// the window a page callback gets as hDlg (`PageWindow`), and the controller
// a dialog page's DlgProc points at (`DialogPageProc`). The records that
// carry these pointers are in compstui.h.
#pragma once

#include "resources/resource_library.h"
#include "ui/dialog_controller.h"
#include "ui/dialog_view.h"
#include "ui/sheet_host/compstui.h"

namespace klm::cpsui {

// The controller of a dialog page (what DlgPage::DlgProc points at). It gets
// its controls' notifications as any dialog's controller, and the sheet's:
// its window exists while its tab is shown, so OnApply and OnReset may come
// while it is not attached (check attached() before using view()). Only
// pages shown at least once hear OnApply and OnReset.
class DialogPageProc : public ui::DialogController {
 public:
  virtual void OnSetActive() {}
  // False keeps this page shown (its values are not acceptable yet).
  virtual bool OnKillActive() { return true; }
  // False refuses the apply: the sheet stays open.
  virtual bool OnApply() { return true; }
  // The sheet is cancelled.
  virtual void OnReset() {}
};

// What a page callback gets as hDlg.
class PageWindow {
 public:
  // The page's controls, and through them the prompts and the shell.
  virtual ui::DialogView& view() = 0;
  // Runs template `key` of `library` modally over the page.
  virtual int RunDialog(const res::ResourceLibrary& library, const res::DialogKey& key,
                        ui::DialogController& controller) = 0;

 protected:
  ~PageWindow() = default;
};

}  // namespace klm::cpsui
