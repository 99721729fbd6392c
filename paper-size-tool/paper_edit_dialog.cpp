#include "paper-size-tool/paper_edit_dialog.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/byte_io.h"
#include "platform/codepage.h"

#include "paper-size-tool/advanced_dialog.h"
#include "paper-size-tool/editor_help.h"
#include "paper-size-tool/editor_ids.h"
#include "paper-data/length_units.h"

namespace klm::ct {

namespace {

constexpr int kName = 1011, kContinuous = 1016, kAdvanced = 1034, kOverwrite = 1046;
constexpr int kWidthRange = 1044, kLengthRange = 1045, kTypePicture = 1009, kLegendPicture = 1010;

// One number of the dialog: its edit, up-down, value label, unit text and
// the up-down's bounds in millimetres.
struct NumberControl {
  int edit, spin, label, unit;
  int low_mm, high_mm;  // whole millimetres
};
constexpr NumberControl kWidth{1017, 1038, 1007, 1018, 12, 106};
constexpr NumberControl kLength{1019, 1039, 1008, 1020, 6, 1000};
constexpr NumberControl kRoll{1021, 1040, 1013, 1022, 0, 53};
constexpr NumberControl kGap{1023, 1041, 1012, 1024, 2, 1000};
constexpr NumberControl kSide{1025, 1042, 1015, 1026, 0, 106};
constexpr NumberControl kEnd{1027, 1043, 1014, 1028, 0, 1000};
constexpr NumberControl kNumbers[] = {kWidth, kLength, kRoll, kGap, kSide, kEnd};

// The "Format" summary, a caption and a value a line, in the order of the
// edits. Length and gap have no meaning for continuous tape: their lines go,
// and the lines below move up into their places.
struct SummaryLine {
  int caption, value;
  bool labels_only;
};
constexpr SummaryLine kSummary[] = {{1052, kWidth.label, false}, {1053, kLength.label, true},
                                    {1054, kRoll.label, false},  {1055, kGap.label, true},
                                    {1056, kSide.label, false},  {1057, kEnd.label, false}};

// The names written over the measurement picture, at the marks the picture
// scripts (130-dimensions.pic, 135-tape-dimensions.pic) draw: the text's
// top at y, beginning at x or centred on it, in the mark's colour. The
// names are the summary's captions, so the picture speaks the user's
// language and calls each number what the dialog calls it.
struct PictureName {
  std::uint32_t string;
  int x, y;
  bool centred;
  std::uint32_t colour;
};
constexpr std::uint32_t kRed = 0xC0392B, kGreen = 0x2E8B57, kBlue = 0x1F4E8C, kPurple = 0x8E44AD;
constexpr PictureName kLabelNames[] = {
    {str::kNameLength, 68, 2, true, kRed},           // above its arrow
    {str::kNameRollMargin, 228, 2, true, kGreen},     // above its leader
    {str::kNameWidth, 190, 88, false, kRed},          // beside its arrow in the second label
    {str::kNameEndMargin, 0, 160, false, kBlue},      // below its mark at the leading end
    {str::kNameGap, 144, 148, false, kPurple},        // beside its arrow
    {str::kNameSideMargin, 100, 180, true, kBlue},    // below its leader
};
constexpr PictureName kTapeNames[] = {
    {str::kNameRollMargin, 240, 2, true, kGreen},
    {str::kNameWidth, 206, 88, false, kRed},
    {str::kNameEndMargin, 0, 160, false, kBlue},
    {str::kNameSideMargin, 100, 180, true, kBlue},
};

// The measurement picture of the kind with the names of its marks; a name
// wider than the room at its mark is kept inside the picture.
void ShowMeasurements(ui::DialogView& view, bool continuous) {
  const std::uint32_t bitmap = continuous ? kTapeLegendBitmap : kLegendBitmap;
  const res::ResourceLibrary* library = view.library();
  auto bytes = library ? library->Bitmap(bitmap) : std::nullopt;
  if (!bytes || bytes->size() < 26) {
    view.SetDrawing(kLegendPicture, {});
    return;
  }
  // The width of the BMP's info header.
  const int width = static_cast<int>(platform::LoadLe32(*bytes, 18));
  std::vector<ui::DrawOp> ops{
      ui::DrawPicture{ui::Picture::FromBytes(bitmap, *bytes), {}, ui::Fit::Natural, ui::kMagenta}};
  const std::span<const PictureName> names = continuous ? std::span<const PictureName>(kTapeNames)
                                                        : std::span<const PictureName>(kLabelNames);
  for (const PictureName& n : names) {
    const std::string text = Text(view, n.string);
    const int w = view.TextWidth(kLegendPicture, text);
    const int x = std::clamp(n.centred ? n.x - w / 2 : n.x, 0, std::max(0, width - w));
    ops.push_back(ui::DrawText{text, x, n.y, n.colour, {}, 0, 400});
  }
  view.SetDrawing(kLegendPicture, std::move(ops));
}

// A range text begins the same distance after its unit text whatever the
// unit: "mm" is wider than the inch mark, so a fixed place would leave the
// range far from the one and close to the other. It keeps its right edge.
void PlaceBesideUnit(ui::DialogView& view, int unit, int range) {
  const ui::Rect u = view.ControlRect(unit), r = view.ControlRect(range);
  const int x = u.x + view.TextWidth(unit, view.Text(unit)) + view.TextWidth(range, "  ");
  view.MoveControl(range, ui::Rect{x, r.y, std::max(r.x + r.w - x, 0), r.h});
}

CheckTexts LoadCheckTexts(const ui::DialogView& view) {
  CheckTexts t;
  t.out_of_range = Text(view, str::kOutOfRange);
  t.same_name = Text(view, str::kSameName);
  for (int i = 0; i < 11; ++i) t.rule[i] = Text(view, 1200 + i);
  return t;
}

}  // namespace

bool PaperEditDialog::OnInit() {
  const Unit unit = session_.unit;
  const char decimal = session_.decimal;
  view().SetTitle(Text(view(), mode_ == EditMode::Edit ? str::kEditTitle : str::kNewTitle));
  view().Show(kOverwrite, mode_ == EditMode::Edit);
  for (const NumberControl& n : kNumbers) {
    view().SetText(n.unit, UnitText(unit));
    view().SetRange(n.spin, {0, 1});
  }
  view().SetText(kWidthRange, WidthRangeText(unit, decimal));
  view().SetText(kLengthRange, LengthRangeText(unit, decimal));
  PlaceBesideUnit(view(), kWidth.unit, kWidthRange);
  PlaceBesideUnit(view(), kLength.unit, kLengthRange);
  name_ = DisplayName(target_, unit);
  setting_name_ = true;
  view().SetText(kName, name_);
  setting_name_ = false;
  const PaperTexts texts = DisplayTexts(target_, unit, decimal);
  edits_.Set(view(), kWidth.edit, kWidth.label, texts.width);
  edits_.Set(view(), kLength.edit, kLength.label, texts.length);
  edits_.Set(view(), kRoll.edit, kRoll.label, texts.roll_margin);
  edits_.Set(view(), kGap.edit, kGap.label, texts.gap);
  edits_.Set(view(), kSide.edit, kSide.label, texts.side_margin);
  edits_.Set(view(), kEnd.edit, kEnd.label, texts.end_margin);
  continuous_ = IsContinuous(target_);
  for (const SummaryLine& line : kSummary) summary_places_.push_back(view().ControlRect(line.caption).y);
  ShowType();
  view().Enable(ui::IDOK, adding_allowed_ && !session_.list.full);
  return true;
}

void PaperEditDialog::ShowType() {
  view().SetCheck(kContinuous, continuous_ ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  for (int id : {kLength.edit, kGap.edit, kLength.spin, kGap.spin}) view().Enable(id, !continuous_);
  std::size_t place = 0;
  for (const SummaryLine& line : kSummary) {
    const bool shown = !(continuous_ && line.labels_only);
    view().Show(line.caption, shown);
    view().Show(line.value, shown);
    if (!shown || place >= summary_places_.size()) continue;
    for (int id : {line.caption, line.value}) {
      ui::Rect r = view().ControlRect(id);
      r.y = summary_places_[place];
      view().MoveControl(id, r);
    }
    ++place;
  }
  ShowBitmap(view(), kTypePicture, continuous_ ? kTapeBitmap : kLabelsBitmap);
  ShowMeasurements(view(), continuous_);
}

void PaperEditDialog::OnEditChanged(int id) {
  if (id != kName) {
    (void)edits_.Changed(view(), id);
    return;
  }
  if (setting_name_) return;
  // A changed name may be added as a new format, also when editing.
  if (!session_.list.full) view().Enable(ui::IDOK, true);
  const std::string text = view().Text(kName);
  const std::u16string wide = platform::Utf8ToUtf16(text);
  auto ansi = platform::NameInCodePage(wide, session_.code_page);
  // A name the code page cannot hold stays as typed, so that Add can say
  // why it is refused rather than quietly register the previous name.
  if (ansi ? ansi->size() <= kMaxNameBytes : wide.size() <= kMaxNameBytes) {
    name_ = text;
    return;
  }
  // Longer than 31 bytes (31 characters when it has no form): keep the last name.
  const int caret = std::max(view().Selection(kName).first - 1, 0);
  setting_name_ = true;
  view().SetText(kName, name_);
  setting_name_ = false;
  view().SetSelection(kName, caret, caret);
}

bool PaperEditDialog::OnUpDown(int id, int delta) {
  const bool inches = session_.unit == Unit::Inches;
  const Thousandths step = (delta > 0 ? 1 : -1) * (inches ? 10 : 100);
  const auto in_unit = [inches](int mm) -> Thousandths {
    return inches ? units::ThousandthInchFromMicrometres(std::int64_t{mm} * 1000) : std::int64_t{mm} * 1000;
  };
  for (const NumberControl& n : kNumbers) {
    if (n.spin != id) continue;
    edits_.Step(view(), n.edit, step, in_unit(n.low_mm), in_unit(n.high_mm));
  }
  return true;
}

void PaperEditDialog::OnClick(int id) {
  switch (id) {
    case kContinuous:
      continuous_ = !continuous_;
      ShowType();
      return;
    case kAdvanced: {
      AdvancedDialog advanced(target_, session_.unit, session_.decimal);
      (void)view().RunModal(res::DialogKey(kAdvancedTemplate), advanced);
      return;
    }
    case kOverwrite:
      if (mode_ == EditMode::Edit) Overwrite();
      return;
    case ui::IDOK:
      Add();
      return;
    default:
      DialogController::OnClick(id);
  }
}

PaperInput PaperEditDialog::ReadInput() const {
  PaperTexts texts{view().Text(kWidth.edit), view().Text(kLength.edit), view().Text(kRoll.edit),
                   view().Text(kGap.edit),   view().Text(kSide.edit),   view().Text(kEnd.edit)};
  return ParseInput(view().Text(kName), continuous_, texts, session_.unit, session_.decimal);
}

bool PaperEditDialog::ApplyAndCheck(int edited_size) {
  const PaperInput input = ReadInput();
  const CheckTexts texts = LoadCheckTexts(view());
  // The name's own rules first: a name the code page cannot hold has no
  // stored form to apply.
  std::optional<Refusal> refusal = CheckName(input, texts, session_.code_page);
  if (!refusal) {
    if (!ApplyInput(input, target_, session_.code_page))
      refusal = Refusal{str::kOutOfRange, str::kNameNotInCodePage,
                        res::FormatOne(texts.out_of_range, texts.rule[str::kNameNotInCodePage - 1200])};
    else
      refusal = CheckInput(input, target_, session_.list.papers, edited_size, texts, session_.decimal,
                           session_.code_page);
  }
  if (!refusal) return true;
  (void)Message(view(), refusal->text, ui::MB_OK | (refusal->message == str::kSameName ? 0u : ui::MB_ICONERROR));
  return false;
}

bool PaperEditDialog::Register(std::vector<SourcePaper> before) {
  if (!session_.list.damage.empty()) {
    session_.list.papers = std::move(before);
    Failure(view(), str::kDamagedSource, session_.list.damage);
    return false;
  }
  const Status registered = RegisterFormats(session_.pipeline, session_.list.header, session_.list.papers,
                                            session_.files.data_folder);
  if (registered) return true;
  session_.list.papers = std::move(before);
  Failure(view(), str::kRegisterFailed, registered.error().message);
  return false;
}

void PaperEditDialog::Overwrite() {
  if (selection_ < 0 || selection_ >= session_.list.count()) return;
  if (!ApplyAndCheck(target_.head.nPaperSize)) return;
  std::vector<SourcePaper> before = session_.list.papers;
  session_.list.papers[static_cast<std::size_t>(selection_)] = target_;
  if (Register(std::move(before))) view().EndDialog(kOverwrittenResult);
}

void PaperEditDialog::Add() {
  if (session_.list.count() >= paperdata::kMaxListPapers) {
    (void)Message(view(), str::kListFull, ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  const std::int16_t old_size = target_.head.nPaperSize;
  const std::string old_media = target_.wPafMediaID;
  // A new format needs a number no other format has, in both modes.
  const bool taken = std::any_of(session_.list.papers.begin(), session_.list.papers.end(),
                                 [&](const SourcePaper& p) { return p.head.nPaperSize == old_size; });
  if (mode_ == EditMode::Edit || taken || old_size < kFirstCustomPaperSize || old_size > kLastCustomPaperSize) {
    const std::optional<int> free = FreePaperSize(session_.list.papers);
    if (!free) {
      (void)Message(view(), str::kNoFreeNumber, ui::MB_OK | ui::MB_ICONERROR);
      return;
    }
    target_.head.nPaperSize = static_cast<std::int16_t>(*free);
  }
  if (!ApplyAndCheck(-1)) {
    target_.head.nPaperSize = old_size;
    target_.wPafMediaID = old_media;
    return;
  }
  target_.preset = 0;
  std::vector<SourcePaper> before = session_.list.papers;
  session_.list.papers.push_back(target_);
  if (Register(std::move(before))) view().EndDialog(kAddedResult);
}

void PaperEditDialog::OnHelp(int id, ui::HelpKind) { ShowEditorHelp(view(), kPaperHelp, id); }

}  // namespace klm::ct
