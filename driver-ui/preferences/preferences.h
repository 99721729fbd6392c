// The printing preferences: the dialog object a document sheet's context
// carries (`Preferences`), the page it adds to the common property sheet and
// the presentation it chooses there (its own main dialog in place of a sheet
// that holds nothing else, or the classic page among other parties' pages).
//
// Everything here is toolkit-free: the windows are controllers on the
// `ui/` core, drawn from the templates of "\3\KLM71r.dll".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/core/printer_context.h"
#include "resources/resource_library.h"
#include "ui/drawing.h"
#include "ui/sheet_host/compstui.h"

namespace klm::ui {
class DialogView;
}

namespace klm::driver::prefs {

class MainDialog;
class DocumentPage;

// Slots of the summary the information pane shows (which sheet writes which).
enum Slot : int {
  kSlotPaper = 0,
  kSlotWidth = 1,
  kSlotLength = 2,
  kSlotFeed = 3,
  kSlotCopies = 6,
  kSlotQuality = 7,
  kSlotQuality2 = 8,
  kSlotCutPicture = 9,
  kSlotCutRearBlank = 10,
  kSlotBrightness = 11,
  kSlotContrast = 12,
  kSlotDistributed = 14,
  kSlotHalftone = 15,
  kSlotCount = 16,
};

// Messages between the dialog's windows.
inline constexpr std::uint32_t kMsgRefresh = 40005;      // to the pane: show the marked slots
inline constexpr std::uint32_t kMsgUnitChanged = 40006;  // to the Basic sheet
inline constexpr std::uint32_t kMsgReenable = 0x000A;    // to the Other sheet: its window enabled again

// Pictures of the resource library the main dialog loads at once, in this
// order; then the driver library's own sixteen cut-option pictures.
inline constexpr std::uint32_t kPaperPictures[2][5] = {{129, 130, 123, 124, 157}, {125, 126, 127, 128, 158}};
inline constexpr std::uint32_t kUpdatePictures[3] = {136, 137, 138};  // normal, pressed, hot
inline constexpr std::uint32_t kCopyOrderPictures[6] = {140, 141, 142, 144, 145, 146};
inline constexpr std::uint32_t kHalftonePictures[3] = {132, 133, 134};
inline constexpr std::uint32_t kUnusedPicture = 135;
inline constexpr std::uint32_t kBannerPicture = 149;
inline constexpr std::uint32_t kBannerIconPicture = 131;
inline constexpr std::uint32_t kFirstCutPicture = 130;
inline constexpr int kCutPictureCount = 16;

struct Images {
  ui::Picture paper[2][5];
  ui::Picture update[3];
  ui::Picture copy_order[6];
  ui::Picture halftone[3];
  ui::Picture unused;
  ui::Picture banner;
  ui::Picture banner_icon;
  ui::Picture cut[kCutPictureCount];
};

// A picture button's caption, written in white right of its icon (the
// pictures leave x 30 on free for it, so it can be translated).
std::vector<ui::DrawOp> PictureButtonCaption(const ui::DialogView& view, int id);

// The minimum and maximum display lengths of the DEVMODE's unit, the
// minimum raised by its feed; set whenever the dialog starts or the unit changes.
void SetDisplayLimits(Devmode& devmode);

// All 41 pictures, or none: a library that lacks one gives an empty set
// (the dialog then shows no pictures).
Images LoadImages(const res::ResourceLibrary* resources, const res::ResourceLibrary* own);

// The dialog object of a document sheet's context: made with the context,
// destroyed with it (DialogHooks).
class Preferences {
 public:
  explicit Preferences(PrinterContext& context);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  PrinterContext& context() { return context_; }
  Devmode& work() { return context_.working; }
  const Devmode& defaults() const { return context_.driverDefault; }

  // The resource library of the dialogs ("\3\KLM71r.dll"), read on first
  // use; nullptr when it cannot be read.
  const res::ResourceLibrary* resources();
  // The driver library's own pictures ("\3\KLM71ui.res").
  const res::ResourceLibrary* own_resources();
  std::string String(std::uint32_t id);

  // Reads the printer's catalogue again (the paper-format editor may have
  // changed it) and swaps it in only when the read succeeded; on failure the
  // catalogue in use stays and the reason comes back.
  Status RereadCatalogue();
  std::filesystem::path help_book() const;

  // ---- the page of the property sheet ----
  // The page and the two option items of Part "document sheet": built into
  // the context's arena. nullptr when memory or the resource library is missing.
  cpsui::ComPropSheetUi* BuildPage(int display_mode);
  bool embedded() const { return embedded_; }
  void set_embedded(bool embedded) { embedded_ = embedded; }

  // ---- the main dialog ----
  // Opens the main dialog over `page` (a window of the property sheet).
  // False when it could not be created; nothing else changed then.
  bool OpenMainDialog(ui::DialogView& page);
  MainDialog* main_dialog() { return main_.get(); }
  // The main dialog ended or its window went (its controller is kept until
  // the next open); the classic page shows what it left.
  void MainDialogClosed();

  // Filled when the main dialog opens.
  Devmode snapshot{};
  Images images;
  bool images_loaded = false;
  // CutTable: row i holds the four bits of i, most significant first:
  // cut every label, mirror, reserved, not cut at the end.
  std::array<std::array<int, 4>, kCutPictureCount> cut_table{};

  // ---- the summary ----
  std::array<bool, kSlotCount> dirty{};
  std::array<std::string, kSlotCount> text;
  int paper_kind = 0;    // 0-4
  int landscape = 0;     // 0 portrait, 1 landscape
  int cut_picture_index = 0;
  ui::Picture cut_picture;
  int distributed_on = 0;
  int fixed_length_paper = 0;
  // Every slot from the working settings (when the main dialog opens).
  void SummariseAll();
  // Sets a slot's text and marks it for the next refresh.
  void SetSlot(int slot, std::string value);
  // The pane shows every marked slot (the refresh message).
  void RefreshSummary();

  // The Apply button follows whether the working settings differ from the
  // last accepted ones.
  void UpdateApplyState();
  bool WorkingDiffers() const;

 private:
  PrinterContext& context_;
  std::unique_ptr<res::ResourceLibrary> resources_;
  std::unique_ptr<res::ResourceLibrary> own_;
  // The catalogue read last by RereadCatalogue; the context's points into it.
  std::unique_ptr<StandaloneCatalogue> catalogue_;
  bool resources_tried_ = false, own_tried_ = false;
  bool embedded_ = false;
  std::unique_ptr<DocumentPage> page_;
  std::unique_ptr<MainDialog> main_;
};

// Installs the preferences dialog as the maker of every context's dialog
// object (KLM71ui does it when it is loaded; tests that link the dialog do
// it themselves).
void RegisterPreferencesDialog();

// The dialog object of `context`, if it has one.
Preferences* PreferencesOf(PrinterContext& context);

}  // namespace klm::driver::prefs
