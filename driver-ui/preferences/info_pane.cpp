/*
 * Drives the information pane and the support dialog it opens. OnInit colours the pane's text
 * slots blue, except the cut-picture slot, then lays out the label picture and greys lines.
 * Refresh redraws only the slots that Preferences has marked dirty, lays the picture out again
 * when the paper slot changed, and clears every mark, so the settings code must set the dirty
 * flags before calling it. The support button runs SupportDialog modally. That dialog shows
 * version text and pictures from the resource library and opens the download page from its button.
 */
#include "driver-ui/preferences/info_pane.h"

#include "driver-ui/preferences/download_page.h"
#include "driver-ui/preferences/preferences.h"
#include "ui/help/context_help.h"

namespace klm::driver::prefs {

using ui::IDCANCEL;
using ui::IDOK;
using ui::Rect;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kGrey = 0x808080;

// Pane controls that show summary text, in slot order.
constexpr int kSlotControls[kSlotCount] = {1051, 1048, 1046, 1047, 0, 0, 1056, 1057,
                                           1058, 1052, 1050, 1060, 1061, 0, 1062, 1059};

// The support dialog's pictures.
constexpr std::uint32_t kSupportPictureId = 156;
constexpr std::uint32_t kDownloadPictures[3] = {151, 152, 153};  // normal, hot, pressed
constexpr std::uint32_t kStrVersion = 3015, kStrNotice = 3018;

}  // namespace

// Out-of-range kinds fall back to 0, so landscape 1 with kind 7 reads row 5, the landscape kind-0
// row.
const PaneLayoutRow& PaneLayoutFor(int landscape, int paper_kind) {
  if (paper_kind < 0 || paper_kind > 4) paper_kind = 0;
  return kPaneLayout[(landscape ? 5 : 0) + paper_kind];
}

// Slots outside 0..kSlotCount-1 map to 0, the same as a slot the pane does not show.
int SlotControl(int slot) { return slot >= 0 && slot < kSlotCount ? kSlotControls[slot] : 0; }

bool InfoPane::OnInit() {
  view().SetBackground(kWhite);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // The cut-picture slot holds a drawing, not text, so it gets no text colour.
    if (const int id = SlotControl(slot); id != 0 && slot != kSlotCutPicture) view().SetTextColour(id, kBlue);
  }
  LayOutPicture();
  Colour();
  return true;
}

void InfoPane::Refresh() {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // Slots that are not marked dirty keep what they already show.
    if (!prefs_.dirty[slot]) continue;
    const int id = SlotControl(slot);
    if (id == 0) continue;
    // The cut-picture slot shows prefs_.cut_picture, or an empty drawing when that picture is
    // empty.
    if (slot == kSlotCutPicture) {
      if (prefs_.cut_picture)
        view().SetDrawing(id, {ui::DrawPicture{prefs_.cut_picture, {}, ui::Fit::Natural, ui::kMagenta}});
      else
        view().SetDrawing(id, {});
      continue;
    }
    view().SetText(id, prefs_.text[slot]);
    // LayOutPicture reads prefs_.landscape and prefs_.paper_kind, so it runs again whenever the
    // paper slot is redrawn.
    if (slot == kSlotPaper) LayOutPicture();
  }
  // Marks are cleared even for slots with no control, so they are not looked at again on the next
  // refresh.
  prefs_.dirty.fill(false);
  // Colour runs on every refresh, whatever was dirty, because it reads the working settings
  // directly.
  Colour();
}

// The label picture for the paper kind and orientation, with the length,
// width and feed written around it where the picture leaves room.
void InfoPane::LayOutPicture() {
  const PaneLayoutRow& row = PaneLayoutFor(prefs_.landscape, prefs_.paper_kind);
  const Rect place = view().ControlRect(kPicturePlace);
  const bool portrait = prefs_.landscape == 0;
  view().SetAlignment(kWidthLabel, portrait ? res::kCentre : 0);
  view().SetAlignment(kLengthLabel, portrait ? res::kRight : res::kCentre);
  view().SetAlignment(kFeedLabel, portrait ? 0 : res::kCentre);
  // Offsets are taken from the top-left corner of the place: portrait kind 0 puts the length label
  // at (place.x - 48, place.y + 49).
  const std::pair<int, std::pair<int, int>> labels[] = {{kLengthLabel, {row.length_x, row.length_y}},
                                                        {kWidthLabel, {row.width_x, row.width_y}},
                                                        {kFeedLabel, {row.feed_x, row.feed_y}}};
  for (const auto& [id, offset] : labels)
    view().MoveControl(id, {place.x + offset.first, place.y + offset.second, kPaneLabelWidth, kPaneLabelHeight});
  // A label moved off the pane (a fixed-length paper has no feed) must not
  // show at its old place.
  view().Show(kFeedLabel, place.x + row.feed_x >= 0);
  const ui::Picture* picture = nullptr;
  // The picture comes only from images that were loaded; paper_kind % 5 keeps the column within
  // the five kinds of each orientation.
  if (prefs_.images_loaded) picture = &prefs_.images.paper[prefs_.landscape ? 1 : 0][prefs_.paper_kind % 5];
  // When no picture was loaded, or it is empty, the place's drawing is cleared so that no earlier
  // picture stays.
  if (picture != nullptr && *picture)
    view().SetDrawing(kPicturePlace, {ui::DrawPicture{*picture, {}, ui::Fit::Natural, ui::kMagenta}});
  else
    view().SetDrawing(kPicturePlace, {});
  // The labels around the picture are repainted with it.
  view().Invalidate(kPictureArea);
  for (const auto& [id, offset] : labels) view().Invalidate(id);
}

void InfoPane::Colour() {
  const Devmode& w = prefs_.work();
  // The rear-blank line is greyed when CutRearBlank is 0, and the distributed line is greyed
  // whenever distributed_on is anything but 1.
  view().SetTextColour(kCutRearBlankLine, w.priv.CutRearBlank == 0 ? kGrey : kBlue);
  view().SetTextColour(kDistributedLine, prefs_.distributed_on != 1 ? kGrey : kBlue);
}

void InfoPane::OnClick(int id) {
  if (id != kSupportButton) return;
  // The dialog object lives on the stack for the modal run, and its result is ignored.
  SupportDialog support(prefs_);
  (void)view().RunModal(res::DialogKey("SUPPORT_DLG"), support);
}

void InfoPane::OnHelp(int id, ui::HelpKind) {
  (void)ui::help::ShowContextHelp(view(), prefs_.help_book(), ui::help::kInformationPane, id);
}

// ---- SupportDialog ----

bool SupportDialog::OnInit() {
  const res::ResourceLibrary* lib = view().library();
  // Without a library, or for a missing string, the format text is empty.
  auto text = [lib](std::uint32_t id) { return lib ? lib->LoadString(id).value_or("") : std::string(); };
  // The white fill covers the control's own width and height, starting from its origin.
  view().SetDrawing(kSupportWhite, {ui::DrawFill{{0, 0, view().ControlRect(kSupportWhite).w,
                                                  view().ControlRect(kSupportWhite).h},
                                                 kWhite}});
  view().SetText(kSupportVersion, res::FormatOne(text(kStrVersion), kDriverVersion));
  view().SetText(kSupportDate, kDriverDate);
  view().SetText(kSupportNotice, res::FormatOne(text(kStrNotice), kNoticeYears));
  if (lib != nullptr) {
    if (auto bmp = lib->Bitmap(kSupportPictureId))
      view().SetDrawing(kSupportPicture, {ui::DrawPicture{ui::Picture::FromBytes(kSupportPictureId, *bmp), {},
                                                          ui::Fit::Natural, ui::kMagenta}});
    // The download button gets pictures only when all three faces load; if any is missing, the
    // button gets no pictures at all.
    ui::Picture faces[3];
    bool all = true;
    for (int i = 0; i < 3; ++i) {
      auto bmp = lib->Bitmap(kDownloadPictures[i]);
      if (!bmp) {
        all = false;
        break;
      }
      faces[i] = ui::Picture::FromBytes(kDownloadPictures[i], *bmp);
    }
    if (all) {
      view().SetButtonPictures(kSupportDownload, faces[0], faces[1], faces[2], ui::kMagenta);
      // The caption is drawn over the button pictures.
      view().SetDrawing(kSupportDownload, PictureButtonCaption(view(), kSupportDownload));
    }
  }
  return true;
}

void SupportDialog::OnClick(int id) {
  // OK and Cancel both end the dialog with 1, because it has no result to report.
  if (id == IDOK || id == IDCANCEL) view().EndDialog(1);
  else if (id == kSupportDownload) (void)OpenDownloadPage(view(), prefs_.context());
}

}  // namespace klm::driver::prefs
