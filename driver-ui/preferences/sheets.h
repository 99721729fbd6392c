// The three sheets of the main dialog's tab control. Each writes every change
// straight into the working DEVMODE and keeps the pane's summary slots
// current; the Apply-button check after each command is the Sheet base's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "driver-ui/layout/display_units.h"
#include "driver-ui/preferences/main_dialog.h"

namespace klm::driver {
struct PaperEntry;
struct Devmode;
}

namespace klm::driver::prefs {

inline constexpr const char* kSheetTemplates[3] = {"BASIC_SHEET_LM", "ADVANCED_SHEET", "OTHER_SHEET"};

// ---- Basic sheet controls ----
inline constexpr int kPaperCombo = 1023, kQualityCombo = 1024, kWidthText = 1067;
inline constexpr int kLengthEdit = 1062, kLengthUpDown = 1054, kFeedEdit = 1063, kFeedUpDown = 1068;
inline constexpr int kLengthUnit = 1037, kFeedUnit = 1038;
inline constexpr int kCopiesEdit = 1064, kCopiesUpDown = 1069;
inline constexpr int kPortrait = 1027, kLandscape = 1028, kCollate = 1065, kReverseOrder = 1066;
inline constexpr int kCopyOrderPicture = 1080;
inline constexpr int kCutEveryBox = 2000, kCutAtEndBox = 2002, kMirrorBox = 2003, kCutRearBlankBox = 2004;
inline constexpr int kCutEveryEdit = 1071, kCutEveryUpDown = 1070;
inline constexpr int kEditorButton = 1015, kBasicDefaults = 1097;

// ---- Advanced sheet controls ----
inline constexpr int kHalftoneDither = 1001, kHalftoneDiffusion = 1009, kHalftoneThreshold = 1011;
inline constexpr int kHalftonePicture = 1048;
inline constexpr int kBrightnessBar = 1039, kContrastBar = 1045, kBrightnessText = 1073, kContrastText = 1072;
inline constexpr int kSamplePlace = 1047;
inline constexpr int kDistributedBox = 1074, kDistributedButton = 1015, kLayoutToolButton = 1055;
inline constexpr int kToolsText = 1095, kAdvancedDefaults = 1098;

// ---- Other sheet controls ----
inline constexpr int kUnitMm = 1052, kUnitInch = 1053;
// StartPrinting 0 (1091, the default): once the whole job has been spooled;
// 1 (1094): as soon as its first page has, as on the classic page.
inline constexpr int kStartLabel = 1092, kStartAfterSpool = 1091, kStartAtOnce = 1094;
inline constexpr int kOtherDefaults = 1099;

// Programs of the driver's folder "3" the sheets start.
inline constexpr const char* kPaperEditorProgram = "KLM71ct.exe";
inline constexpr const char* kLayoutToolProgram = "KLM71lf.exe";
inline constexpr const char* kDistributedProgram = "KLM71dp.exe";

// A paper's Split counts the extra parts across (0-3); it indexes the pane's
// pictures, so anything else a paper-data file brings counts as 0.
constexpr std::uint8_t SafeSplit(std::uint8_t split) { return split <= 3 ? split : 0; }

// The copy-order picture (resource id) for copies, collation and order: one
// copy looks the same collated or not.
std::uint32_t CopyOrderPictureId(int copies, bool collate, bool reverse);

// The row of the cut table equal to (cut every, mirror, reserved, not cut at
// the end); 0 when no row matches.
using CutTable = std::array<std::array<int, 4>, 16>;
int CutPictureIndex(const CutTable& table, int cut_every, int mirror, int reserved, int not_at_end);

// Basic: paper, length, feed, copies, orientation, order, quality, cut options.
class BasicSheet : public Sheet {
 public:
  explicit BasicSheet(Preferences& prefs);
  bool OnInit() override;
  void OnClick(int id) override;
  void OnEditChanged(int id) override;
  void OnKillFocus(int id) override;
  void OnSelChange(int id) override;
  void OnDropDown(int id) override;
  bool OnUpDown(int id, int delta) override;
  void CommitPending() override;
  void UnitChanged() override;
  void RememberApplied() override;
  int FirstFocus() override { return kPaperCombo; }

  // Shows and takes over the Basic settings of `d` (the working DEVMODE at
  // start, the driver defaults for the Defaults button).
  void LoadFrom(const Devmode& d);
  // The length limits in force (display values).
  const DisplayLimits& limits() const { return limits_; }
  // The number of catalogue papers at the top of the paper list.
  int catalogue_count() const { return catalogue_count_; }

 private:
  enum Field { kLength, kFeed, kCopies, kCutEvery, kFieldCount };
  DisplayUnit unit() const;
  std::string Sign() const;
  void SetLimits();
  // Reads the catalogue again and rebuilds the list; false when the new
  // catalogue could not be read (the old one stays, and the user is told).
  bool RefreshPaperList();
  void FillPaperList();
  void SelectPaper(int position);
  void SelectDefaultPaper();
  int PositionOf(const Devmode& d);
  std::string WidthText(const PaperEntry& entry);
  void SetFeedDots(std::uint32_t dots);
  void SetLength(DisplayValue value);
  void EnableLengthAndFeed(bool enabled);
  void LengthChanged();
  void FeedChanged();
  void CountChanged(int id);
  void ClampLengthField();
  void ClampFeedField();
  void ClampCount(int id);
  void Restore(int id, Field field);
  void Orientation();
  void CopyOrder();
  void Quality();
  void CutOptions();
  void StartEditor();

  std::string separator_;
  bool ready_ = false;
  DisplayLimits limits_{};
  std::array<std::string, kFieldCount> last_;  // last accepted text of each edit
  // The feed text last shown for a feed in dots: while the field shows it
  // unchanged, the exact dot count is kept (a text rounds to 0.1 mm).
  std::string kept_feed_text_;
  std::uint32_t kept_feed_dots_ = 0;
  int kept_feed_yres_ = 0;
  // Texts of the last accept; OK and Apply report whether they changed.
  std::string applied_length_text_, applied_feed_text_;
  // Length and feed were typed (on the classic page) before the sheet opened.
  bool length_typed_before_ = false, feed_typed_before_ = false;
  int catalogue_count_ = 0;
  DisplayValue feed_ui_ = 0;
};

// Advanced: halftone, brightness and contrast, distributed printing, tools.
class AdvancedSheet : public Sheet {
 public:
  explicit AdvancedSheet(Preferences& prefs);
  bool OnInit() override;
  void OnClick(int id) override;
  void OnScroll(int id, ui::ScrollCode code, int pos) override;
  int FirstFocus() override;  // the checked halftone radio button

  void LoadFrom(const Devmode& d);

 private:
  void Halftone();
  void Track(int bar);
  void Distributed();
  void DrawSample();
  void StartTool(const char* program, const std::string& parameters);

  std::string printer_name_;  // empty when the printer cannot be asked
  int brightness_ = 0, contrast_ = 0;
};

// Other: the display unit and when printing starts.
class OtherSheet : public Sheet {
 public:
  explicit OtherSheet(Preferences& prefs);
  bool OnInit() override;
  void OnClick(int id) override;
  void OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override;
  int FirstFocus() override;  // the checked unit radio button

  void LoadFrom(const Devmode& d);

 private:
  void UnitClicked();
  void StartPrinting();
  void Reenable();
};

std::unique_ptr<Sheet> MakeSheet(int index, Preferences& prefs);

}  // namespace klm::driver::prefs
