/*
 * Runs the main preferences dialog: a banner, the information pane on the left and three tabbed
 * sheets, all sharing one Preferences object. OnInit snapshots the working settings for an
 * embedded Cancel, loads images, fills the summary and creates the pane and sheets; it then shows
 * the first sheet and refreshes the pane. When the dialog is embedded, OK and Cancel close it and
 * tell Preferences. Otherwise they are pressed on the owning property sheet through its callback.
 * Sheet is the common sheet base, and it has Preferences update the Apply state after each
 * command.
 */
#include "driver-ui/preferences/main_dialog.h"

#include <utility>

#include "driver-ui/preferences/download_page.h"
#include "driver-ui/preferences/info_pane.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheets.h"
#include "driver-ui/interface/klm71ui_exports.h"

namespace klm::driver::prefs {

namespace cp = klm::cpsui;
using ui::IDCANCEL;
using ui::IDOK;
using ui::Rect;

// ---- Sheet ----

void Sheet::OnCommand(int id, ui::Notify code) {
  DialogController::OnCommand(id, code);
  // Any command on a sheet may change the working settings, so Preferences is asked to update the
  // Apply state after it.
  prefs_.UpdateApplyState();
}

void Sheet::OnHelp(int id, ui::HelpKind) { (void)ui::help::ShowContextHelp(view(), prefs_.help_book(), help_, id); }

// ---- MainDialog ----

MainDialog::MainDialog(Preferences& prefs, std::string owner_title)
    : prefs_(prefs), owner_title_(std::move(owner_title)) {}

MainDialog::~MainDialog() = default;

bool MainDialog::OnInit() {
  view().SetTitle(owner_title_);
  PrinterContext& context = prefs_.context();
  // This copy is what an embedded Cancel puts back.
  prefs_.snapshot = context.working;
  for (int i = 0; i < kCutPictureCount; ++i)
    prefs_.cut_table[i] = {(i >> 3) & 1, (i >> 2) & 1, (i >> 1) & 1, i & 1};

  const res::ResourceLibrary* resources = prefs_.resources();
  if (resources != nullptr) {
    prefs_.images = LoadImages(resources, prefs_.own_resources());
    // Images count as loaded only when the banner picture came through, and every later picture
    // use checks this flag.
    prefs_.images_loaded = static_cast<bool>(prefs_.images.banner);
    // The summary from the settings first; each sheet then writes its own
    // lines as it shows them, so the pane says what the sheets say.
    prefs_.SummariseAll();

    pane_ = std::make_unique<InfoPane>(prefs_);
    pane_view_ = view().CreateChild(res::DialogKey("PRNINF_SHEET"), *pane_, kPaneHost);

    // Tab captions and sheets are made only when resources exist; ShowSheet skips any sheet that
    // has no view.
    for (int i = 0; i < 3; ++i) view().AddItem(kTabControl, prefs_.String(kStrTabs[i]));
    for (int i = 0; i < 3; ++i) {
      sheets_[i] = MakeSheet(i, prefs_);
      sheet_views_[i] = view().CreateChild(res::DialogKey(kSheetTemplates[i]), *sheets_[i], kTabControl);
    }
  }
  if (prefs_.images_loaded) {
    const Images& im = prefs_.images;
    view().SetButtonPictures(kUpdateButton, im.update[0], im.update[2], im.update[1], ui::kMagenta);
    view().SetDrawing(kUpdateButton, PictureButtonCaption(view(), kUpdateButton));
    view().SetDrawing(kBannerIcon, {ui::DrawPicture{im.banner_icon, {}, ui::Fit::Natural, ui::kMagenta}});
  }
  // The banner is drawn either way, with a plain fill in place of a missing picture.
  DrawBanner();
  ShowSheet(0);
  if (pane_ && pane_view_) pane_->Refresh();

  // Apply belongs to the per-user defaults only; elsewhere OK and Cancel
  // move right into the places of Cancel and Apply.
  if ((context.mode & DM_USER_DEFAULT) == 0) {
    // Both rectangles are read before either move, so OK lands where Cancel was, not where Cancel
    // has just gone.
    const Rect apply = view().ControlRect(kApply), cancel = view().ControlRect(IDCANCEL);
    view().Show(kApply, false);
    view().Enable(kApply, false);
    view().MoveControl(IDCANCEL, apply);
    view().MoveControl(IDOK, cancel);
  } else {
    // For per-user defaults, Apply starts enabled only when WorkingDiffers reports a difference.
    view().Enable(kApply, prefs_.WorkingDiffers());
  }
  return true;
}

void MainDialog::DrawBanner() {
  const Rect band = view().ControlRect(kBanner);
  std::vector<ui::DrawOp> ops;
  if (prefs_.images_loaded) ops.push_back(ui::DrawPicture{prefs_.images.banner, {}, ui::Fit::StretchWidth, std::nullopt});
  else ops.push_back(ui::DrawFill{{0, 0, band.w, band.h}, 0x1F3A5F});
  // The text goes at dialog point (130, 10), shifted into the banner control's own coordinates.
  ops.push_back(ui::DrawText{"LM-7100", 130 - band.x, 10 - band.y, 0xFFFFFF, "Arial", 18, 700});
  view().SetDrawing(kBanner, std::move(ops));
}

void MainDialog::ShowSheet(int index) {
  // Out-of-range indices, such as a selection of -1, are ignored.
  if (index < 0 || index > 2) return;
  tab_ = index;
  view().SetCurSel(kTabControl, index);
  for (int i = 0; i < 3; ++i) {
    if (sheet_views_[i] == nullptr) continue;
    sheet_views_[i]->SetWindowVisible(i == index);
    // Hidden sheets are disabled as well, so only the visible one takes input.
    sheets_[i]->set_enabled(i == index);
  }
  if (sheet_views_[index] != nullptr) {
    // A FirstFocus of 0 leaves the focus where it is.
    if (const int focus = sheets_[index]->FirstFocus(); focus != 0) sheet_views_[index]->SetFocus(focus);
  }
}

void MainDialog::OnSelChange(int id) {
  if (id == kTabControl) ShowSheet(view().CurSel(kTabControl));
}

bool MainDialog::OnKey(ui::Key key, int modifiers) {
  if (key != ui::Key::Tab || (modifiers & ui::kCtrl) == 0) return false;
  // Ctrl+Tab and Ctrl+Shift+Tab walk the tabs round.
  ShowSheet((modifiers & ui::kShift) ? (tab_ + 2) % 3 : (tab_ + 1) % 3);
  return true;
}

void MainDialog::CommitPending() {
  // Only the first sheet is asked to take typed values that its timer has not committed yet.
  if (sheets_[0]) sheets_[0]->CommitPending();
}

void MainDialog::PressOwner(std::intptr_t button) {
  PrinterContext& c = prefs_.context();
  // Without a sheet callback, the press is dropped.
  if (c.sheetCallback != nullptr) (void)c.sheetCallback(c.sheetHandle, cp::CPSFUNC_PRESS_BUTTON, button, 0);
}

void MainDialog::OnCommand(int id, ui::Notify code) {
  DialogController::OnCommand(id, code);
  // Apply itself is handed on posted, so the last accepted settings are not
  // those yet: it leaves its button disabled, and the next change decides.
  if (attached() && id != IDOK && id != IDCANCEL && id != kApply) prefs_.UpdateApplyState();
}

void MainDialog::OnClick(int id) {
  PrinterContext& context = prefs_.context();
  switch (id) {
    case IDOK:
      // Typed values are committed first so that closing does not lose them.
      CommitPending();
      if (prefs_.embedded()) {
        view().EndDialog(IDOK);
        prefs_.MainDialogClosed();
      } else {
        PressOwner(cp::PSBTN_OK);
      }
      break;
    case IDCANCEL:
      if (prefs_.embedded()) {
        // An embedded Cancel restores the snapshot taken in OnInit before closing.
        context.working = prefs_.snapshot;
        view().EndDialog(IDCANCEL);
        prefs_.MainDialogClosed();
      } else {
        PressOwner(cp::PSBTN_CANCEL);
      }
      break;
    case kApply:
      CommitPending();
      // The feed and resolution being applied are stored in the context as the last applied ones
      // before the owner's Apply is pressed.
      context.LastFeedDots = context.working.priv.Feed;
      context.LastYResolution = context.working.pub.dmYResolution;
      if (sheets_[0]) sheets_[0]->RememberApplied();
      PressOwner(cp::PSBTN_APPLYNOW);
      view().SetFocus(IDOK);
      // Apply stays disabled until a later command, other than OK, Cancel or Apply, updates its
      // state in OnCommand.
      view().Enable(kApply, false);
      break;
    case kHelp: {
      // tab_ indexes this table, and ShowSheet keeps it within 0-2.
      static constexpr std::uint32_t kTabHelp[3] = {ui::help::kBasicTab, ui::help::kAdvancedTab, ui::help::kOtherTab};
      (void)view().shell().ShowHelp(prefs_.help_book(), kTabHelp[tab_]);
      break;
    }
    case kUpdateButton:
      (void)OpenDownloadPage(view(), prefs_.context());
      break;
    default: break;
  }
}

void MainDialog::OnHelp(int id, ui::HelpKind) {
  (void)ui::help::ShowContextHelp(view(), prefs_.help_book(), ui::help::kMainDialog, id);
}

void MainDialog::OnActivate(bool active) {
  // The Other sheet re-reads what the printer side allows when the window
  // comes back (another window may have changed it).
  if (active && tab_ == 2 && sheets_[2]) sheets_[2]->OnMessage(kMsgReenable, 1, 0);
}

void MainDialog::OnDestroy() {
  // Any help window opened from the dialog closes along with it.
  view().shell().CloseHelp();
  prefs_.MainDialogClosed();
}

}  // namespace klm::driver::prefs
