// The page the driver adds to the common property sheet (template 400). It
// decides the presentation: alone in its sheet it gives way to the main
// dialog; among other parties' pages it stays as the classic page (paper,
// length and feed, copies, orientation, order, quality, start of printing,
// the user label formats) and opens the main dialog only on demand.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver-ui/layout/display_units.h"
#include "driver-ui/core/paper_catalogue.h"
#include "ui/sheet_host/page_window.h"

namespace klm::driver {
struct PrinterContext;
}

namespace klm::driver::prefs {

class Preferences;

// Controls of the classic page.
inline constexpr int kOpenMainDialog = 1101;
inline constexpr int kLandscape = 410, kPortrait = 411;
inline constexpr int kPageDefaults = 416;
inline constexpr int kGroupZero = 418, kGroupOne = 419, kGroupHidden = 420;
inline constexpr int kPaperList = 426;
inline constexpr int kLengthEdit = 428, kLengthUnit = 429, kLengthBar = 430, kLengthRange = 433;
inline constexpr int kFeedEdit = 432, kFeedUnit = 437, kFeedBar = 441, kFeedRange = 442;
inline constexpr int kFormatList = 435;
inline constexpr int kCopiesEdit = 438, kCollate = 439, kReverseOrder = 440;
inline constexpr int kQualityFast = 456, kQualityFine = 457;
// StartPrinting 0 (the default): once the whole job has been spooled; 1: as
// soon as its first page has. The Other sheet's 1091 and 1094 mean the same.
inline constexpr int kStartGroup = 475, kStartAfterJob = 476, kStartAfterFirstPage = 477;
inline constexpr int kPreviewArea = 462;
inline constexpr int kOpenEditor = 470;

// The timer that commits a typed length or feed once the user paused.
inline constexpr int kPendingEditTimer = 1;
inline constexpr int kPendingEditMs = 1500;

// Strings of the classic page and the editor.
inline constexpr std::uint32_t kStrRange = 2102, kStrMm = 2104, kStrInch = 2105, kStrNoFormat = 2106;

// Where a scroll-bar action leaves a value (codes as the platform's SB_*).
DisplayValue ScrolledValue(ui::ScrollCode code, int thumb, DisplayValue current, DisplayValue min, DisplayValue max);

// "(25,4 - 3000,0)" from string 2102 and two display values.
std::string RangeText(std::string_view format, DisplayValue min, DisplayValue max, DisplayUnit unit,
                      std::string_view separator);

// The catalogue entries of `group` (terminator left out), in table order.
std::vector<const PaperEntry*> GroupEntries(std::span<const PaperEntry> entries, std::uint8_t group);

// The entry of `group` whose Index is `entry_id`, searched from `table_base`
// (ignored when it lies outside the table) and then from the start; the
// group's first entry when none matches; nullptr for an empty group.
const PaperEntry* EntryOfIndex(std::span<const PaperEntry> entries, std::uint8_t group, std::int32_t entry_id,
                               std::int32_t table_base = 0);

// The main dialog's pending-edit fields, for the classic page's own.
enum class PendingField : std::uint8_t { kNone, kLength, kFeed };

class DocumentPage : public cpsui::DialogPageProc {
 public:
  explicit DocumentPage(Preferences& prefs) : prefs_(prefs) {}
  bool OnInit() override;
  void OnCommand(int id, ui::Notify code) override;
  void OnClick(int id) override;
  void OnEditUpdate(int id) override;
  void OnKillFocus(int id) override;
  void OnSelChange(int id) override;
  void OnScroll(int id, ui::ScrollCode code, int pos) override;
  void OnTimer(int timer) override;
  void OnHelp(int id, ui::HelpKind kind) override;
  void OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;
  void OnReset() override;

  // Takes a typed length or feed whose timer has not fired yet.
  void CommitPending();
  // The main dialog opened from the page went: the page shows what it left.
  void MainDialogClosed();
  // Shows the working settings in every control.
  void Refresh();
  bool user_format_mode() const { return user_format_mode_; }
  void set_user_format_mode(bool on) { user_format_mode_ = on; }
  const std::string& separator() const { return separator_; }
  Preferences& prefs() { return prefs_; }

 private:
  PrinterContext& context();
  DisplayUnit unit();
  const PaperEntry* SelectedEntry();
  void SetLimits();
  void ShowRanges();
  void SetEditText(int id, const std::string& text);
  void ApplyTypeRule();
  void FillPaperList();
  void FillFormatList();
  void CommitLength();
  void CommitFeed();
  void CommitCopies();
  void SelectPaper();
  void SelectFormat();
  void SelectGroupZero();
  void RestoreDefaults();
  void OpenEditor();
  void ReportChanged();

  Preferences& prefs_;
  std::string separator_ = ".";
  std::string last_length_text_;
  DisplayValue feed_ui_ = 0, feed_min_ = 0, feed_max_ = 0;
  // The length's range: the unit's, its minimum raised by the feed.
  DisplayValue length_min_ = 0, length_max_ = 0;
  bool user_format_mode_ = false;
  PendingField pending_ = PendingField::kNone;
  bool scrolling_ = false;
  int writing_ = 0;  // the page writes its own edits: their notifications are not the user's
};

// The number of tabs of the first tab control among `sheet`'s controls that
// has any (what a page finds walking its siblings); 0 when none has.
int SheetTabCount(const ui::DialogView& sheet);

}  // namespace klm::driver::prefs
