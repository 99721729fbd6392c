// The user label-format editor (dialog 500), opened from the classic page:
// named combinations of a catalogue paper with a label length and a feed,
// saved into the context's working table (written to "\3\KLM71v.dat" only
// when the property sheet is accepted), imported from and exported to
// files, restored from the shipped "\3\KLM71v.org". Only an administrator
// changes anything; anyone else sees the formats read-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver-ui/layout/display_units.h"
#include "driver-ui/preferences/user_format_table.h"
#include "driver-ui/core/user_formats.h"
#include "ui/dialog_controller.h"

namespace klm::driver {
struct PrinterContext;
struct PaperEntry;
}

namespace klm::driver::prefs {

class Preferences;

inline constexpr int kEditorTemplate = 500;
// Controls of dialog 500 besides those it shares with the classic page.
inline constexpr int kSaveFormat = 517, kDeleteFormat = 518, kImportFormats = 530, kExportFormats = 531;
inline constexpr int kRestoreFormats = 416;
inline constexpr int kLabelPicture = 460, kLabelArea = 462;
inline constexpr int kReadOnlyNote = 540;
inline constexpr std::uint32_t kFirstLabelPicture = 110;

// Strings of the editor's messages and file dialogs.
inline constexpr std::uint32_t kStrEditorCaption = 1011, kStrGroupFull = 3046, kStrUnreadable = 3047,
                               kStrAdminOnly = 3048, kStrNotWritten = 3049, kStrBlankName = 3050,
                               kStrNameNotInCodePage = 3051, kStrNameTooLong = 3052;
inline constexpr std::uint32_t kStrFilterNames[3] = {3040, 3041, 3042}, kStrFilterPatterns[3] = {3043, 3044, 3045};

// Hundredths of an inch to hundredths of a millimetre as the editor stores
// them (up when the remainder exceeds 503), then held in low*10 .. high*10.
std::uint32_t ToHundredthsMm(DisplayValue hundredth_inch, DisplayValue low, DisplayValue high);

// Which of the ten label pictures shows a paper: its split kind (0-3) in
// landscape, plus 4 in portrait; a type-11 paper 8 (landscape) or 9.
int LabelPictureIndex(const PaperEntry& entry, int orientation);

// Where the preview's texts go: for picture `f`, the anchor of each of the
// four texts (length, width or name, feed, feed), -1 for none.
struct TextAnchor {
  int dx, dy;
  int placement;  // 0 centred above, 1 centred below, 2 right, 3 left (vertically centred)
};
int AnchorOf(int picture, int text);
const TextAnchor& Anchor(int anchor);
// Where a text of `w` x `h` pixels goes by `anchor`, relative to the
// picture's top-left.
ui::Rect PlaceText(const TextAnchor& anchor, int w, int h);
// The preview's text size: a fixed-pitch face, so `chars` decide the width.
inline constexpr int kPreviewTextHeight = 11, kPreviewCharWidth = 7;

struct EditorOutcome {
  bool accepted = false;
};

// Runs the editor over `page`. Cancel (or the close box) gives back every
// format, the page's selected format and its user-format mode as they were.
EditorOutcome RunUserFormatEditor(ui::DialogView& page, Preferences& prefs, bool& user_format_mode);

class UserFormatEditor : public ui::DialogController {
 public:
  UserFormatEditor(Preferences& prefs, std::string separator, bool administrator);

  bool OnInit() override;
  void OnClick(int id) override;
  void OnSelChange(int id) override;
  void OnComboEdit(int id) override;
  void OnEditUpdate(int id) override;
  void OnKillFocus(int id) override;
  void OnScroll(int id, ui::ScrollCode code, int pos) override;
  void OnTimer(int timer) override;
  void OnHelp(int id, ui::HelpKind kind) override;

  const UserFormat& edited() const { return edit_; }
  // Slots of the listed formats (the editor's group, no type-11 papers).
  const std::vector<int>& listed() const { return listed_; }

 private:
  void Initialise();
  void LoadListed(int position);
  void ShowFormat();
  void FillNames();
  void UpdateLengthRange();
  void CommitLength();
  void CommitFeed();
  void CommitPending();
  void Save();
  void Delete();
  void Import();
  void Export();
  void Restore();
  void ReplaceFormats(std::vector<UserFormat> formats);
  void ReportChanged();
  void DrawPreview();
  void EnableSave();
  void SetEditText(int id, const std::string& text);
  const PaperEntry* PreviewEntry() const;
  ui::FileDialogOptions FileOptions();

  Preferences& prefs_;
  PrinterContext& c_;
  std::string separator_;
  bool admin_;
  std::uint8_t group_ = 0;
  DisplayUnit unit_ = DisplayUnit::kMillimetre;
  UserFormat edit_{};
  NameFit name_fit_ = NameFit::kFits;  // of the typed name; edit_.name is empty unless it fits
  std::vector<int> listed_;
  int position_ = 0;
  DisplayValue length_shown_ = 0, feed_edit_ = 0;
  DisplayValue length_min_ = 0, length_max_ = 0, feed_min_ = 0, feed_max_ = 0;
  int pending_ = 0;  // the edit whose timer runs
  bool scrolling_ = false;
  int writing_ = 0;
};

}  // namespace klm::driver::prefs
