#include "paper-size-tool/main_dialog.h"

#include <algorithm>

#include "paper-size-tool/editor_help.h"
#include "paper-size-tool/editor_ids.h"
#include "paper-size-tool/paper_derivation.h"
#include "paper-size-tool/paper_edit_dialog.h"
#include "paper-size-tool/small_dialogs.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace klm::ct {

namespace fs = std::filesystem;

namespace {

constexpr int kList = 1000, kNew = 1001, kEdit = 1002, kDelete = 1003, kExport = 1004, kImport = 1005,
              kOptions = 1006, kWidthText = 1007, kLengthText = 1008, kAbout = 16;

// What a new format starts from when no paper is selected to inherit from:
// the carried keys of a plain tape, so the compiler finds every key.
SourcePaper BlankPaper() {
  SourcePaper p;
  p.byReserved001 = "0";
  p.byEnergyRank = 2;
  for (auto* text : {&p.nSensorID, &p.nDieStartPlus, &p.nDieStartRevPlus, &p.wDieStartFwdPlus, &p.nAfterFeedPlus})
    *text = "0";
  for (auto* block : {&p.PresetBlkPos1_1, &p.PresetBlkPos2_1, &p.PresetBlkPos2_2, &p.PresetBlkPos3_1,
                      &p.PresetBlkPos3_2, &p.PresetBlkPos3_3})
    *block = "0,0,0,0,0";
  p.szSizeIN = "-";
  p.MediaAtrInfo = "1,0,0,0";
  p.head.nPaperWidth = 620;
  p.head.nPaperWidthRes = 732;
  p.head.wPinOffsetLeft = 564;
  return p;
}

}  // namespace

bool MainDialog::OnInit() {
  const std::string about = Text(view(), str::kAboutItem);
  view().SetText(kAbout, about);
  view().Show(kAbout, !about.empty());
  if (auto missing = MissingFile(session_.files)) {
    (void)Message(view(), Text(view(), str::kFilesMissing) + "\n\n" + missing->string(),
                  ui::MB_OK | ui::MB_ICONERROR);
    view().EndDialog(kMissingFilesResult);
    return true;
  }
  bool refused = false;
  auto list = LoadPaperList(session_.files.preset_source(), session_.files.custom_source(), session_.unit,
                            session_.code_page, refused);
  if (!list) {
    Failure(view(), str::kFilesMissing, list.error().message);
    view().EndDialog(kMissingFilesResult);
    return true;
  }
  session_.list = std::move(*list);
  if (refused) (void)Message(view(), str::kListFull, ui::MB_OK | ui::MB_ICONERROR);
  if (!session_.list.damage.empty()) Failure(view(), str::kDamagedSource, session_.list.damage);
  Rebuild(0);
  return true;
}

void MainDialog::Rebuild(int index) {
  view().ClearItems(kList);
  int widest = 0;
  for (const SourcePaper& paper : session_.list.papers) {
    const std::string name = DisplayName(paper, session_.unit);
    view().AddItem(kList, name);
    widest = std::max(widest, view().TextWidth(kList, name));
  }
  view().SetHorizontalExtent(kList, widest + 5);
  const int count = session_.list.count();
  view().SetCurSel(kList, count == 0 ? -1 : std::clamp(index, 0, count - 1));
  Selected();
}

void MainDialog::Selected() {
  const int index = view().CurSel(kList);
  // A list that did not read whole is shown, never changed (read-only).
  const bool changeable = session_.list.damage.empty();
  view().Enable(kNew, !session_.list.full && changeable);
  if (index < 0 || index >= session_.list.count()) {
    // Nothing to show or act on: an empty list selects nothing.
    selection_ = -1;
    view().Enable(kEdit, false);
    view().Enable(kDelete, false);
    view().SetText(kWidthText, "");
    view().SetText(kLengthText, "");
    return;
  }
  const SourcePaper& paper = session_.list.papers[static_cast<std::size_t>(index)];
  const bool custom = paper.preset == 0;
  view().Enable(kEdit, custom && changeable);
  view().Enable(kDelete, custom && changeable);
  view().SetText(kWidthText, ListWidthText(paper, session_.unit, session_.decimal));
  view().SetText(kLengthText, ListLengthText(paper, session_.unit, session_.decimal));
  scratch_ = paper;
  selection_ = index;
}

void MainDialog::OnSelChange(int id) {
  if (id == kList) Selected();
}

void MainDialog::OnClick(int id) {
  switch (id) {
    case kNew: return New();
    case kEdit: return Edit();
    case kDelete: return Delete();
    case kExport: return Export();
    case kImport: return Import();
    case kOptions: {
      OptionsDialog options(session_.unit);
      (void)view().RunModal(res::DialogKey(kOptionsTemplate), options);
      return Rebuild(selection_);
    }
    case kAbout: {
      AboutDialog about;
      (void)view().RunModal(res::DialogKey(kAboutTemplate), about);
      return;
    }
    case ui::IDOK:
      if (modified_) (void)Message(view(), str::kClosingNotice, ui::MB_OK | ui::MB_ICONINFORMATION);
      view().EndDialog(ui::IDOK);
      return;
    default:
      DialogController::OnClick(id);
  }
}

void MainDialog::New() {
  if (session_.list.full || !session_.list.damage.empty()) return;
  const std::optional<int> free = FreePaperSize(session_.list.papers);
  if (!free) {
    (void)Message(view(), str::kNoFreeNumber, ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  if (selection_ < 0) scratch_ = BlankPaper();
  scratch_.preset = 0;
  const std::u16string name = platform::Utf8ToUtf16(Text(view(), str::kNewName));
  paperdata::CopyToField(name, scratch_.head.szPaperName_mm);
  paperdata::CopyToField(name, scratch_.head.szPaperName_inch);
  scratch_.head.nPaperSize = static_cast<std::int16_t>(*free);
  RunEditor(0, true);
}

void MainDialog::Edit() {
  if (selection_ < 0 || scratch_.preset != 0 || !session_.list.damage.empty()) return;
  RunEditor(1, false);
}

void MainDialog::RunEditor(int mode, bool adding_allowed) {
  PaperEditDialog editor(session_, scratch_, mode == 1 ? EditMode::Edit : EditMode::New, selection_, adding_allowed);
  const int result = view().RunModal(res::DialogKey(kPaperEditTemplate), editor);
  if (result == kAddedResult || result == kOverwrittenResult) {
    modified_ = true;
    session_.list.full = session_.list.count() >= paperdata::kMaxListPapers;
    Rebuild(result == kAddedResult ? session_.list.count() - 1 : selection_);
    return;
  }
  // Cancelled: the selection stays; the working copy is the selected paper again.
  Selected();
}

void MainDialog::Delete() {
  if (selection_ < 0 || scratch_.preset != 0 || !session_.list.damage.empty()) return;
  const std::string question = res::FormatOne(Text(view(), str::kAskDelete), DisplayName(scratch_, session_.unit));
  if (Message(view(), question, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return;
  auto& papers = session_.list.papers;
  const int at = selection_;
  const SourcePaper removed = papers[static_cast<std::size_t>(at)];
  const bool was_full = session_.list.full;
  papers.erase(papers.begin() + at);
  int next = std::min(at, session_.list.count() - 1);
  session_.list.full = false;
  const Status registered =
      RegisterFormats(session_.pipeline, session_.list.header, papers, session_.files.data_folder);
  // The list shows the papers as they now are, whether or not the driver has
  // them yet; a cancelled delete did not happen, so the format stays.
  if (!registered && registered.error().code == ERROR_CANCELLED) {
    papers.insert(papers.begin() + at, removed);
    session_.list.full = was_full;
    next = at;
  }
  Rebuild(next);
  if (!registered) Failure(view(), str::kRegisterFailed, registered.error().message);
}

void MainDialog::Export() {
  auto folder = view().prompts().BrowseForFolder(Text(view(), str::kExportTitle));
  if (!folder) return;
  const RegisteredFiles names = TargetNames(session_.files.prefix, session_.list.header);
  const bool exists = Present(*folder / names.source) || Present(*folder / names.compiled) ||
                      Present(*folder / names.command);
  if (exists && Message(view(), str::kAskReplaceExport, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return;
  const Status exported = RegisterFormats(session_.pipeline, session_.list.header, session_.list.papers, *folder);
  if (exported) (void)Message(view(), str::kExported, ui::MB_OK | ui::MB_ICONINFORMATION);
  else Failure(view(), str::kExportFailed, exported.error().message);
}

void MainDialog::Import() {
  ui::FileDialogOptions options;
  options.title = Text(view(), str::kImportTitle);
  options.filters = ui::ParseFilterString(Text(view(), str::kImportFilter));
  options.default_extension = "txt";
  options.create_prompt = true;
  auto file = view().prompts().OpenFile(options);
  if (!file) return;
  // Only this model's source text: named for its custom file, same codes.
  auto text = paperdata::SourceText::Load(platform::ResolveCaseInsensitive(*file), session_.code_page);
  // Only the output name decides; a header key the file lacks keeps the
  // value the editor has (it is read as the other keys' reading left it).
  const std::optional<std::string> output = text ? text->Value("Version", "OutputFileName") : std::nullopt;
  const bool ours = output && !output->empty() &&
                    platform::EqualsIgnoringAsciiCase(*output, session_.files.prefix + "ed.qmd");
  if (!ours) {
    (void)Message(view(), str::kNotThisModel, ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  if (Message(view(), str::kAskImport, ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return;
  bool refused = false;
  auto list = LoadPaperList(session_.files.preset_source(), *file, session_.unit, session_.code_page, refused);
  if (!list) {
    view().ClearItems(kList);
    Failure(view(), str::kFilesMissing, list.error().message);
    view().EndDialog(kMissingFilesResult);
    return;
  }
  // The driver gets only what the list can show, whole: a file with more
  // formats than the list holds, or one that does not read whole, is refused.
  if (refused) {
    Failure(view(), str::kImportFailed, Text(view(), str::kListFull));
    return;
  }
  if (!list->damage.empty()) {
    Failure(view(), str::kImportFailed, list->damage);
    return;
  }
  list->header = session_.list.header;
  const bool whole_header = paperdata::ReadSourceHeader(*text, list->header);
  // Values no paper can have are refused by paper and key, never registered.
  int section = 0;
  for (const SourcePaper& paper : list->papers) {
    if (paper.preset != 0) continue;
    if (auto problem = StoredValueProblem(paper)) {
      Failure(view(), str::kImportFailed,
              file->string() + ": [" + paperdata::PaperSectionName(section) + "] \"" +
                  DisplayName(paper, session_.unit) + "\": " + *problem);
      return;
    }
    ++section;
  }
  // The file goes to the compiler as it is; one whose header lacks keys is
  // written out with the editor's values for them, which the compiler needs.
  // The list changes only when the driver has the imported formats.
  const Status registered =
      RegisterFormats(session_.pipeline, list->header, list->papers, session_.files.data_folder,
                      whole_header ? std::optional(platform::ResolveCaseInsensitive(*file)) : std::nullopt);
  if (!registered) {
    Failure(view(), str::kImportFailed, registered.error().message);
    return;
  }
  session_.list = std::move(*list);
  (void)Message(view(), Text(view(), str::kImported) + "\n\n" + Text(view(), str::kClosingNotice),
                ui::MB_OK | ui::MB_ICONINFORMATION);
  Rebuild(0);
}

void MainDialog::OnHelp(int id, ui::HelpKind) { ShowEditorHelp(view(), kMainHelp, id); }

}  // namespace klm::ct
