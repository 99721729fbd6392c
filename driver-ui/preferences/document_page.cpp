/*
 * Controls the classic document page, which shows and edits the working Devmode of the shared
 * PrinterContext. Refresh writes every control from the working settings, with writing_ raised so
 * its own text writes are not taken for typing. Typed lengths and feeds arm a pending-edit timer,
 * and the timer, a focus change, leaving the page or Apply runs CommitLength or CommitFeed, which
 * parse, clamp and store. Paper, format, group and default choices rewrite the settings and then
 * the fields, feed before length, since the feed sets the length's minimum. ReportChanged tells
 * the sheet host whether anything differs.
 */
#include "driver-ui/preferences/document_page.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/port_kind.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/user_format_editor.h"
#include "driver-ui/preferences/user_format_table.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "ui/help/context_help.h"

namespace klm::driver::prefs {

using ui::ScrollCode;

namespace {

// The length edit takes at most 6 characters.
constexpr int kLengthTextLimit = 6;
// At this vertical resolution Refresh leaves the quality buttons alone, and SelectGroupZero
// converts the feed to the default resolution.
constexpr int kResolution180 = 180;
// Longer paper names are cut to 32 UTF-16 code units.
constexpr std::size_t kPaperNameChars = 32;

// Controls of group 0, and those only other paper groups have.
constexpr int kGroupZeroControls[] = {455, 456, 457, 475, 476, 477, 425, 426, 427, 428, 429, 430, 431, 432, 433,
                                      434, 435, 437, 438, 439, 440, 441, 442, 448, 470, 480};
constexpr int kOtherGroupControls[] = {450, 451, 452, 478, 479, 414, 415, 443, 436, 481};

std::string PaperName(const PaperEntry& e, DisplayUnit unit) {
  const auto& head = e.Record.head;
  // The name field matches the unit: the inch name in inches, the millimetre name otherwise.
  std::u16string name(unit == DisplayUnit::kInch ? FieldText(head.szPaperName_inch) : FieldText(head.szPaperName_mm));
  if (name.size() > kPaperNameChars) name.resize(kPaperNameChars);
  return platform::Utf16ToUtf8(name);
}

}  // namespace

// Returns the item count of the first tab control that has items, or 0. OnInit compares it with
// the page count the sheet callback reports.
int SheetTabCount(const ui::DialogView& sheet) {
  for (int id : sheet.ControlIds()) {
    if (sheet.Kind(id) != res::ControlKind::Tab) continue;
    if (const int n = sheet.ItemCount(id); n > 0) return n;
  }
  return 0;
}

// The value is worked in 64 bits, so LineUp at 0 gives -1 before it is clamped. PageUp stops at 0
// before the minimum applies: from 254 with a minimum of 254, PageUp gives 244, which is clamped
// back to 254. Any other code, EndScroll among them, keeps the current value, still clamped.
DisplayValue ScrolledValue(ScrollCode code, int thumb, DisplayValue current, DisplayValue min, DisplayValue max) {
  std::int64_t v = current;
  switch (code) {
    case ScrollCode::LineUp: v = v - 1; break;
    case ScrollCode::LineDown: v = v + 1; break;
    case ScrollCode::PageUp: v = std::max<std::int64_t>(v - 10, 0); break;
    case ScrollCode::PageDown: v = v + 10; break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: v = thumb; break;
    case ScrollCode::Top: v = min; break;
    case ScrollCode::Bottom: v = max; break;
    default: break;
  }
  v = std::clamp<std::int64_t>(v, 0, kMaxDisplayValue);
  return ClampDisplay(static_cast<DisplayValue>(v), min, max);
}

// The format's text up to and including its first "%s" takes the minimum, and the rest takes the
// maximum. A format without "%s" is returned as it is. For example, "(%s - %s)" with 254 and 30000
// in millimetres gives "(25.4 - 3000.0)".
std::string RangeText(std::string_view format, DisplayValue min, DisplayValue max, DisplayUnit unit,
                      std::string_view separator) {
  // Two directives: each half of the text takes one value.
  const std::size_t first = format.find("%s");
  const std::string low = Format(min, unit, separator), high = Format(max, unit, separator);
  if (first == std::string_view::npos) return std::string(format);
  return res::FormatOne(format.substr(0, first + 2), low) + res::FormatOne(format.substr(first + 2), high);
}

// Returns pointers into `entries` in catalogue order; they stay valid only as long as that storage
// does.
std::vector<const PaperEntry*> GroupEntries(std::span<const PaperEntry> entries, std::uint8_t group) {
  std::vector<const PaperEntry*> out;
  for (const PaperEntry& e : entries)
    if (!e.IsTerminator() && e.Group == group) out.push_back(&e);
  return out;
}

// The first pass searches from the base to the end and the second from 0. The fallback is the
// first entry of the group met in that order. With a base of 0, that is the group's first entry;
// an empty group gives nullptr.
const PaperEntry* EntryOfIndex(std::span<const PaperEntry> entries, std::uint8_t group, std::int32_t entry_id,
                               std::int32_t table_base) {
  // Both come from a DEVMODE an application may have written: neither is
  // used to index before it is found inside the table.
  const std::size_t base =
      table_base > 0 && static_cast<std::size_t>(table_base) < entries.size() ? static_cast<std::size_t>(table_base) : 0;
  const PaperEntry* first = nullptr;
  for (std::size_t pass = 0; pass < 2; ++pass) {
    for (std::size_t i = pass == 0 ? base : 0; i < entries.size(); ++i) {
      const PaperEntry& e = entries[i];
      if (e.IsTerminator() || e.Group != group) continue;
      if (first == nullptr) first = &e;
      if (e.Index == entry_id) return &e;
    }
  }
  return first;
}

PrinterContext& DocumentPage::context() { return prefs_.context(); }
DisplayUnit DocumentPage::unit() { return UnitFromField(context().working.priv.Unit); }

// This may be a fallback entry rather than the one the DEVMODE names.
const PaperEntry* DocumentPage::SelectedEntry() {
  const Devmode& w = context().working;
  return EntryOfIndex(context().catalogue.Entries(), w.priv.PaperGroup, w.priv.EntryId, w.priv.TableBase);
}

bool DocumentPage::OnInit() {
  PrinterContext& c = context();
  c.sheetWindow = &view();
  separator_ = PageSeparator(platform::UserLocale().decimal_separator);
  // The starting text of the length. CommitLength compares against it to tell whether the user
  // changed the length.
  last_length_text_ = Format(c.working.priv.DisplayLength, unit(), separator_);
  pending_ = PendingField::kNone;
  scrolling_ = false;
  view().Show(kGroupHidden, false);
  view().Enable(kGroupHidden, false);
  // The paper-group buttons carry an icon and name their group in a tooltip.
  if (const res::ResourceLibrary* lib = prefs_.resources()) {
    for (const auto& [id, bitmap, tip] : {std::tuple{kGroupZero, 101u, 2054u}, std::tuple{kGroupOne, 102u, 2055u}}) {
      if (auto bytes = lib->Bitmap(bitmap); bytes && !bytes->empty())
        view().SetButtonImage(id, ui::Picture::FromBytes(bitmap, *bytes), ui::kMagenta);
      view().SetToolTip(id, prefs_.String(tip));
    }
  }
  view().Enable(kCollate, true);
  view().Enable(kReverseOrder, true);

  ui::DialogView* sheet = view().Parent();
  // A sheet whose tab count differs from the callback's page count, or a page with no parent
  // sheet, makes the page embedded: it shows its own fields and opens no main dialog.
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

void DocumentPage::OnSetActive() {
  // Behind the main dialog the page shows nothing.
  if (attached() && prefs_.embedded()) Refresh();
}

// writing_ makes OnEditUpdate ignore the change notification this write causes.
void DocumentPage::SetEditText(int id, const std::string& text) {
  // Rewriting an unchanged text would move the user's caret.
  if (view().Text(id) == text) return;
  ++writing_;
  view().SetText(id, text);
  --writing_;
}

// The limits depend on the feed, the vertical resolution and the unit, so this must run again
// before ShowRanges whenever any of them changes.
void DocumentPage::SetLimits() {
  const Devmode& w = context().working;
  const DisplayLimits limits = LimitsForFeed(unit(), w.priv.Feed, w.pub.dmYResolution);
  feed_min_ = limits.feed_min;
  feed_max_ = limits.feed_max;
  length_max_ = limits.length_max;
  length_min_ = limits.length_min;
}

void DocumentPage::ShowRanges() {
  const std::string format = prefs_.String(kStrRange);
  view().SetText(kLengthRange, RangeText(format, length_min_, length_max_, unit(), separator_));
  view().SetText(kFeedRange, RangeText(format, feed_min_, feed_max_, unit(), separator_));
  view().SetRange(kLengthBar, {static_cast<int>(length_min_), static_cast<int>(length_max_)});
  view().SetRange(kFeedBar, {static_cast<int>(feed_min_), static_cast<int>(feed_max_)});
}

// With no entry the fields stay editable; only a paper of the fixed type disables them.
void DocumentPage::ApplyTypeRule() {
  const PaperEntry* e = SelectedEntry();
  const bool editable = e == nullptr || !IsFixedTypePaper(*e);
  for (int id : {kLengthEdit, kLengthBar, kFeedEdit, kFeedBar}) view().Enable(id, editable);
}

// Each row's item data is the entry's Index. The selection is -1 when the selected entry is not in
// the group's list.
void DocumentPage::FillPaperList() {
  const Devmode& w = context().working;
  view().ClearItems(kPaperList);
  const PaperEntry* selected = SelectedEntry();
  int at = -1;
  for (const PaperEntry* e : GroupEntries(context().catalogue.Entries(), w.priv.PaperGroup)) {
    const int i = view().AddItem(kPaperList, PaperName(*e, unit()));
    view().SetItemData(kPaperList, i, e->Index);
    if (e == selected) at = i;
  }
  view().SetCurSel(kPaperList, at);
}

void DocumentPage::FillFormatList() {
  PrinterContext& c = context();
  const Devmode& w = c.working;
  view().ClearItems(kFormatList);
  view().AddItem(kFormatList, prefs_.String(kStrNoFormat));
  const std::span<const UserFormat> formats(c.userFormatsWorking, static_cast<std::size_t>(c.userFormatWorkingCount));
  const auto of_group = FormatsOfGroup(formats, w.priv.PaperGroup);
  for (const UserFormat* f : of_group) view().AddItem(kFormatList, FormatNameText(*f));
  const int size = w.pub.dmPaperSize;
  const int n = w.priv.UserFormatNo;
  // The list selects format n only when the paper size is a user-format id and n is within the
  // group's formats; otherwise it selects "no format".
  const bool selected = IsUserFormatPaperId(size) && n >= 1 && n <= static_cast<int>(of_group.size());
  view().SetCurSel(kFormatList, selected ? n : 0);
}

// The whole refresh runs with writing_ raised, so none of its text writes arm the timer. It also
// rewrites the working feed through ShownFeedDots. The format mode is read back from the list, and
// the limits are set before the ranges and bars use them.
void DocumentPage::Refresh() {
  PrinterContext& c = context();
  Devmode& w = c.working;
  ++writing_;
  const bool group_zero = w.priv.PaperGroup == 0;
  for (int id : kOtherGroupControls) {
    view().Show(id, !group_zero);
    view().Enable(id, !group_zero);
  }
  if (group_zero) {
    for (int id : kGroupZeroControls) {
      view().Show(id, true);
      view().Enable(id, true);
    }
  }
  for (int id : {kGroupOne, kGroupHidden}) {
    view().Show(id, false);
    view().Enable(id, false);
  }
  // The group button's check is set only while it is enabled.
  if (view().IsEnabled(kGroupZero)) view().SetCheck(kGroupZero, group_zero ? 1 : 0);
  FillPaperList();
  FillFormatList();
  user_format_mode_ = view().CurSel(kFormatList) > 0;

  if (w.pub.dmYResolution != kResolution180) {
    view().SetCheck(kQualityFast, w.priv.QualityMode == 0 ? 1 : 0);
    view().SetCheck(kQualityFine, w.priv.QualityMode == 1 ? 1 : 0);
  }
  view().SetCheck(kStartAfterJob, w.priv.StartPrinting == 0 ? 1 : 0);
  view().SetCheck(kStartAfterFirstPage, w.priv.StartPrinting == 1 ? 1 : 0);
  // The start-printing choices are enabled only on a USB port.
  const bool usb = !IsNotUsbPort(c.printer);
  for (int id : {kStartGroup, kStartAfterJob, kStartAfterFirstPage}) view().Enable(id, usb);

  view().SetCheck(kPortrait, w.pub.dmOrientation == 1 ? 1 : 0);
  view().SetCheck(kLandscape, w.pub.dmOrientation == 2 ? 1 : 0);
  view().SetText(kCopiesEdit, std::to_string(w.pub.dmCopies));
  view().SetCheck(kCollate, w.priv.Collate ? 1 : 0);
  view().SetCheck(kReverseOrder, w.priv.ReverseOrder ? 1 : 0);

  const std::string unit_name = prefs_.String(unit() == DisplayUnit::kInch ? kStrInch : kStrMm);
  view().SetText(kLengthUnit, unit_name);
  view().SetText(kFeedUnit, unit_name);
  SetLimits();
  ShowRanges();
  // The feed of the paper as the main dialog shows and stores it: a die-cut
  // label's own, whatever the application asked for.
  const std::uint16_t feed_dots = ShownFeedDots(SelectedEntry(), w.priv.Feed, w.pub.dmYResolution);
  w.priv.Feed = feed_dots;
  feed_ui_ = DotsToDisplay(feed_dots, w.pub.dmYResolution, unit());
  // The feed edit takes 4 characters in inches and 5 in millimetres.
  view().SetTextLimit(kFeedEdit, unit() == DisplayUnit::kInch ? 4 : 5);
  SetEditText(kFeedEdit, DotsToDisplayText(feed_dots, w.pub.dmYResolution, unit(), separator_));
  view().SetPos(kFeedBar, static_cast<int>(feed_ui_));
  view().SetTextLimit(kLengthEdit, kLengthTextLimit);
  SetEditText(kLengthEdit, Format(w.priv.DisplayLength, unit(), separator_));
  view().SetPos(kLengthBar, static_cast<int>(w.priv.DisplayLength));
  ApplyTypeRule();
  --writing_;
  view().Invalidate(kPreviewArea);
}

// Parses the edit's text. A fixed-length paper replaces the value with its own length, and any
// other value is clamped to the limits. For example, with a minimum of 254 mm tenths, "10" parses
// to 100, is held at 254, and the edit is rewritten as "25.4".
void DocumentPage::CommitLength() {
  PrinterContext& c = context();
  Devmode& w = c.working;
  const std::string text = view().Text(kLengthEdit);
  DisplayValue value = ParsePage(text, unit(), separator_).value;
  const PaperEntry* entry = SelectedEntry();
  const bool fixed = entry != nullptr && HasFixedLength(*entry);
  if (fixed) value = TenthMmToDisplay(static_cast<std::uint32_t>(std::max<std::int16_t>(entry->Length, 0)), unit());
  // The flag compares with the text the length had when last refreshed or initialised, not with
  // the stored value.
  c.LengthTextChanged = text != last_length_text_ ? 1 : 0;
  bool clamped = false;
  if (!fixed) {
    const DisplayValue held = ClampDisplay(value, length_min_, length_max_);
    clamped = held != value;
    value = held;
  }
  // Nothing is rewritten when the value is already stored and its text well formed. In that case a
  // user format also stays selected.
  if (value == w.priv.DisplayLength && !clamped && IsWellFormedText(text, unit(), separator_)) return;
  w.priv.DisplayLength = value;
  SetEditText(kLengthEdit, Format(value, unit(), separator_));
  view().SetPos(kLengthBar, static_cast<int>(value));
  // Only a length the user gave leaves the format; a fixed paper's length does not.
  if (user_format_mode_ && !fixed && entry != nullptr) {
    // A length of its own: the label is the catalogue paper again.
    w.pub.dmPaperSize = entry->PaperId;
    w.priv.UserFormatNo = 0;
    user_format_mode_ = false;
    view().SetCurSel(kFormatList, 0);
  }
  view().Invalidate(kPreviewArea);
}

// Stores the feed in dots and sets FeedTextChanged only when the dots differ. The feed decides the
// length's minimum, so a new minimum redraws the ranges and recommits the length, which clamps it.
void DocumentPage::CommitFeed() {
  PrinterContext& c = context();
  Devmode& w = c.working;
  const std::string text = view().Text(kFeedEdit);
  const DisplayValue typed = ParsePage(text, unit(), separator_).value;
  DisplayValue value = typed;
  const PaperEntry* entry = SelectedEntry();
  // A fixed-length paper's feed is the paper's own (the settings core's
  // rule), shown as the dots it stores.
  const bool fixed = entry != nullptr && HasFixedLength(*entry);
  const std::uint16_t fixed_dots = fixed ? FixedLengthFeedDots(*entry, w.pub.dmYResolution) : 0;
  if (fixed) value = DotsToDisplay(fixed_dots, w.pub.dmYResolution, unit());
  bool clamped = false;
  if (!fixed) {
    const DisplayValue held = ClampDisplay(value, feed_min_, feed_max_);
    clamped = held != value;
    value = held;
  }
  // The text and bar are rewritten unless the typed text is already the canonical form of the
  // stored value.
  if (!(value == feed_ui_ && value == typed && !clamped && IsWellFormedText(text, unit(), separator_))) {
    feed_ui_ = value;
    SetEditText(kFeedEdit, Format(value, unit(), separator_));
    view().SetPos(kFeedBar, static_cast<int>(value));
  }
  const std::uint32_t dots = fixed ? fixed_dots : DisplayToDots(feed_ui_, w.pub.dmYResolution, unit());
  if (dots != w.priv.Feed) {
    // The dot count is capped to fit the 16-bit field.
    w.priv.Feed = static_cast<std::uint16_t>(std::min<std::uint32_t>(dots, 0xFFFF));
    c.FeedTextChanged = 1;
  }
  const DisplayValue min = LimitsForFeed(unit(), w.priv.Feed, w.pub.dmYResolution).length_min;
  if (min != length_min_) {
    length_min_ = min;
    ShowRanges();
    CommitLength();
  }
}

// The timer is killed and pending_ cleared before committing, so the field is committed once.
void DocumentPage::CommitPending() {
  if (!attached()) return;
  view().KillTimer(kPendingEditTimer);
  const PendingField field = pending_;
  pending_ = PendingField::kNone;
  if (field == PendingField::kLength) CommitLength();
  else if (field == PendingField::kFeed) CommitFeed();
}

void DocumentPage::OnEditUpdate(int id) {
  if (writing_ > 0 || (id != kLengthEdit && id != kFeedEdit)) return;
  // While scrolling_ is set, an edit update commits at once instead of waiting for the timer.
  if (scrolling_) {
    id == kLengthEdit ? CommitLength() : CommitFeed();
    return;
  }
  // A later field's timer replaces an earlier one: take the earlier first.
  const PendingField field = id == kLengthEdit ? PendingField::kLength : PendingField::kFeed;
  // Both fields share one timer, so switching fields commits the earlier field first instead of
  // losing it.
  if (pending_ != PendingField::kNone && pending_ != field) CommitPending();
  pending_ = field;
  view().SetTimer(kPendingEditTimer, kPendingEditMs);
}

// Leaving a field commits it at once and cancels its timer.
void DocumentPage::OnKillFocus(int id) {
  if (id == kLengthEdit || id == kFeedEdit) {
    view().KillTimer(kPendingEditTimer);
    pending_ = PendingField::kNone;
    id == kLengthEdit ? CommitLength() : CommitFeed();
  } else if (id == kCopiesEdit) {
    CommitCopies();
  }
}

void DocumentPage::OnTimer(int timer) {
  if (timer != kPendingEditTimer) return;
  CommitPending();
  // A timer brings no command notification, so the change is reported here.
  ReportChanged();
}

// Moves the edit and the bar to the scrolled value and commits it at once. Any code but EndScroll
// marks the length as changed by the user.
void DocumentPage::OnScroll(int id, ScrollCode code, int pos) {
  if (id != kLengthBar && id != kFeedBar) return;
  Devmode& w = context().working;
  const bool length = id == kLengthBar;
  const DisplayValue value =
      length ? ScrolledValue(code, pos, w.priv.DisplayLength, length_min_, length_max_)
             : ScrolledValue(code, pos, feed_ui_, feed_min_, feed_max_);
  scrolling_ = true;
  SetEditText(length ? kLengthEdit : kFeedEdit, Format(value, unit(), separator_));
  view().SetPos(id, static_cast<int>(value));
  length ? CommitLength() : CommitFeed();
  scrolling_ = false;
  if (length && code != ScrollCode::EndScroll) context().LengthTextChanged = 1;
  ReportChanged();
}

// Text that is empty or not all digits brings back the stored copies. Digits accumulate capped at
// kMaxCopies + 1, so no length of text overflows, and the result is clamped to 1..kMaxCopies. For
// example, "0" becomes 1.
void DocumentPage::CommitCopies() {
  // Behind the main dialog the page's fields were never filled in.
  if (!attached() || !prefs_.embedded()) return;
  Devmode& w = context().working;
  const std::string text = view().Text(kCopiesEdit);
  const bool number =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (!number) {
    SetEditText(kCopiesEdit, std::to_string(w.pub.dmCopies));
    return;
  }
  // Any number of digits is a number: past the most it is the most.
  int copies = 0;
  for (char ch : text) copies = std::min(copies * 10 + (ch - '0'), kMaxCopies + 1);
  copies = std::clamp(copies, 1, kMaxCopies);
  SetEditText(kCopiesEdit, std::to_string(copies));
  w.pub.dmCopies = static_cast<std::int16_t>(copies);
}

// With no selection or no matching row, the group's first paper is taken. PrevEntryId is kept only
// for group 0, where SelectGroupZero brings it back. Any user format is left, and the feed is
// committed before the length because it sets the length's minimum.
void DocumentPage::SelectPaper() {
  Devmode& w = context().working;
  const int at = view().CurSel(kPaperList);
  const auto group = GroupEntries(context().catalogue.Entries(), w.priv.PaperGroup);
  if (group.empty()) return;
  const PaperEntry* entry = group.front();
  if (at >= 0)
    for (const PaperEntry* e : group)
      if (e->Index == view().ItemData(kPaperList, at)) entry = e;
  w.pub.dmPaperSize = entry->PaperId;
  // The DEVMODE describes the paper chosen, as the Basic sheet's choice does.
  w.pub.dmPaperWidth = entry->Record.head.nPaperWidth;
  w.priv.EntryId = entry->Index;
  if (w.priv.PaperGroup == 0) w.priv.PrevEntryId = entry->Index;
  w.priv.SplitKind = entry->Split;
  if (user_format_mode_) {
    view().SetCurSel(kFormatList, 0);
    w.priv.UserFormatNo = 0;
    user_format_mode_ = false;
  }
  SetLimits();
  ShowRanges();
  CommitFeed();
  CommitLength();
  ApplyTypeRule();
}

// Raises scrolling_ so edit updates during the change commit at once. Choosing "no format" gives
// the label the catalogue paper's id, or the driver default's when there is none, and choosing the
// format already in force does nothing.
void DocumentPage::SelectFormat() {
  PrinterContext& c = context();
  Devmode& w = c.working;
  const int n = view().CurSel(kFormatList);
  scrolling_ = true;
  if (n <= 0) {
    const PaperEntry* entry = SelectedEntry();
    w.pub.dmPaperSize = entry ? entry->PaperId : c.driverDefault.pub.dmPaperSize;
    w.priv.UserFormatNo = 0;
    user_format_mode_ = false;
  } else if (n != w.priv.UserFormatNo) {
    if (const UserFormat* format = FormatOfNumber(c.WorkingFormats(), w.priv.PaperGroup, n)) {
      const UserFormat& f = *format;
      // Leave the mode while the fields take the format's values, or the
      // length commit would take the label back to the catalogue paper.
      user_format_mode_ = false;
      w.pub.dmPaperSize = UserFormatPaperId(n);
      const PaperEntry* entry = EntryOfId(c.catalogue.Entries(), w.priv.PaperGroup, f.base_paper_id);
      w.priv.EntryId = entry ? entry->Index : 0;
      if (entry) {
        w.priv.SplitKind = entry->Split;
        w.pub.dmPaperWidth = entry->Record.head.nPaperWidth;
      }
      for (int i = 0; i < view().ItemCount(kPaperList); ++i)
        if (view().ItemData(kPaperList, i) == w.priv.EntryId) view().SetCurSel(kPaperList, i);
      SetLimits();
      ShowRanges();
      // On a fixed-length paper the paper's length and feed, as the
      // settings core gives them, unraised; otherwise the format's own.
      const bool fixed = entry != nullptr && HasFixedLength(*entry);
      // A format's own feed and length are raised to their minimums. The feed is set first, since
      // its commit may change the length's minimum.
      const DisplayValue feed =
          fixed ? DotsToDisplay(FixedLengthFeedDots(*entry, w.pub.dmYResolution), w.pub.dmYResolution, unit())
                : std::max(HundredthMmToDisplay(f.feed_hundredth_mm, unit()), feed_min_);
      SetEditText(kFeedEdit, Format(feed, unit(), separator_));
      CommitFeed();
      const DisplayValue length =
          fixed ? TenthMmToDisplay(static_cast<std::uint32_t>(std::max<std::int16_t>(entry->Length, 0)), unit())
                : std::max(HundredthMmToDisplay(f.length_hundredth_mm, unit()), length_min_);
      SetEditText(kLengthEdit, Format(length, unit(), separator_));
      CommitLength();
      ApplyTypeRule();
      user_format_mode_ = true;
      w.priv.UserFormatNo = static_cast<std::uint8_t>(n);
    }
  }
  scrolling_ = false;
  view().Invalidate(kPreviewArea);
}

// Does nothing in group 0 already. A feed at the 180 dpi resolution is rescaled to the default
// one, and TableBase is cleared unless the resolution is 600. The last group-0 paper is brought
// back, or the default paper id is used when no entry is found.
void DocumentPage::SelectGroupZero() {
  Devmode& w = context().working;
  if (w.priv.PaperGroup == 0) return;
  w.priv.PaperGroup = 0;
  w.pub.dmPaperWidth = kDefaultPaperWidthTenthMm;
  w.pub.dmPaperLength = kDefaultPaperLengthTenthMm;
  if (w.pub.dmYResolution == kResolution180) {
    w.priv.Feed = static_cast<std::uint16_t>(units::RescaleDots(w.priv.Feed, kResolution180, kDefaultResolution));
    w.pub.dmYResolution = kDefaultResolution;
  }
  w.pub.dmPrintQuality = kDefaultResolution;
  if (w.pub.dmYResolution != 600) w.priv.TableBase = 0;
  w.priv.EntryId = w.priv.PrevEntryId;
  const PaperEntry* entry = SelectedEntry();
  w.pub.dmPaperSize = entry ? entry->PaperId : kDefaultPaperId;
  if (entry) w.priv.EntryId = entry->Index;
  w.priv.UserFormatNo = 0;
  SetLimits();
  Refresh();
}

// Takes the driver default's paper, quality, length, feed, copies and print options but keeps the
// current unit, so the default length is converted into it. Both changed flags are set afterwards,
// because Refresh rewrote the texts.
void DocumentPage::RestoreDefaults() {
  PrinterContext& c = context();
  Devmode& w = c.working;
  const Devmode& d = c.driverDefault;
  w.priv.PaperGroup = d.priv.PaperGroup;
  w.pub.dmPaperSize = d.pub.dmPaperSize;
  w.priv.EntryId = d.priv.EntryId;
  w.priv.PrevEntryId = 0;
  w.pub.dmPrintQuality = d.pub.dmPrintQuality;
  w.priv.QualityMode = d.priv.QualityMode;
  w.pub.dmYResolution = d.pub.dmYResolution;
  w.priv.DisplayLength = TenthMmToDisplay(d.priv.LengthTenthMm, unit());
  w.priv.Feed = d.priv.Feed;
  w.priv.UserFormatNo = d.priv.UserFormatNo;
  w.pub.dmOrientation = d.pub.dmOrientation;
  w.pub.dmCopies = d.pub.dmCopies;
  SetCollate(w, d.priv.Collate != 0);
  w.priv.ReverseOrder = d.priv.ReverseOrder;
  w.priv.StartPrinting = d.priv.StartPrinting;
  w.priv.SplitKind = d.priv.SplitKind;
  SetLimits();
  Refresh();
  view().SetFocus(kPageDefaults);
  c.LengthTextChanged = 1;
  c.FeedTextChanged = 1;
}

// Pending edits are committed before the editor opens. When the editor is accepted, a format still
// selected gets its current paper id; a user-format id with no format behind it becomes the
// catalogue paper's id.
void DocumentPage::OpenEditor() {
  CommitPending();
  PrinterContext& c = context();
  const EditorOutcome outcome = RunUserFormatEditor(view(), prefs_, user_format_mode_);
  if (!outcome.accepted) return;
  Devmode& w = c.working;
  // The page follows the format it had selected to its new place, or lets
  // the label be the catalogue paper again when it is gone.
  if (w.priv.UserFormatNo != 0) {
    w.pub.dmPaperSize = UserFormatPaperId(w.priv.UserFormatNo);
  } else if (IsUserFormatPaperId(w.pub.dmPaperSize)) {
    const PaperEntry* entry = SelectedEntry();
    if (entry) w.pub.dmPaperSize = entry->PaperId;
    user_format_mode_ = false;
  }
  ++writing_;
  // The list is refilled with writing_ raised and the format mode read back from its selection.
  FillFormatList();
  --writing_;
  user_format_mode_ = view().CurSel(kFormatList) > 0;
}

// Reports nothing unless the page is embedded and has a sheet callback. The state counts as
// changed when the working settings differ or the user formats changed.
void DocumentPage::ReportChanged() {
  PrinterContext& c = context();
  if (c.sheetCallback == nullptr || !prefs_.embedded()) return;
  const bool changed = prefs_.WorkingDiffers() || c.FormatsChanged();
  (void)c.sheetCallback(c.sheetHandle, changed ? cpsui::CPSFUNC_CHANGED : cpsui::CPSFUNC_UNCHANGED, 0, 0);
}

void DocumentPage::OnCommand(int id, ui::Notify code) {
  // The base handler runs first, so the report sees the command's effect.
  cpsui::DialogPageProc::OnCommand(id, code);
  if (attached() && prefs_.embedded()) ReportChanged();
}

void DocumentPage::OnSelChange(int id) {
  if (id == kPaperList) SelectPaper();
  else if (id == kFormatList) SelectFormat();
}

void DocumentPage::OnClick(int id) {
  Devmode& w = context().working;
  switch (id) {
    case kOpenMainDialog:
      // The main dialog starts from what the page shows, typed values included.
      CommitPending();
      CommitCopies();
      (void)prefs_.OpenMainDialog(view());
      break;
    case kLandscape: w.pub.dmOrientation = 2; break;
    case kPortrait: w.pub.dmOrientation = 1; break;
    case kCollate: SetCollate(w, view().Check(kCollate) != 0); break;
    case kReverseOrder: w.priv.ReverseOrder = view().Check(kReverseOrder) ? 1 : 0; break;
    case kQualityFast: w.priv.QualityMode = 0; break;
    case kQualityFine: w.priv.QualityMode = 1; break;
    case kStartAfterJob: w.priv.StartPrinting = 0; break;
    case kStartAfterFirstPage: w.priv.StartPrinting = 1; break;
    case kOpenEditor: OpenEditor(); break;
    case kPageDefaults: RestoreDefaults(); break;
    case kGroupZero: SelectGroupZero(); break;
    default: break;
  }
  // The preview is redrawn after every click, including clicks the switch ignores.
  view().Invalidate(kPreviewArea);
}

void DocumentPage::OnHelp(int id, ui::HelpKind) {
  (void)ui::help::ShowContextHelp(view(), prefs_.help_book(), ui::help::kClassicPage, id);
}

bool DocumentPage::OnKillActive() {
  // What was typed counts even when the page is left before its timer fired.
  CommitPending();
  CommitCopies();
  return true;
}

bool DocumentPage::OnApply() {
  // The result is stored by the sheet's SET_RESULT; it must see the typed
  // values, also when OK or Enter left the focus where it was.
  CommitPending();
  CommitCopies();
  return true;
}

void DocumentPage::MainDialogClosed() {
  if (!attached() || !prefs_.embedded()) return;
  // The main dialog may have changed anything, the unit included: every
  // field shows the working settings again. A length it left untouched is
  // still untouched, now written in the unit in force.
  Refresh();
  // Refresh wrote the length in the unit now in force. When the user had not changed it, that text
  // becomes the new reference, so the unit change alone is not counted as an edit.
  if (context().LengthTextChanged == 0) last_length_text_ = view().Text(kLengthEdit);
  ReportChanged();
}

// Cancels any pending edit, then takes back only the unit, the entry ids, the group and the
// orientation from the snapshot; every other working field stays as it is.
void DocumentPage::OnReset() {
  PrinterContext& c = context();
  if (attached()) view().KillTimer(kPendingEditTimer);
  pending_ = PendingField::kNone;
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
