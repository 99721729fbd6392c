/*
 * Runs the Basic preferences sheet, which shows paper, length, feed, copies, collation,
 * orientation, quality and cutting options. It writes each change into the working DEVMODE held by
 * `prefs_` and into the summary slots. `OnInit` must succeed in finding a decimal separator before
 * anything else acts. Until then `ready_` stays false and every handler returns at once.
 * `LoadFrom` fills the controls from a DEVMODE and then calls the same handlers a click would, so
 * the control state flows back into the working settings. Edits are checked keystroke by keystroke
 * and brought into their limits when they lose focus. `CommitPending` and `RememberApplied` track
 * which length and feed texts still count as typed.
 */
#include <algorithm>
#include <cstdio>

#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/preferences/display_text.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheets.h"
#include "paper-data/length_units.h"
#include "platform/codepage.h"
#include "platform/locale.h"
#include "platform/machine_root.h"

namespace klm::driver::prefs {

namespace {

constexpr std::uint32_t kStrCutEvery = 3001, kStrCutAtEnd = 3003, kStrCutRearBlank = 3004, kStrMirror = 3005;
constexpr std::uint32_t kStrUnitMm = 4000;
constexpr std::uint32_t kStrQualityItems[2] = {4020, 4021};
constexpr std::uint32_t kStrPaperLine = 4002, kStrCopiesLine = 4003, kStrCutRearBlankLine = 4010;
constexpr std::uint32_t kStrOn = 4012, kStrOff = 4013;
constexpr std::uint32_t kStrQualityFine = 4023, kStrQualitySpeed = 4024, kStrQualityNote = 4022;
constexpr std::uint32_t kStrNotStarted = 1150, kStrListNotRead = 4070;
// Control ids that `OnInit` both hides and disables, so they never take part in the sheet.
constexpr int kHiddenCutBoxes[] = {2001, 2005, 2006};

// Two digits at most, matching `kCutEveryChars`.
constexpr int kMaxCutEvery = 99;
// Characters an edit may hold (one more is refused as it is typed).
constexpr std::size_t kLengthChars = 6, kFeedChars = 5, kCopiesChars = 4, kCutEveryChars = 2;

// Counts code points rather than bytes by skipping UTF-8 continuation bytes (10xxxxxx). For
// example "½" is two bytes but one character.
std::size_t CharCount(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// An empty text passes, so an emptied count edit is accepted and reads as 0 through `DigitsValue`.
bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Stops at the first non-digit, or once the value passes 100000, so the int cannot overflow. For
// example "1234567" reads as 123456, and "" reads as 0.
int DigitsValue(std::string_view text) {
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || v > 100000) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

}  // namespace

// Builds an index into the table from three bits: 1 for a single copy, 2 for collate, 4 for
// reverse. For example one copy, collated and reversed gives 1+2+4 = 7.
std::uint32_t CopyOrderPictureId(int copies, bool collate, bool reverse) {
  const int k = (copies == 1 ? 1 : 0) + (collate ? 2 : 0) + (reverse ? 4 : 0);
  static constexpr std::uint32_t kById[8] = {142, 140, 144, 140, 145, 141, 146, 141};
  return kById[k];
}

// A linear search for the exact four-value row. A duplicate row yields its first index, and a row
// that is not found yields 0, so the table's first row is also the fallback picture.
int CutPictureIndex(const CutTable& table, int cut_every, int mirror, int reserved, int not_at_end) {
  const std::array<int, 4> row = {cut_every, mirror, reserved, not_at_end};
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == row) return static_cast<int>(i);
  return 0;
}

BasicSheet::BasicSheet(Preferences& prefs) : Sheet(prefs, ui::help::kBasicSheet) {}

// The display unit is read from the working DEVMODE each time, so it changes as soon as the
// private Unit field does.
DisplayUnit BasicSheet::unit() const { return UnitFromField(prefs_.work().priv.Unit); }

std::string BasicSheet::Sign() const { return std::string(UnitSign(prefs_.work().priv.Unit)); }

bool BasicSheet::OnInit() {
  ui::DialogView& v = view();
  for (int id : kHiddenCutBoxes) {
    v.Show(id, false);
    v.Enable(id, false);
  }
  v.SetText(kCutEveryBox, prefs_.String(kStrCutEvery));
  v.SetText(kCutAtEndBox, prefs_.String(kStrCutAtEnd));
  v.SetText(kMirrorBox, prefs_.String(kStrMirror));
  v.SetText(kCutRearBlankBox, prefs_.String(kStrCutRearBlank));
  v.ClearItems(kQualityCombo);
  int widest = 0;
  for (std::uint32_t id : kStrQualityItems) {
    const std::string item = prefs_.String(id);
    v.AddItem(kQualityCombo, item);
    // The drop-down is sized to the widest quality item plus 10, so neither item is cut off.
    widest = std::max(widest, v.TextWidth(kQualityCombo, item));
  }
  v.SetDroppedWidth(kQualityCombo, widest + 10);
  v.SetRange(kLengthUpDown, {0, 5000});
  v.SetRange(kFeedUpDown, {0, 300});
  v.SetRange(kCopiesUpDown, {1, kMaxCopies});
  v.SetRange(kCutEveryUpDown, {1, kMaxCutEvery});

  // Without a separator no number can be read or shown: the sheet stays as
  // its template drew it.
  const std::optional<std::string> separator = SheetSeparator(platform::UserLocale().decimal_separator);
  // Returning true with `ready_` still false leaves every later handler inert.
  if (!separator) return true;
  separator_ = *separator;
  ready_ = true;

  // The texts of the DEVMODE's own length and feed, before the load brings
  // them into their limits: a value the load changed is shown, so it counts
  // as changed and OK stores what is shown.
  const Devmode& in = prefs_.work();
  const std::string length_in = Format(in.priv.DisplayLength, unit(), separator_);
  const std::string feed_in = DotsToDisplayText(in.priv.Feed, in.pub.dmYResolution, unit(), separator_);
  // A length or feed typed on the classic page before this dialog opened
  // stays typed, even where this dialog leaves it as it found it.
  length_typed_before_ = prefs_.context().LengthTextChanged != 0;
  feed_typed_before_ = prefs_.context().FeedTextChanged != 0;
  LoadFrom(prefs_.work());
  applied_length_text_ = length_in;
  applied_feed_text_ = feed_in;
  // Every summary slot is marked dirty before the refresh that follows.
  prefs_.dirty.fill(true);
  prefs_.RefreshSummary();
  return true;
}

void BasicSheet::LoadFrom(const Devmode& d) {
  if (!ready_) return;
  ui::DialogView& v = view();
  // Only the value 1 checks the box; any other stored value shows unchecked.
  v.SetCheck(kCollate, d.priv.Collate == 1 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  v.SetCheck(kReverseOrder, d.priv.ReverseOrder == 1 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  v.SetText(kCopiesEdit, std::to_string(d.pub.dmCopies));
  v.SetCheck(kPortrait, d.pub.dmOrientation == 1 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  v.SetCheck(kLandscape, d.pub.dmOrientation == 2 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  // When `dmOrientation` is neither 1 nor 2, both radio buttons are unchecked, and `Orientation`
  // then reads that as landscape and stores 2.
  Orientation();

  // The unit label is the string whose id is `kStrUnitMm` offset by the unit's enum value.
  v.SetText(kLengthUnit, prefs_.String(kStrUnitMm + static_cast<std::uint32_t>(unit())));
  v.SetText(kFeedUnit, prefs_.String(kStrUnitMm + static_cast<std::uint32_t>(unit())));
  SetFeedDots(d.priv.Feed);
  // The limits come from the working DEVMODE's feed and Y resolution, not from `d`'s.
  SetLimits();
  // The working settings hold the length as last shown, which the classic
  // page may have changed since they were stored; the defaults only as stored.
  SetLength(&d == &prefs_.work() ? d.priv.DisplayLength : TenthMmToDisplay(d.priv.LengthTenthMm, unit()));
  // This records the loaded length as the last valid text, which `Restore` returns to if the next
  // keystroke is refused.
  last_[kLength] = v.Text(kLengthEdit);
  v.SetText(kCutEveryEdit, std::to_string(d.priv.CutEveryNum));
  CopyOrder();

  // A stored `QualityMode` of 1 selects item 1; every other value selects item 0.
  v.SetCurSel(kQualityCombo, d.priv.QualityMode == 1 ? 1 : 0);
  Quality();
  v.SetCheck(kCutEveryBox, d.priv.CutEvery == 1);
  v.SetCheck(kCutAtEndBox, d.priv.CutAtEnd == 1);
  v.SetCheck(kMirrorBox, d.priv.Mirror == 1);
  v.SetCheck(kCutRearBlankBox, d.priv.CutRearBlank == 1);
  CutOptions();

  (void)RefreshPaperList();
  const int position = PositionOf(d);
  v.SetCurSel(kPaperCombo, position);
  SelectPaper(position);
}

void BasicSheet::SetLimits() {
  Devmode& w = prefs_.work();
  // Limits depend on the unit, the current feed and the Y resolution, so this runs again after any
  // change to the feed or the unit.
  limits_ = LimitsForFeed(unit(), w.priv.Feed, w.pub.dmYResolution);
  SetDisplayLimits(w);  // the DEVMODE carries the limits in force
}

// ---- the paper list ----

bool BasicSheet::RefreshPaperList() {
  // On failure the user is warned, and the raw error message is used when the formatted text comes
  // out empty. Either way the list is refilled, and the caller receives only whether the read
  // succeeded.
  const Status read = prefs_.RereadCatalogue();
  if (!read) {
    const std::string text = res::FormatOne(prefs_.String(kStrListNotRead), read.error().message);
    (void)view().prompts().MessageBox(text.empty() ? read.error().message : text, "",
                                      ui::MB_OK | ui::MB_ICONWARNING);
  }
  FillPaperList();
  return static_cast<bool>(read);
}

// Lists catalogue entries first and then the user formats of the working paper group, each named
// in the current unit. `catalogue_count_` marks the boundary: with 5 entries, position 6 is the
// second user format.
void BasicSheet::FillPaperList() {
  ui::DialogView& v = view();
  const PrinterContext& c = prefs_.context();
  v.ClearItems(kPaperCombo);
  const auto entries = c.catalogue.Entries();
  for (const PaperEntry& e : entries) {
    const auto& head = e.Record.head;
    v.AddItem(kPaperCombo, Utf8(FieldText(unit() == DisplayUnit::kInch ? head.szPaperName_inch : head.szPaperName_mm)));
  }
  catalogue_count_ = static_cast<int>(entries.size());
  // The formats as the context holds them, so that position i here is the
  // format the DEVMODE numbers 317 + i.
  const std::span<const UserFormat> formats(c.userFormatsWorking, static_cast<std::size_t>(c.userFormatWorkingCount));
  for (const UserFormat* f : FormatsOfGroup(formats, prefs_.work().priv.PaperGroup))
    v.AddItem(kPaperCombo, Utf8(UserFormatName(*f)));
}

// A user format maps past the catalogue entries. A catalogue entry is clamped into the list, so
// entry 9 with 5 entries gives position 4, and an empty catalogue gives 0.
int BasicSheet::PositionOf(const Devmode& d) {
  const ResolvedPaper r = ResolveEntry(d, prefs_.context().MergeInputsNow());
  if (r.user_format >= 0) return catalogue_count_ + r.user_format;
  return std::clamp(r.entry, 0, std::max(0, catalogue_count_ - 1));
}

// Refreshing on drop-down picks up papers the editor added or removed, and the same paper is then
// reselected.
void BasicSheet::OnDropDown(int id) {
  if (id != kPaperCombo || !ready_) return;
  ui::DialogView& v = view();
  const Devmode& w = prefs_.work();
  const int position = v.CurSel(kPaperCombo);
  RefreshPaperList();
  // The same paper again, found by what the settings hold rather than by its
  // name (two papers may share a name); the editor may have removed it.
  int again = -1;
  if (w.priv.UserFormatNo != 0) {
    // `UserFormatNo` counts from 1, so with 5 catalogue entries a `UserFormatNo` of 2 sits at
    // position 6.
    const int at = catalogue_count_ + w.priv.UserFormatNo - 1;
    if (at < v.ItemCount(kPaperCombo)) again = at;
  } else {
    const auto entries = prefs_.context().catalogue.Entries();
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const PaperEntry& e) { return e.PaperId == w.pub.dmPaperSize; });
    if (found != entries.end()) again = static_cast<int>(found - entries.begin());
  }
  // When the paper has vanished, the paper the defaults resolve to is selected instead.
  if (again < 0) return SelectDefaultPaper();
  v.SetCurSel(kPaperCombo, again);
  // `SelectPaper` runs only when the paper has moved, so an unchanged selection leaves the length
  // and feed alone.
  if (again != position) SelectPaper(again);
}

void BasicSheet::SelectDefaultPaper() {
  const int position = PositionOf(prefs_.defaults());
  view().SetCurSel(kPaperCombo, position);
  SelectPaper(position);
}

std::string BasicSheet::WidthText(const PaperEntry& entry) {
  return PaperWidthText(prefs_.context().catalogue.Entries(), entry, unit(), separator_);
}

void BasicSheet::SelectPaper(int position) {
  const PrinterContext& c = prefs_.context();
  const auto entries = c.catalogue.Entries();
  // An empty catalogue or a negative position changes nothing, not even `fixed_length_paper`.
  if (entries.empty() || position < 0) return;
  Devmode& w = prefs_.work();
  prefs_.fixed_length_paper = 0;
  const int yres = w.pub.dmYResolution;
  if (position < static_cast<int>(entries.size())) {
    const PaperEntry& e = entries[static_cast<std::size_t>(position)];
    w.pub.dmPaperSize = e.PaperId;
    // The DEVMODE describes the paper chosen, as when the settings core selects one.
    w.pub.dmPaperWidth = e.Record.head.nPaperWidth;
    w.priv.EntryId = e.Index;
    // `PrevEntryId` follows only papers chosen while the paper group is 0.
    if (w.priv.PaperGroup == 0) w.priv.PrevEntryId = e.Index;
    w.priv.UserFormatNo = 0;
    w.priv.SplitKind = SafeSplit(e.Split);
    view().SetText(kWidthText, WidthText(e));
    // A fixed-length paper imposes its own feed and length, in that order, because the limits used
    // for the length derive from the feed. The edits are then disabled so the values cannot be
    // typed over.
    if (HasFixedLength(e)) {
      prefs_.fixed_length_paper = 1;
      SetFeedDots(FixedLengthFeedDots(e, yres));
      SetLimits();
      SetLength(TenthMmToDisplay(static_cast<std::uint32_t>(e.Length), unit()));
      EnableLengthAndFeed(false);
    } else {
      view().SetText(kFeedEdit, view().Text(kFeedEdit));  // the feed in dots follows its text again
      EnableLengthAndFeed(true);
      // A fixed paper's feed may lie below what a continuous one allows.
      ClampFeedField();
    }
  } else {
    // Positions past the catalogue index the user formats of the current group, in the same order
    // that `FillPaperList` added them.
    const std::span<const UserFormat> all(c.userFormatsWorking, static_cast<std::size_t>(c.userFormatWorkingCount));
    const auto formats = FormatsOfGroup(all, w.priv.PaperGroup);
    const std::size_t i = static_cast<std::size_t>(position) - entries.size();
    // An index past the group's formats returns with the DEVMODE untouched.
    if (i >= formats.size()) return;
    const UserFormat& u = *formats[i];
    // The format's base paper within the DEVMODE's group; entry 0 (the
    // continuous paper) when the catalogue no longer has it.
    const PaperEntry* base = &entries[0];
    for (const PaperEntry& e : entries) {
      if (e.Group == w.priv.PaperGroup && e.PaperId == static_cast<std::int32_t>(u.base_paper_id)) {
        base = &e;
        break;
      }
    }
    w.pub.dmPaperSize = UserFormatPaperId(static_cast<int>(i) + 1);
    w.pub.dmPaperWidth = base->Record.head.nPaperWidth;
    w.priv.EntryId = base->Index;
    w.priv.SplitKind = SafeSplit(base->Split);
    view().SetText(kWidthText, WidthText(*base));
    if (HasFixedLength(*base)) {
      SetFeedDots(FixedLengthFeedDots(*base, yres));
      SetLimits();
      SetLength(TenthMmToDisplay(static_cast<std::uint32_t>(base->Length), unit()));
    } else {
      const DisplayValue feed =
          std::max(HundredthMmToDisplay(static_cast<std::uint32_t>(u.feed_hundredth_mm), unit()), limits_.feed_min);
      SetFeedDots(DisplayToDots(feed, yres, unit()));
      SetLimits();
      SetLength(std::max(HundredthMmToDisplay(static_cast<std::uint32_t>(u.length_hundredth_mm), unit()),
                         limits_.length_min));
    }
    // The edits are disabled for every user format, whether or not its base paper has a fixed
    // length, while `fixed_length_paper` stays 0.
    EnableLengthAndFeed(false);
    // `UserFormatNo` counts from 1, matching what `OnDropDown` expects.
    w.priv.UserFormatNo = static_cast<std::uint8_t>(i + 1);
  }
  prefs_.SetSlot(kSlotPaper, res::FormatOne(prefs_.String(kStrPaperLine), view().ItemText(kPaperCombo, position)));
  // Kind 4 marks a fixed-length paper; any other paper reports its split kind.
  prefs_.paper_kind = prefs_.fixed_length_paper ? 4 : w.priv.SplitKind;
  prefs_.SetSlot(kSlotWidth, view().Text(kWidthText));
  // The feed line of a fixed-length paper is empty.
  prefs_.SetSlot(kSlotFeed, prefs_.fixed_length_paper ? std::string() : view().Text(kFeedEdit) + Sign());
  prefs_.RefreshSummary();
}

void BasicSheet::EnableLengthAndFeed(bool enabled) {
  for (int id : {kLengthEdit, kFeedEdit, kLengthUpDown, kFeedUpDown}) view().Enable(id, enabled);
}

void BasicSheet::SetFeedDots(std::uint32_t dots) {
  const Devmode& w = prefs_.work();
  // The dot count, resolution and text are kept together so that `FeedChanged` can reuse the exact
  // dots while the text and resolution are unchanged. This avoids rounding drift from converting
  // dots to text and back.
  kept_feed_dots_ = dots;
  kept_feed_yres_ = w.pub.dmYResolution;
  kept_feed_text_ = DotsToDisplayText(dots, w.pub.dmYResolution, unit(), separator_);
  view().SetText(kFeedEdit, kept_feed_text_);
}

void BasicSheet::SetLength(DisplayValue value) { view().SetText(kLengthEdit, Format(value, unit(), separator_)); }

// ---- the edits ----

void BasicSheet::OnEditChanged(int id) {
  // The summary is refreshed only for the four handled edits.
  if (!ready_) return;
  switch (id) {
    case kLengthEdit: LengthChanged(); break;
    case kFeedEdit: FeedChanged(); break;
    case kCopiesEdit:
    case kCutEveryEdit: CountChanged(id); break;
    default: return;
  }
  prefs_.RefreshSummary();
}

void BasicSheet::Restore(int id, Field field) {
  // The keystroke that made the text invalid is undone; the caret goes back
  // to where it was typed.
  const int caret = std::max(0, view().Selection(id).first - 1);
  view().SetText(id, last_[field]);
  view().SetSelection(id, caret, caret);
}

// A refused keystroke restores the last valid text. An accepted one is stored at once but
// unclamped, because `ClampLengthField` brings it into the limits when the edit loses focus.
void BasicSheet::LengthChanged() {
  const std::string text = view().Text(kLengthEdit);
  if (CharCount(text) > kLengthChars || !IsNumberText(text, separator_)) return Restore(kLengthEdit, kLength);
  last_[kLength] = text;
  prefs_.SetSlot(kSlotLength, text + Sign());
  prefs_.work().priv.DisplayLength = ParseSheet(text, unit(), separator_);
}

void BasicSheet::FeedChanged() {
  const std::string text = view().Text(kFeedEdit);
  if (CharCount(text) > kFeedChars || !IsNumberText(text, separator_)) return Restore(kFeedEdit, kFeed);
  last_[kFeed] = text;
  Devmode& w = prefs_.work();
  prefs_.SetSlot(kSlotFeed, prefs_.fixed_length_paper ? std::string() : text + Sign());
  feed_ui_ = ParseSheet(text, unit(), separator_);
  // An unchanged text keeps its exact dot count.
  const std::uint32_t dots = text == kept_feed_text_ && w.pub.dmYResolution == kept_feed_yres_
                                 ? kept_feed_dots_
                                 : DisplayToDots(feed_ui_, w.pub.dmYResolution, unit());
  // The feed field holds 16 bits, so a larger dot count such as 70000 is stored as 65535.
  w.priv.Feed = static_cast<std::uint16_t>(std::min<std::uint32_t>(dots, 0xFFFF));
}

// Copies allow up to 4 digits and cut-every up to 2. An empty text reads as 0: copies store 0
// until the clamp on focus loss, while cut-every is stored as at least 1.
void BasicSheet::CountChanged(int id) {
  const bool copies = id == kCopiesEdit;
  const Field field = copies ? kCopies : kCutEvery;
  const std::string text = view().Text(id);
  if (CharCount(text) > (copies ? kCopiesChars : kCutEveryChars) || !IsDigits(text)) return Restore(id, field);
  last_[field] = text;
  Devmode& w = prefs_.work();
  const int value = DigitsValue(text);
  if (copies) {
    prefs_.SetSlot(kSlotCopies, res::FormatOne(prefs_.String(kStrCopiesLine), text));
    w.pub.dmCopies = static_cast<std::int16_t>(value);
    CopyOrder();
  } else {
    w.priv.CutEveryNum = static_cast<std::uint32_t>(std::max(1, value));
  }
}

// Limits are enforced only when an edit loses focus, so partial text such as an empty edit
// survives while the user is still typing.
void BasicSheet::OnKillFocus(int id) {
  if (!ready_) return;
  switch (id) {
    case kLengthEdit: ClampLengthField(); break;
    case kFeedEdit: ClampFeedField(); break;
    case kCopiesEdit:
    case kCutEveryEdit: ClampCount(id); break;
    default: return;
  }
  prefs_.RefreshSummary();
}

void BasicSheet::ClampLengthField() {
  const DisplayValue value = ParseSheet(view().Text(kLengthEdit), unit(), separator_);
  SetLength(ClampLength(value, limits_));
}

void BasicSheet::ClampFeedField() {
  // A fixed-length paper's feed is the paper's own, limits or not.
  if (prefs_.fixed_length_paper) return SetLimits();
  feed_ui_ = ClampFeed(ParseSheet(view().Text(kFeedEdit), unit(), separator_), limits_);
  view().SetText(kFeedEdit, Format(feed_ui_, unit(), separator_));
  // The label must stay longer than its two feed margins.
  SetLimits();
  ClampLengthField();
}

void BasicSheet::ClampCount(int id) {
  const int most = id == kCopiesEdit ? kMaxCopies : kMaxCutEvery;
  // An empty or zero text becomes 1, and an over-long value becomes the field's maximum.
  view().SetText(id, std::to_string(std::clamp(DigitsValue(view().Text(id)), 1, most)));
}

bool BasicSheet::OnUpDown(int id, int delta) {
  if (!ready_) return true;
  ui::DialogView& v = view();
  switch (id) {
    case kLengthUpDown:
    case kFeedUpDown: {
      const int edit = id == kLengthUpDown ? kLengthEdit : kFeedEdit;
      // The sum is taken in 64 bits and floored at 0 before formatting. The clamp functions then
      // apply the real limits.
      const std::int64_t value = std::int64_t{ParseSheet(v.Text(edit), unit(), separator_)} + delta;
      v.SetText(edit, Format(static_cast<DisplayValue>(std::max<std::int64_t>(0, value)), unit(), separator_));
      if (edit == kLengthEdit) ClampLengthField();
      else ClampFeedField();
      break;
    }
    case kCopiesUpDown:
    case kCutEveryUpDown: {
      const int edit = id == kCopiesUpDown ? kCopiesEdit : kCutEveryEdit;
      const int most = edit == kCopiesEdit ? kMaxCopies : kMaxCutEvery;
      // For example copies "1" with delta -1 gives 0, which is clamped to 1.
      v.SetText(edit, std::to_string(std::clamp(DigitsValue(v.Text(edit)) + delta, 1, most)));
      break;
    }
    // Returning false tells the caller the id is not one of this sheet's arrows.
    default: return false;
  }
  prefs_.RefreshSummary();
  prefs_.UpdateApplyState();
  return true;  // the edit's text is the value; the arrow keeps no position of its own
}

// ---- buttons and lists ----

void BasicSheet::OnClick(int id) {
  if (!ready_) return;
  switch (id) {
    case kPortrait:
    case kLandscape: Orientation(); break;
    case kCollate:
    case kReverseOrder: CopyOrder(); break;
    case kCutEveryBox:
    case kCutAtEndBox:
    case kMirrorBox:
    case kCutRearBlankBox: CutOptions(); break;
    case kEditorButton: StartEditor(); break;
    case kBasicDefaults:
      LoadFrom(prefs_.defaults());
      // The defaults' feed and length are brought into the limits, just as a focus loss would do.
      ClampFeedField();
      prefs_.dirty.fill(true);
      prefs_.RefreshSummary();
      break;
    default: break;
  }
}

void BasicSheet::OnSelChange(int id) {
  if (!ready_) return;
  if (id == kPaperCombo) SelectPaper(view().CurSel(kPaperCombo));
  else if (id == kQualityCombo) Quality();
}

void BasicSheet::Orientation() {
  Devmode& w = prefs_.work();
  const bool portrait = view().Check(kPortrait) == ui::BST_CHECKED;
  w.pub.dmOrientation = portrait ? 1 : 2;
  // `landscape` mirrors the stored orientation as 0 or 1.
  prefs_.landscape = portrait ? 0 : 1;
  prefs_.dirty[kSlotPaper] = true;  // the pane's picture turns with it
  prefs_.RefreshSummary();
}

void BasicSheet::CopyOrder() {
  Devmode& w = prefs_.work();
  w.priv.ReverseOrder = view().Check(kReverseOrder) == ui::BST_CHECKED ? 1 : 0;
  // The picture is chosen from what `SetCollate` stored, not directly from the check box.
  SetCollate(w, view().Check(kCollate) == ui::BST_CHECKED);
  const std::uint32_t id = CopyOrderPictureId(w.pub.dmCopies, w.priv.Collate == 1, w.priv.ReverseOrder == 1);
  const auto* at = std::find(std::begin(kCopyOrderPictures), std::end(kCopyOrderPictures), id);
  // The picture sits at the same index in `images.copy_order` as its id does in
  // `kCopyOrderPictures`.
  const ui::Picture& picture = prefs_.images.copy_order[at - std::begin(kCopyOrderPictures)];
  // An empty picture clears the drawing rather than leaving the previous one shown.
  if (picture) view().SetDrawing(kCopyOrderPicture, {ui::DrawPicture{picture, {}, ui::Fit::Natural, ui::kMagenta}});
  else view().SetDrawing(kCopyOrderPicture, {});
  view().Invalidate(kCopyOrderPicture);
}

void BasicSheet::Quality() {
  const int mode = view().CurSel(kQualityCombo) == 1 ? 1 : 0;
  prefs_.work().priv.QualityMode = static_cast<std::uint8_t>(mode);
  prefs_.SetSlot(kSlotQuality, prefs_.String(mode == 0 ? kStrQualitySpeed : kStrQualityFine));
  prefs_.SetSlot(kSlotQuality2, prefs_.String(kStrQualityNote));
  prefs_.RefreshSummary();
}

void BasicSheet::CutOptions() {
  Devmode& w = prefs_.work();
  // Each box maps to 1 when checked and 0 otherwise.
  const auto checked = [this](int id) -> std::uint8_t { return view().Check(id) == ui::BST_CHECKED ? 1 : 0; };
  w.priv.CutEvery = checked(kCutEveryBox);
  w.priv.CutAtEnd = checked(kCutAtEndBox);
  w.priv.Mirror = checked(kMirrorBox);
  w.priv.CutRearBlank = checked(kCutRearBlankBox);
  // The cut-every count can be edited only while cut-every is on.
  view().Enable(kCutEveryEdit, w.priv.CutEvery == 1);
  view().Enable(kCutEveryUpDown, w.priv.CutEvery == 1);
  prefs_.cut_picture_index =
      CutPictureIndex(prefs_.cut_table, w.priv.CutEvery, w.priv.Mirror, 0, w.priv.CutAtEnd == 1 ? 0 : 1);
  prefs_.cut_picture = prefs_.images.cut[prefs_.cut_picture_index];
  prefs_.dirty[kSlotCutPicture] = true;
  prefs_.SetSlot(kSlotCutRearBlank, res::FormatOne(prefs_.String(kStrCutRearBlankLine),
                                                   prefs_.String(w.priv.CutRearBlank == 1 ? kStrOn : kStrOff)));
  prefs_.RefreshSummary();
}

void BasicSheet::StartEditor() {
  const std::filesystem::path dir = platform::DriverDataDirectory();
  const std::string file = (dir / kPaperEditorProgram).string();
  // The editor is started from the driver data directory with "/i" in inches and "/m" otherwise.
  const Status started = view().shell().Open(file, unit() == DisplayUnit::kInch ? "/i" : "/m", dir, ui::SW_SHOWDEFAULT);
  if (!started) {
    // The editor may not be installed yet: the user hears so rather than nothing.
    const std::string text = res::FormatOne(prefs_.String(kStrNotStarted), file);
    (void)view().prompts().MessageBox((text.empty() ? file : text) + "\n" + started.error().message, "",
                                      ui::MB_OK | ui::MB_ICONWARNING);
  }
  // The new papers appear when the list next drops down.
}

// ---- the unit, OK and Apply ----

void BasicSheet::UnitChanged() {
  if (!ready_) return;
  ui::DialogView& v = view();
  const Devmode& w = prefs_.work();
  v.SetText(kLengthUnit, prefs_.String(kStrUnitMm + static_cast<std::uint32_t>(unit())));
  v.SetText(kFeedUnit, prefs_.String(kStrUnitMm + static_cast<std::uint32_t>(unit())));
  SetLimits();
  SetLength(w.priv.DisplayLength);
  SetFeedDots(w.priv.Feed);
  ClampFeedField();
  const int position = v.CurSel(kPaperCombo);
  RefreshPaperList();
  v.SetCurSel(kPaperCombo, position);
  SelectPaper(position);
  prefs_.RefreshSummary();
}

void BasicSheet::CommitPending() {
  if (!ready_) return;
  // The paper is rechecked as if the list had dropped down, so a paper removed in the editor falls
  // back to the default.
  OnDropDown(kPaperCombo);
  // The focused edit has not lost focus yet, so its clamp runs here. The copies case also clamps
  // cut-every.
  switch (view().Focus()) {
    case kLengthEdit: ClampLengthField(); break;
    case kFeedEdit: ClampFeedField(); break;
    case kCopiesEdit:
      ClampCount(kCopiesEdit);
      ClampCount(kCutEveryEdit);
      break;
    case kCutEveryEdit: ClampCount(kCutEveryEdit); break;
    default: break;
  }
  PrinterContext& c = prefs_.context();
  // A text counts as typed if it differs from the last applied text or was already typed on the
  // classic page.
  c.LengthTextChanged = view().Text(kLengthEdit) != applied_length_text_ || length_typed_before_ ? 1 : 0;
  c.FeedTextChanged = view().Text(kFeedEdit) != applied_feed_text_ || feed_typed_before_ ? 1 : 0;
}

void BasicSheet::RememberApplied() {
  if (!ready_) return;
  // The texts now shown become the baseline for the next `CommitPending`, and the earlier typed
  // flags are cleared.
  applied_length_text_ = view().Text(kLengthEdit);
  applied_feed_text_ = view().Text(kFeedEdit);
  length_typed_before_ = feed_typed_before_ = false;
}

}  // namespace klm::driver::prefs
