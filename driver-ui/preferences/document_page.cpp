#include "driver-ui/preferences/document_page.h"

#include "driver-ui/preferences/preferences.h"
#include "ui/help/context_help.h"

namespace klm::driver::prefs {

int SheetTabCount(const ui::DialogView& sheet) {
  for (int id : sheet.ControlIds()) {
    if (sheet.Kind(id) != res::ControlKind::Tab) continue;
    if (const int n = sheet.ItemCount(id); n > 0) return n;
  }
  return 0;
}

bool DocumentPage::OnInit() {
  PrinterContext& c = prefs_.context();
  c.sheetWindow = &view();
  ui::DialogView* sheet = view().Parent();
  const int tabs = sheet ? SheetTabCount(*sheet) : 0;
  const auto pages = c.sheetCallback ? c.sheetCallback(c.sheetHandle, cpsui::CPSFUNC_GET_PAGECOUNT, 0, 0) : 0;
  if (tabs != pages || sheet == nullptr) {
    prefs_.set_embedded(true);
    c.Embedded = 1;
    return true;
  }
  // The main dialog first: only once it stands may the sheet step aside, or
  // the application would be left with an invisible modal window.
  if (prefs_.OpenMainDialog(view())) sheet->SetWindowVisible(false);
  return true;
}

void DocumentPage::OnClick(int id) {
  if (id == kOpenMainDialog) (void)prefs_.OpenMainDialog(view());
}

void DocumentPage::OnHelp(int id, ui::HelpKind) {
  (void)ui::help::ShowContextHelp(view(), prefs_.help_book(), ui::help::kClassicPage, id);
}

void DocumentPage::OnReset() {
  PrinterContext& c = prefs_.context();
  c.LengthTextChanged = 0;
  const Devmode& s = c.snapshot;
  Devmode& w = c.working;
  w.priv.Unit = s.priv.Unit;
  w.priv.EntryId = s.priv.EntryId;
  w.priv.PrevEntryId = s.priv.PrevEntryId;
  w.priv.PaperGroup = s.priv.PaperGroup;
  w.pub.dmOrientation = s.pub.dmOrientation;
}

}  // namespace klm::driver::prefs
