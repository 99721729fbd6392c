// The printer-information pane ("PRNINF_SHEET") on the main dialog's left:
// the summary of the current settings in words and a picture of the label,
// and the support dialog ("SUPPORT_DLG") it opens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/dialog_controller.h"

namespace klm::driver::prefs {

class Preferences;

// Controls of the pane.
inline constexpr int kLengthLabel = 1046, kFeedLabel = 1047, kWidthLabel = 1048;
inline constexpr int kPicturePlace = 1049, kPictureArea = 1082;
inline constexpr int kCutPictureControl = 1052, kCutRearBlankLine = 1050, kDistributedLine = 1062;
inline constexpr int kSupportButton = 1079;
inline constexpr int kPaneLabelWidth = 70, kPaneLabelHeight = 14;

// Where the pane's picture and its three labels go for one paper kind and
// orientation (row = landscape * 5 + paper kind); offsets from the top-left
// corner of the picture's place.
struct PaneLayoutRow {
  std::uint32_t picture;
  int length_x, length_y;
  int width_x, width_y;
  int feed_x, feed_y;
};
inline constexpr std::array<PaneLayoutRow, 10> kPaneLayout = {{
    {129, -48, 49, 22, 110, 96, 4},
    {130, -48, 49, 11, 110, 96, 4},
    {123, -48, 49, 7, 110, 96, 4},
    {124, -48, 49, 5, 110, 96, 4},
    {157, -48, 49, 22, 110, -150, 0},  // fixed-length paper: no feed
    {125, 22, 6, 111, 42, -20, 84},
    {126, 22, 6, 111, 31, -20, 84},
    {127, 22, 6, 111, 27, -20, 84},
    {128, 22, 6, 111, 24, -20, 84},
    {158, 22, 6, 111, 42, -150, 0},
}};
// The row of a paper kind (0-4, anything else counts as 0) and orientation.
const PaneLayoutRow& PaneLayoutFor(int landscape, int paper_kind);

// Summary slot -> the pane's control (0: not shown).
int SlotControl(int slot);

class InfoPane : public ui::DialogController {
 public:
  explicit InfoPane(Preferences& prefs) : prefs_(prefs) {}
  bool OnInit() override;
  void OnClick(int id) override;
  void OnHelp(int id, ui::HelpKind kind) override;

  // Shows every slot marked dirty and clears all marks.
  void Refresh();

 private:
  void LayOutPicture();
  void Colour();
  Preferences& prefs_;
};

// Control ids of the support dialog.
inline constexpr int kSupportVersion = 1088, kSupportDate = 1089, kSupportNotice = 1100;
inline constexpr int kSupportPicture = 1090, kSupportDownload = 1085, kSupportWhite = 1086;

class SupportDialog : public ui::DialogController {
 public:
  explicit SupportDialog(Preferences& prefs) : prefs_(prefs) {}
  bool OnInit() override;
  void OnClick(int id) override;

 private:
  Preferences& prefs_;
};

// The driver's version data the support dialog shows.
inline constexpr const char* kDriverVersion = "6.2";
inline constexpr const char* kDriverDate = "3 Aug 2010";
inline constexpr const char* kNoticeYears = "2010-2026";

}  // namespace klm::driver::prefs
