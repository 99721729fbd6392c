/*
 * Runs the modal editor for user paper formats and gives its changes back to the page only on OK.
 * RunUserFormatEditor first snapshots the working table, its count, the fixed count, the selected
 * format number and the mode, then runs a UserFormatEditor. On OK it finds the page's format again
 * by its bytes. On Cancel it restores every snapshot. Inside the editor, edit_ holds the one
 * format being edited while listed_ maps the list's rows to table slots. Typed lengths and feeds
 * are committed when a timer fires, when focus leaves, on a scroll or on OK. Save, Delete, Import
 * and Restore rewrite the working table, call Initialise to rebuild the lists, and report the
 * change to the sheet callback.
 */
#include "driver-ui/preferences/user_format_editor.h"

#include <algorithm>
#include <cstring>

#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/core/driver_files.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/preferences/document_page.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/user_format_table.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/system.h"
#include "ui/help/context_help.h"

namespace klm::driver::prefs {

using ui::IDCANCEL;
using ui::IDOK;

namespace {

// The base paper id a new format gets when the catalogue offers no paper for its group.
constexpr std::int32_t kFallbackPaper = 366;
// A new format's feed, in hundredths of a millimetre: 300 is 3 mm.
constexpr std::uint32_t kDefaultFeedHundredthMm = 300;
// Longest paper name shown, in UTF-16 units; longer catalogue names are cut to this length before
// conversion to UTF-8.
constexpr std::size_t kPaperNameChars = 32;
constexpr std::uint32_t kTextColour = 0x1B2533;

// Text anchors, each an offset into the label picture plus a placement code from 0 to 3 that
// PlaceText reads. Anchor clamps every index into these 14 rows.
constexpr TextAnchor kAnchors[] = {
    {46, 6, 0},  {24, 58, 1}, {86, 31, 2}, {86, 26, 2}, {86, 23, 2},  {86, 22, 2}, {23, 31, 3},
    {72, 11, 2}, {48, 72, 1}, {40, 72, 1}, {38, 72, 1}, {37, 72, 1}, {70, 58, 1}, {72, 54, 2},
};
// One row per label picture index that LabelPictureIndex returns, and one column per text slot:
// length, width or name, and the two feed texts. A value of -1 means the picture shows no text in
// that slot, so rows 8 and 9 (fixed-type papers) draw no feed.
constexpr int kTextAnchors[12][4] = {
    {0, 2, 1, -1}, {0, 3, 1, -1}, {0, 4, 1, -1}, {0, 5, 1, -1}, {6, 8, 7, -1},  {6, 9, 7, -1},
    {6, 10, 7, -1}, {6, 11, 7, -1}, {0, 2, -1, -1}, {6, 8, -1, -1}, {0, 2, 1, 12}, {6, 8, 7, 13},
};

// Chooses the inch or millimetre name field by the display unit, so the same paper reads
// differently once the unit switches.
std::string PaperName(const PaperEntry& e, DisplayUnit unit) {
  const auto& head = e.Record.head;
  std::u16string name(unit == DisplayUnit::kInch ? FieldText(head.szPaperName_inch) : FieldText(head.szPaperName_mm));
  if (name.size() > kPaperNameChars) name.resize(kPaperNameChars);
  return platform::Utf16ToUtf8(name);
}

std::span<const PaperEntry> EntriesOf(const PrinterContext& c) { return c.catalogue.Entries(); }

// A paper the editor offers as a base: its group's, not of type 11, and
// without the flag 0x80 of papers the user does not pick.
bool Offered(const PaperEntry& e, std::uint8_t group) {
  // A terminator entry is never offered, whatever its group.
  return !e.IsTerminator() && e.Group == group && !IsFixedTypePaper(e) && (e.Record.head.nType & 0x80) == 0;
}

}  // namespace

// Converts a value in hundredths of an inch to hundredths of a millimetre, then clamps it to
// limits given in tenths of a millimetre. This keeps an inch value that passed the display clamp
// from landing just outside the millimetre limits after conversion.
std::uint32_t ToHundredthsMm(DisplayValue hundredth_inch, DisplayValue low, DisplayValue high) {
  const std::int64_t v = DisplayToHundredthMm(hundredth_inch, DisplayUnit::kInch);
  return static_cast<std::uint32_t>(std::clamp(v, units::HundredthMmFromTenthMm(low), units::HundredthMmFromTenthMm(high)));
}

int LabelPictureIndex(const PaperEntry& entry, int orientation) {
  // Fixed-type papers get picture 8 when the orientation is 2 and picture 9 otherwise, whatever
  // their split.
  if (IsFixedTypePaper(entry)) return orientation == 2 ? 8 : 9;
  // Any split above 3 shares picture 3. Orientation 2 takes rows 0 to 3 and any other orientation
  // takes rows 4 to 7. For example, split 5 in an orientation other than 2 gives 3 + 4 = 7.
  return std::min<int>(entry.Split, 3) + (orientation == 2 ? 0 : 4);
}

int AnchorOf(int picture, int text) {
  // Out-of-range pictures or slots answer -1, which DrawPreview treats as "no text here".
  if (picture < 0 || picture >= 12 || text < 0 || text >= 4) return -1;
  return kTextAnchors[picture][text];
}

const TextAnchor& Anchor(int anchor) { return kAnchors[std::clamp(anchor, 0, 13)]; }

// Positions a w by h box relative to the anchor point. Code 0 centres the box above the point, 1
// centres it horizontally with its top at the point, and 2 starts it at the point, centred
// vertically. Any other code ends the box at the point, centred vertically. For example, anchor
// {46, 6, 0} with w 30 and h 10 gives x 31 and y -4.
ui::Rect PlaceText(const TextAnchor& a, int w, int h) {
  int x = a.dx, y = a.dy;
  switch (a.placement) {
    case 0: x -= w / 2; y -= h; break;
    case 1: x -= w / 2; break;
    case 2: y -= h / 2; break;
    default: x -= w; y -= h / 2; break;
  }
  return {x, y, w, h};
}

EditorOutcome RunUserFormatEditor(ui::DialogView& page, Preferences& prefs, bool& user_format_mode) {
  PrinterContext& c = prefs.context();
  const std::string caption = prefs.String(kStrEditorCaption);
  const res::ResourceLibrary* library = prefs.resources();
  // Without the resource library there is no dialog template to run, so nothing is changed and a
  // default outcome is returned.
  if (library == nullptr) return {};

  // Everything the editor may change, to give back on Cancel.
  UserFormat backup[kMaxUserFormatsRead];
  // The whole array is copied, not just the used count, so Cancel brings back every slot byte for
  // byte.
  std::memcpy(backup, c.userFormatsWorking, sizeof backup);
  const std::int32_t count = c.userFormatWorkingCount, fixed = c.UserFormatFixedCount;
  const std::uint8_t number = c.working.priv.UserFormatNo;
  const bool mode = user_format_mode;
  const std::span<const UserFormat> formats(c.userFormatsWorking, static_cast<std::size_t>(count));
  const auto of_group = FormatsOfGroup(formats, c.working.priv.PaperGroup);
  std::optional<UserFormat> kept;
  // The page's format is remembered only when its 1-based number points inside the group. A format
  // number of 0 means none is selected.
  if (number != 0 && number <= of_group.size()) kept = *of_group[number - 1];

  // Lengths are shown and parsed with the user locale's decimal separator. Only an administrator
  // gets the editing controls.
  UserFormatEditor editor(prefs, PageSeparator(platform::UserLocale().decimal_separator), platform::IsAdministrator());
  const int result = page.RunModalFrom(*library, res::DialogKey(kEditorTemplate), editor);
  // OK keeps the editor's table but renumbers the page's selection: the remembered format is
  // searched for byte for byte among the group's formats as they are now. Its new 1-based position
  // is stored, or 0 if it was edited or deleted.
  if (result == IDOK) {
    if (kept) {
      const std::span<const UserFormat> now(c.userFormatsWorking, static_cast<std::size_t>(c.userFormatWorkingCount));
      const auto group_now = FormatsOfGroup(now, c.working.priv.PaperGroup);
      std::uint8_t found = 0;
      for (std::size_t i = 0; i < group_now.size(); ++i)
        if (std::memcmp(group_now[i], &*kept, sizeof(UserFormat)) == 0) {
          found = static_cast<std::uint8_t>(i + 1);
          break;
        }
      c.working.priv.UserFormatNo = found;
    }
    return {true};
  }
  // Cancel puts back all five snapshot values, including any number that Delete adjusted.
  std::memcpy(c.userFormatsWorking, backup, sizeof backup);
  c.userFormatWorkingCount = count;
  c.UserFormatFixedCount = fixed;
  c.working.priv.UserFormatNo = number;
  user_format_mode = mode;
  return {false};
}

UserFormatEditor::UserFormatEditor(Preferences& prefs, std::string separator, bool administrator)
    : prefs_(prefs), c_(prefs.context()), separator_(std::move(separator)), admin_(administrator) {}

bool UserFormatEditor::OnInit() {
  view().SetTitle(prefs_.String(kStrEditorCaption));
  Initialise();
  // Anyone may look; only an administrator changes the machine's formats.
  view().Show(kReadOnlyNote, !admin_);
  if (!admin_) {
    for (int id : {kPaperList, kLengthEdit, kLengthBar, kFeedEdit, kFeedBar, kSaveFormat, kDeleteFormat,
                   kImportFormats, kRestoreFormats})
      view().Enable(id, false);
  }
  return true;
}

void UserFormatEditor::Initialise() {
  const Devmode& w = c_.working;
  // The group and unit are read from the working settings each time, so a rebuild after Save,
  // Delete or Replace follows the page.
  group_ = w.priv.PaperGroup;
  unit_ = UnitFromField(w.priv.Unit);
  FormatTable table{c_.userFormatsWorking, &c_.userFormatWorkingCount};
  listed_.clear();
  // listed_ holds the slots of the group's formats that are not fixed formats. Row i of the format
  // list is slot listed_[i].
  for (int s : SlotsOfGroup(table, group_))
    if (!IsFixedFormat(c_.userFormatsWorking[s], EntriesOf(c_))) listed_.push_back(s);
  // The format the page has selected, among those listed here.
  position_ = 0;
  const std::vector<int> group = SlotsOfGroup(table, group_);
  if (w.priv.UserFormatNo != 0 && w.priv.UserFormatNo <= group.size()) {
    const int slot = group[w.priv.UserFormatNo - 1];
    // The selected slot becomes the number of listed slots before it, so a selected fixed format
    // falls on the next listed one. For example, with group slots {2, 5, 9}, format number 2
    // selects slot 5. If slot 5 is fixed, listed_ is {2, 9} and the position is 1, which is slot
    // 9.
    position_ = static_cast<int>(std::count_if(listed_.begin(), listed_.end(), [&](int s) { return s < slot; }));
  }
  const DisplayLimits limits = LimitsFor(unit_);
  length_max_ = limits.length_max;
  feed_min_ = limits.feed_min;
  feed_max_ = limits.feed_max;

  // While writing_ is above zero, OnEditUpdate and OnComboEdit ignore the notifications that the
  // code's own writes raise. It is a counter so that nested writers such as SetEditText inside
  // ShowFormat keep it raised.
  ++writing_;
  view().ClearItems(kPaperList);
  for (const PaperEntry& e : EntriesOf(c_)) {
    if (!Offered(e, group_)) continue;
    const int i = view().AddItem(kPaperList, PaperName(e, unit_));
    view().SetItemData(kPaperList, i, e.PaperId);
  }
  const std::string unit_name = prefs_.String(unit_ == DisplayUnit::kInch ? kStrInch : kStrMm);
  view().SetText(kLengthUnit, unit_name);
  view().SetText(kFeedUnit, unit_name);
  view().SetTextLimit(kLengthEdit, 6);
  // An inch feed is allowed one character fewer than a millimetre feed.
  view().SetTextLimit(kFeedEdit, unit_ == DisplayUnit::kInch ? 4 : 5);
  view().SetText(kFeedRange, RangeText(prefs_.String(kStrRange), feed_min_, feed_max_, unit_, separator_));
  view().SetRange(kFeedBar, {static_cast<int>(feed_min_), static_cast<int>(feed_max_)});
  --writing_;
  FillNames();
  LoadListed(position_);
  // A freshly loaded format has nothing to save, so Save starts disabled.
  view().Enable(kSaveFormat, false);
}

void UserFormatEditor::FillNames() {
  ++writing_;
  view().ClearItems(kFormatList);
  for (int s : listed_) view().AddItem(kFormatList, FormatNameText(c_.userFormatsWorking[s]));
  --writing_;
}

void UserFormatEditor::LoadListed(int position) {
  // Loading a format clears any name problem left by an earlier edit of the name.
  name_fit_ = NameFit::kFits;
  // A position outside the list, such as -1 from an empty list or from no selection, starts a new,
  // unnamed format instead.
  if (position >= 0 && position < static_cast<int>(listed_.size())) {
    edit_ = c_.userFormatsWorking[listed_[position]];
    position_ = position;
  } else {
    // A new format: the default paper where it may carry one, else the first offered.
    const Devmode& d = c_.driverDefault;
    edit_ = UserFormat{};
    edit_.group = group_;
    // The base paper is the driver default's paper if it is offered in this group. Otherwise it is
    // the first offered paper, or kFallbackPaper when the group offers none.
    const PaperEntry* base = EntryOfId(EntriesOf(c_), group_, d.pub.dmPaperSize);
    if (base == nullptr || !Offered(*base, group_)) {
      base = nullptr;
      for (const PaperEntry& e : EntriesOf(c_))
        if (Offered(e, group_)) {
          base = &e;
          break;
        }
    }
    edit_.base_paper_id = base ? base->PaperId : kFallbackPaper;
    // The default DEVMODE's length is in tenths of a millimetre; a negative value is raised to 0
    // before conversion.
    edit_.length_hundredth_mm =
        static_cast<std::uint32_t>(units::HundredthMmFromTenthMm(std::max<std::int16_t>(d.pub.dmPaperLength, 0)));
    edit_.feed_hundredth_mm = kDefaultFeedHundredthMm;
    position_ = 0;
  }
  ++writing_;
  // A new format leaves the list's selection untouched, but its (empty) name is still written into
  // the combo text.
  if (position_ < static_cast<int>(listed_.size())) view().SetCurSel(kFormatList, position_);
  view().SetText(kFormatList, FormatNameText(edit_));
  --writing_;
  ShowFormat();
}

void UserFormatEditor::ShowFormat() {
  ++writing_;
  // Selects the paper list row whose item data equals the base paper id. If no row matches, the
  // previous selection stays.
  for (int i = 0; i < view().ItemCount(kPaperList); ++i)
    if (view().ItemData(kPaperList, i) == edit_.base_paper_id) view().SetCurSel(kPaperList, i);
  length_shown_ = HundredthMmToDisplay(edit_.length_hundredth_mm, unit_);
  feed_edit_ = HundredthMmToDisplay(edit_.feed_hundredth_mm, unit_);
  SetEditText(kLengthEdit, Format(length_shown_, unit_, separator_));
  SetEditText(kFeedEdit, Format(feed_edit_, unit_, separator_));
  view().SetPos(kFeedBar, static_cast<int>(feed_edit_));
  --writing_;
  // The length range is updated after the feed is shown because the length minimum depends on the
  // feed.
  UpdateLengthRange();
  DrawPreview();
}

void UserFormatEditor::UpdateLengthRange() {
  const DisplayValue floor = LimitsFor(unit_).length_min;
  // The length minimum is the unit's floor or the minimum that the current feed requires at the
  // printer's vertical resolution, whichever is larger.
  length_min_ = std::max(floor, MinLengthForFeed(feed_edit_, c_.working.pub.dmYResolution, unit_));
  view().SetText(kLengthRange, RangeText(prefs_.String(kStrRange), length_min_, length_max_, unit_, separator_));
  view().SetRange(kLengthBar, {static_cast<int>(length_min_), static_cast<int>(length_max_)});
  view().SetPos(kLengthBar, static_cast<int>(length_shown_));
}

void UserFormatEditor::SetEditText(int id, const std::string& text) {
  // Equal text is not rewritten, so no update notification or change is raised for it.
  if (view().Text(id) == text) return;
  ++writing_;
  view().SetText(id, text);
  --writing_;
}

void UserFormatEditor::EnableSave() {
  // A refused name keeps Save enabled, so that pressing it says why.
  if (admin_) view().Enable(kSaveFormat, edit_.name[0] != 0 || name_fit_ != NameFit::kFits);
}

void UserFormatEditor::CommitLength() {
  const std::string text = view().Text(kLengthEdit);
  // Any text is parsed, then clamped to the current range. Example: in millimetres, a typed value
  // below length_min_ is stored as length_min_ and the field is rewritten to show it.
  const DisplayValue typed = ParsePage(text, unit_, separator_).value;
  const DisplayValue value = ClampDisplay(typed, length_min_, length_max_);
  // Inch values go through ToHundredthsMm so the stored length stays within the tenth-millimetre
  // length limits. Millimetre values convert directly.
  const std::uint32_t stored = unit_ == DisplayUnit::kInch ? ToHundredthsMm(value, kMinLengthTenthMm, kMaxLengthTenthMm)
                                                           : DisplayToHundredthMm(value, unit_);
  const bool changed = stored != edit_.length_hundredth_mm;
  edit_.length_hundredth_mm = stored;
  // The text is rewritten only when clamping or parsing changed the value, or when the text is
  // malformed. A well-formed value that is still being typed is left as the user typed it.
  if (value != length_shown_ || value != typed || !IsWellFormedText(text, unit_, separator_))
    SetEditText(kLengthEdit, Format(value, unit_, separator_));
  length_shown_ = value;
  view().SetPos(kLengthBar, static_cast<int>(value));
  // Save is offered only when the stored length actually moved, not when the text was merely
  // reformatted.
  if (changed) EnableSave();
  DrawPreview();
}

void UserFormatEditor::CommitFeed() {
  const std::string text = view().Text(kFeedEdit);
  const DisplayValue typed = ParsePage(text, unit_, separator_).value;
  const DisplayValue value = ClampDisplay(typed, feed_min_, feed_max_);
  // Inch feeds are converted with ToHundredthsMm and clamped to the feed's tenth-millimetre
  // limits, as lengths are.
  const std::uint32_t stored = unit_ == DisplayUnit::kInch ? ToHundredthsMm(value, kMinFeedTenthMm, kMaxFeedTenthMm)
                                                           : DisplayToHundredthMm(value, unit_);
  const bool changed = stored != edit_.feed_hundredth_mm;
  edit_.feed_hundredth_mm = stored;
  if (value != feed_edit_ || value != typed || !IsWellFormedText(text, unit_, separator_))
    SetEditText(kFeedEdit, Format(value, unit_, separator_));
  feed_edit_ = value;
  view().SetPos(kFeedBar, static_cast<int>(value));
  if (changed) EnableSave();
  // A new feed can raise the length minimum. When it does, the length is committed again so it is
  // clamped up to the new minimum and both stay consistent.
  const DisplayValue before = length_min_;
  UpdateLengthRange();
  if (length_min_ != before) CommitLength();
  DrawPreview();
}

void UserFormatEditor::CommitPending() {
  // The timer is stopped and pending_ cleared before committing, so a pending edit is committed at
  // most once. When nothing is pending this does nothing.
  view().KillTimer(kPendingEditTimer);
  const int field = pending_;
  pending_ = 0;
  if (field == kLengthEdit) CommitLength();
  else if (field == kFeedEdit) CommitFeed();
}

void UserFormatEditor::OnEditUpdate(int id) {
  if (writing_ > 0 || (id != kLengthEdit && id != kFeedEdit)) return;
  // A scroll writes the edit text and wants the value committed at once, not after the timer.
  if (scrolling_) {
    id == kLengthEdit ? CommitLength() : CommitFeed();
    return;
  }
  // Typing in the other field first commits the field that was waiting, so a switch between fields
  // does not drop its edit.
  if (pending_ != 0 && pending_ != id) CommitPending();
  pending_ = id;
  // Each keystroke restarts the timer, so the commit happens only after typing pauses.
  view().SetTimer(kPendingEditTimer, kPendingEditMs);
}

void UserFormatEditor::OnKillFocus(int id) {
  if (id != kLengthEdit && id != kFeedEdit) return;
  view().KillTimer(kPendingEditTimer);
  pending_ = 0;
  // Leaving a field commits it at once and cancels any waiting commit.
  id == kLengthEdit ? CommitLength() : CommitFeed();
}

void UserFormatEditor::OnTimer(int timer) {
  if (timer == kPendingEditTimer) CommitPending();
}

void UserFormatEditor::OnScroll(int id, ui::ScrollCode code, int pos) {
  if (id != kLengthBar && id != kFeedBar) return;
  const bool length = id == kLengthBar;
  // ScrolledValue turns the scroll code and position into a value within the field's current
  // limits. The value is then formatted into the edit and committed like typed text.
  const DisplayValue value = length ? ScrolledValue(code, pos, length_shown_, length_min_, length_max_)
                                    : ScrolledValue(code, pos, feed_edit_, feed_min_, feed_max_);
  scrolling_ = true;
  SetEditText(length ? kLengthEdit : kFeedEdit, Format(value, unit_, separator_));
  length ? CommitLength() : CommitFeed();
  scrolling_ = false;
}

void UserFormatEditor::OnComboEdit(int id) {
  // Only a user's own typing in the name box counts; the editor's writes and non-administrators
  // are ignored.
  if (id != kFormatList || writing_ > 0 || !admin_) return;
  const FormatName name = FormatNameBytes(view().Text(kFormatList));
  name_fit_ = name.fit;
  // The name field is zeroed before the converted bytes are copied, so a shorter name leaves no
  // tail of the old one. FormatNameBytes reports whether the name fit, and Save uses that result.
  std::memset(edit_.name, 0, sizeof edit_.name);
  std::memcpy(edit_.name, name.bytes.data(), name.bytes.size());
  EnableSave();
}

void UserFormatEditor::OnSelChange(int id) {
  if (id == kFormatList) {
    // Choosing another format discards unsaved edits to the current one, so Save is turned off.
    LoadListed(view().CurSel(kFormatList));
    view().Enable(kSaveFormat, false);
  } else if (id == kPaperList) {
    const int at = view().CurSel(kPaperList);
    // No selection, or reselecting the same paper, changes nothing.
    if (at < 0) return;
    const auto paper = static_cast<std::int32_t>(view().ItemData(kPaperList, at));
    if (paper == edit_.base_paper_id) return;
    edit_.base_paper_id = paper;
    EnableSave();
    DrawPreview();
  }
}

void UserFormatEditor::ReportChanged() {
  // The sheet is told that settings changed if either the table or the working settings differ.
  // Otherwise it is told they are unchanged, so Apply can turn off again.
  const bool changed = c_.FormatsChanged() || prefs_.WorkingDiffers();
  if (c_.sheetCallback)
    (void)c_.sheetCallback(c_.sheetHandle, changed ? cpsui::CPSFUNC_CHANGED : cpsui::CPSFUNC_UNCHANGED, 0, 0);
}

void UserFormatEditor::Save() {
  // Digits still waiting for the timer are committed first, so they are saved.
  CommitPending();
  // A blank, overlong or unconvertible name is refused with a message naming the reason; the
  // message for the last case includes the ANSI code page number. Save is then turned off until
  // the name changes.
  if (name_fit_ != NameFit::kFits) {
    const std::string why =
        name_fit_ == NameFit::kBlank ? prefs_.String(kStrBlankName)
        : name_fit_ == NameFit::kTooLong
            ? prefs_.String(kStrNameTooLong)
            : res::FormatOne(prefs_.String(kStrNameNotInCodePage), std::to_string(platform::AnsiCodePage()));
    (void)view().prompts().MessageBox(why, prefs_.String(kStrEditorCaption), ui::MB_OK | ui::MB_ICONWARNING);
    view().SetFocus(kFormatList);
    view().Enable(kSaveFormat, false);
    return;
  }
  FormatTable table{c_.userFormatsWorking, &c_.userFormatWorkingCount};
  const SaveResult saved = SaveFormat(table, edit_, group_);
  // A full group or a full table is reported and the table is left as it was. An empty name saves
  // nothing and shows no message.
  if (saved.outcome == SaveOutcome::kGroupFull || saved.outcome == SaveOutcome::kTableFull) {
    (void)view().prompts().MessageBox(prefs_.String(kStrGroupFull), prefs_.String(kStrEditorCaption),
                                      ui::MB_OK | ui::MB_ICONWARNING);
  } else if (saved.outcome != SaveOutcome::kEmptyName) {
    // After a save the fixed count is recounted and the lists are rebuilt. The saved slot is then
    // loaded if it is listed, which it is not when it is a fixed format.
    c_.UserFormatFixedCount = CountFixedFormats(table.used(), EntriesOf(c_));
    Initialise();
    for (std::size_t i = 0; i < listed_.size(); ++i)
      if (listed_[i] == saved.slot) LoadListed(static_cast<int>(i));
    ReportChanged();
  }
  view().SetFocus(IDOK);
  view().Enable(kSaveFormat, false);
}

void UserFormatEditor::Delete() {
  // There is nothing to delete from an empty table. A format based on a fixed-type paper cannot be
  // deleted here.
  if (c_.userFormatWorkingCount <= 0) return;
  const PaperEntry* base = EntryOfId(EntriesOf(c_), group_, edit_.base_paper_id);
  if (base != nullptr && IsFixedTypePaper(*base)) return;
  FormatTable table{c_.userFormatsWorking, &c_.userFormatWorkingCount};
  const std::optional<int> gone = DeleteFormat(table, edit_, group_);
  if (!gone) return;
  std::uint8_t& number = c_.working.priv.UserFormatNo;
  // The page's 1-based format number follows the deletion. Deleting the selected format clears the
  // number, and deleting an earlier one shifts it down: number 3 after deleting format 2 becomes
  // 2.
  if (*gone == number) number = 0;
  else if (*gone < number) --number;
  c_.UserFormatFixedCount = CountFixedFormats(table.used(), EntriesOf(c_));
  // A copy is kept because Initialise reloads edit_.
  const UserFormat lengths = edit_;
  Initialise();
  // With no formats left, the form keeps the deleted format's base paper, length and feed, so that
  // a new name can save them again.
  if (listed_.empty()) {
    // Nothing left to show: the last length and feed stay for a new name.
    edit_.length_hundredth_mm = lengths.length_hundredth_mm;
    edit_.feed_hundredth_mm = lengths.feed_hundredth_mm;
    edit_.base_paper_id = lengths.base_paper_id;
    ShowFormat();
  } else {
    LoadListed(0);
  }
  ReportChanged();
  view().Enable(kSaveFormat, false);
}

void UserFormatEditor::ReplaceFormats(std::vector<UserFormat> formats) {
  // A file may hold more than the table takes, or values the fields refuse.
  formats = FitForTable(std::move(formats));
  // The whole table is zeroed before copying, so slots past the new count hold no old formats.
  std::memset(c_.userFormatsWorking, 0, sizeof c_.userFormatsWorking);
  std::copy(formats.begin(), formats.end(), c_.userFormatsWorking);
  c_.userFormatWorkingCount = static_cast<std::int32_t>(formats.size());
  c_.UserFormatFixedCount = CountFixedFormats(formats, EntriesOf(c_));
  // The page's selection is looked up again when the editor closes.
  Initialise();
  ReportChanged();
}

ui::FileDialogOptions UserFormatEditor::FileOptions() {
  ui::FileDialogOptions o;
  // Three filters. The first two patterns also supply the extension that Export adds.
  for (int i = 0; i < 3; ++i) o.filters.emplace_back(prefs_.String(kStrFilterNames[i]), prefs_.String(kStrFilterPatterns[i]));
  // Both flags are set for both dialogs: the file must exist, and overwriting asks first.
  o.file_must_exist = true;
  o.overwrite_prompt = true;
  return o;
}

void UserFormatEditor::Import() {
  auto file = view().prompts().OpenFile(FileOptions());
  if (!file) return;
  // No more than the format holds: a large file is not read in full.
  auto bytes = platform::ReadFileHead(*file, kUserFormatFileMaxBytes);
  std::vector<UserFormat> read;
  // Only the formats of the editor's group are taken from the file. An unreadable file, or one
  // with none for this group, shows a message and leaves the table as it is.
  if (bytes) read = FormatsOfFile(*bytes, group_);
  if (read.empty()) {
    (void)view().prompts().MessageBox(prefs_.String(kStrUnreadable), prefs_.String(kStrEditorCaption),
                                      ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  ReplaceFormats(std::move(read));
}

void UserFormatEditor::Export() {
  ui::FileDialogOptions options = FileOptions();
  int filter = 0;
  options.chosen_filter = &filter;
  auto file = view().prompts().SaveFile(options);
  if (!file) return;
  std::filesystem::path path = *file;
  const std::string name = path.filename().string();
  // Only the first two filters add an extension, and only to a name with none or one that ends in
  // a dot. For example, "labels." or "labels" with the first filter becomes "labels.dat".
  if ((filter == 0 || filter == 1) && (!path.has_extension() || name.back() == '.')) {
    // The chosen filter's pattern ("*.dat", "*.org") without its star, in
    // place of a trailing dot; "All files" adds nothing.
    const std::string pattern = prefs_.String(kStrFilterPatterns[filter]);
    std::string with = name;
    if (!with.empty() && with.back() == '.') with.pop_back();
    if (pattern.size() > 1) path.replace_filename(with + pattern.substr(1));
  }
  const std::span<const UserFormat> formats(c_.userFormatsWorking, static_cast<std::size_t>(c_.userFormatWorkingCount));
  // The whole working table is written, every group's formats included, not only the listed ones.
  if (!WriteUserFormats(formats, path))
    (void)view().prompts().MessageBox(prefs_.String(kStrNotWritten), prefs_.String(kStrEditorCaption),
                                      ui::MB_OK | ui::MB_ICONWARNING);
}

void UserFormatEditor::Restore() {
  // The shipped file is looked up whatever the case of its name, and it must pass IsUserFormatFile
  // before anything is replaced.
  auto bytes = platform::ReadFileHead(platform::ResolveCaseInsensitive(ShippedUserFormatsFile()), kUserFormatFileMaxBytes);
  if (!bytes || !IsUserFormatFile(*bytes)) {
    (void)view().prompts().MessageBox(prefs_.String(kStrUnreadable), prefs_.String(kStrEditorCaption),
                                      ui::MB_OK | ui::MB_ICONWARNING);
    return;
  }
  // The restored formats are filtered to the editor's group and replace the table, as Import does.
  ReplaceFormats(FormatsOfFile(*bytes, group_));
  view().SetFocus(kRestoreFormats);
}

void UserFormatEditor::OnClick(int id) {
  switch (id) {
    case kSaveFormat: Save(); break;
    case kDeleteFormat: Delete(); break;
    case kImportFormats: Import(); break;
    case kExportFormats: Export(); break;
    case kRestoreFormats: Restore(); break;
    case IDOK:
      // Enter or OK takes what was typed, timer or not.
      CommitPending();
      view().EndDialog(IDOK);
      break;
    case IDCANCEL: view().EndDialog(IDCANCEL); break;
    default: break;
  }
}

void UserFormatEditor::OnHelp(int id, ui::HelpKind) {
  (void)ui::help::ShowContextHelp(view(), prefs_.help_book(), ui::help::kUserFormatPage, id);
}

const PaperEntry* UserFormatEditor::PreviewEntry() const {
  const auto entries = EntriesOf(c_);
  // A base paper that is not in the catalogue shows the catalogue's last non-terminator paper.
  // With none, the result is null and DrawPreview falls back to picture 4.
  if (const PaperEntry* e = EntryOfId(entries, group_, edit_.base_paper_id)) return e;
  // An unknown base paper shows the table's last paper.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (!it->IsTerminator()) return &*it;
  return nullptr;
}

void UserFormatEditor::DrawPreview() {
  const PaperEntry* entry = PreviewEntry();
  const ui::Rect area = view().ControlRect(kLabelArea);
  const ui::Rect place = view().ControlRect(kLabelPicture);
  // Texts and the picture are placed relative to the picture's offset inside the drawing area.
  const int ox = place.x - area.x, oy = place.y - area.y;
  const int orientation = c_.working.pub.dmOrientation;
  // With no entry, picture 4 is used: the split-0 picture for an orientation other than 2.
  const int f = entry ? LabelPictureIndex(*entry, orientation) : 4;
  std::vector<ui::DrawOp> ops;
  ops.push_back(ui::DrawFill{{0, 0, area.w, area.h}, 0xFFFFFF});
  ops.push_back(ui::DrawFrame{{}, 0xAEB8C5, 1});
  if (const res::ResourceLibrary* lib = prefs_.resources()) {
    // The picture is drawn only when the library gives a non-empty bitmap; the texts are drawn
    // either way.
    if (auto bytes = lib->Bitmap(kFirstLabelPicture + f); bytes && !bytes->empty())
      ops.push_back(ui::DrawPicture{ui::Picture::FromBytes(kFirstLabelPicture + f, *bytes),
                                    {ox, oy, place.w, place.h}, ui::Fit::Natural, ui::kMagenta});
  }
  const std::string u = " " + prefs_.String(unit_ == DisplayUnit::kInch ? kStrInch : kStrMm);
  const bool fixed = entry != nullptr && IsFixedTypePaper(*entry);
  std::string texts[4];
  // A fixed-type paper shows its own measurements. In inches these come from the catalogue's
  // strings, with width and length swapped when the paper lies across. In millimetres they are its
  // length and width rounded to whole millimetres from tenths.
  if (fixed) {
    const auto& head = entry->Record.head;
    const bool across = paperdata::LiesAcross(entry->Record);
    if (unit_ == DisplayUnit::kInch) {
      texts[0] = platform::Utf16ToUtf8(FieldText(across ? head.szPaperWidthString_inch : head.szPaperLengthString_inch));
      texts[1] = platform::Utf16ToUtf8(FieldText(across ? head.szPaperLengthString_inch : head.szPaperWidthString_inch));
    } else {
      texts[0] = std::to_string(units::MmFromTenthMm(entry->Length)) + u;
      texts[1] = std::to_string(units::MmFromTenthMm(entry->Width)) + u;
    }
  } else {
    texts[0] = Format(length_shown_, unit_, separator_) + u;
    if (entry != nullptr) {
      const PaperEntry* named = entry;
      // A split paper is named after the catalogue entry that nCompatiblePaperSizes points to, if
      // that entry is in this group; otherwise it keeps its own name.
      if (entry->Split != 0)
        if (const PaperEntry* base = EntryOfId(EntriesOf(c_), group_, entry->Record.nCompatiblePaperSizes)) named = base;
      texts[1] = PaperName(*named, unit_);
    }
  }
  // Both feed slots get the same text. Whether either is drawn depends on the picture's row in
  // kTextAnchors.
  texts[2] = texts[3] = Format(feed_edit_, unit_, separator_) + u;
  for (int k = 0; k < 4; ++k) {
    const int anchor = AnchorOf(f, k);
    if (anchor < 0 || texts[k].empty()) continue;
    const TextAnchor& a = Anchor(anchor);
    // Text width is estimated as UTF-16 length times a fixed character width, so PlaceText can
    // centre or right-align it. The box is two units taller than the font.
    const int w = static_cast<int>(platform::Utf8ToUtf16(texts[k]).size()) * kPreviewCharWidth;
    const ui::Rect at = PlaceText(a, w, kPreviewTextHeight + 2);
    ops.push_back(ui::DrawText{texts[k], ox + at.x, oy + at.y, kTextColour, "monospace", kPreviewTextHeight, 400});
  }
  // The whole drawing is replaced each time, so the preview never keeps stale texts.
  view().SetDrawing(kLabelArea, std::move(ops));
}

}  // namespace klm::driver::prefs
