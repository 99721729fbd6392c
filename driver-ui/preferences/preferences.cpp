/*
 * Holds the dialog object of a printer context and its work. The registered hooks create it,
 * destroy it and have it build the property-sheet page. The two resource libraries are opened
 * lazily, and a failed open is not retried. BuildPage fills the context's paper and user-format
 * arrays and builds the page in the context's arena, and OpenMainDialog opens the modeless main
 * dialog over a page window. SummariseAll and the sheets write summary slots and mark them dirty,
 * and RefreshSummary has the pane show them. The Apply button follows a byte comparison of the
 * working DEVMODE with the snapshot.
 */
#include "driver-ui/preferences/preferences.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "driver-ui/core/capabilities.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/layout/display_units.h"
#include "driver-ui/core/document_properties.h"
#include "driver-ui/core/driver_files.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/preferences/display_text.h"
#include "driver-ui/preferences/document_page.h"
#include "driver-ui/preferences/info_pane.h"
#include "driver-ui/preferences/main_dialog.h"
#include "driver-ui/preferences/user_format_table.h"
#include "platform/codepage.h"
#include "platform/machine_root.h"
#include "platform/files.h"
#include "platform/last_error_text.h"
#include "platform/spooler.h"
#include "ui/control_state.h"
#include "ui/dialog_view.h"

namespace klm::driver::prefs {

using ui::IDCANCEL;
using ui::IDOK;
using ui::Rect;

namespace cp = klm::cpsui;

namespace {

constexpr std::uintptr_t kPageIcon = 64062;
constexpr std::uint16_t kCallerVersion = 0x0500;
constexpr std::uintptr_t kTabNameString = 1010;
constexpr std::uintptr_t kClassicTemplate = 400;

// Summary strings.
constexpr std::uint32_t kStrPaperLine = 4002, kStrCopiesLine = 4003, kStrHalftoneLine = 4006;
constexpr std::uint32_t kStrBrightnessLine = 4007, kStrContrastLine = 4008, kStrDistributedLine = 4009;
constexpr std::uint32_t kStrCutRearBlankLine = 4010, kStrOn = 4012, kStrOff = 4013;
constexpr std::uint32_t kStrQualitySpeed = 4024, kStrQualityFine = 4023, kStrQualityNote = 4022;
constexpr std::uint32_t kStrHalftone1 = 4028, kStrHalftone0 = 4029, kStrHalftone3 = 4030;

// The nothrow new yields nullptr when memory runs out, so a context can end up without a dialog
// object.
void* CreateHook(PrinterContext& context) { return new (std::nothrow) Preferences(context); }
void DestroyHook(PrinterContext&, void* dialog) { delete static_cast<Preferences*>(dialog); }
// Gives no page when the context has no dialog object of this kind.
cp::ComPropSheetUi* BuildPageHook(PrinterContext& context, int display_mode) {
  Preferences* prefs = PreferencesOf(context);
  return prefs ? prefs->BuildPage(display_mode) : nullptr;
}

// `ok` is sticky: once any picture fails, every later call returns an empty picture without
// touching the library. An empty bitmap counts as a failure.
ui::Picture Load(const res::ResourceLibrary* library, std::uint32_t id, bool& ok) {
  if (!ok || library == nullptr) {
    ok = false;
    return {};
  }
  auto bytes = library->Bitmap(id);
  if (!bytes || bytes->empty()) {
    ok = false;
    return {};
  }
  return ui::Picture::FromBytes(id, *bytes);
}

}  // namespace

void RegisterPreferencesDialog() { SetDialogHooks(DialogHooks{&CreateHook, &DestroyHook, &BuildPageHook}); }

Preferences* PreferencesOf(PrinterContext& context) {
  // Casts `context.dialog` only while this file's create hook is installed. With another
  // registration in place, every context reports none.
  if (CurrentDialogHooks().create != &CreateHook) return nullptr;
  return static_cast<Preferences*>(context.dialog);
}

// The caption is centred in the room from x 30 to 6 px before the right edge. A 130-wide button
// and a 50-wide text give room 94 and x = 30 + 22 = 52. A text wider than the room starts at 30.
// Vertically, a 24-high button puts the 14-px line at y 5.
std::vector<ui::DrawOp> PictureButtonCaption(const ui::DialogView& view, int id) {
  constexpr int kCaptionX = 30, kLineHeight = 14;
  const Rect r = view.ControlRect(id);
  const std::string caption = ui::ShownText(view.Text(id));
  const int room = r.w - kCaptionX - 6;
  const int x = kCaptionX + std::max(0, (room - view.TextWidth(id, caption)) / 2);
  return {ui::DrawText{caption, x, std::max(0, (r.h - kLineHeight) / 2), 0xFFFFFF, "", 0, 400}};
}

// Loads in the order the header lists: paper, update, copy-order and halftone pictures, then the
// single pictures, all from `resources`. Only the cut pictures come from `own`.
Images LoadImages(const res::ResourceLibrary* resources, const res::ResourceLibrary* own) {
  Images im;
  bool ok = true;
  for (int o = 0; o < 2; ++o)
    for (int k = 0; k < 5; ++k) im.paper[o][k] = Load(resources, kPaperPictures[o][k], ok);
  for (int i = 0; i < 3; ++i) im.update[i] = Load(resources, kUpdatePictures[i], ok);
  for (int i = 0; i < 6; ++i) im.copy_order[i] = Load(resources, kCopyOrderPictures[i], ok);
  for (int i = 0; i < 3; ++i) im.halftone[i] = Load(resources, kHalftonePictures[i], ok);
  im.unused = Load(resources, kUnusedPicture, ok);
  im.banner = Load(resources, kBannerPicture, ok);
  im.banner_icon = Load(resources, kBannerIconPicture, ok);
  for (int i = 0; i < kCutPictureCount; ++i) im.cut[i] = Load(own, kFirstCutPicture + i, ok);
  // All or nothing: a dialog with some of its pictures would look broken.
  if (!ok) return Images{};
  return im;
}

void SetDisplayLimits(Devmode& d) {
  const DisplayLimits limits =
      LimitsForFeed(UnitFromField(d.priv.Unit), d.priv.Feed, d.pub.dmYResolution);
  d.priv.DisplayLengthMin = limits.length_min;
  d.priv.DisplayLengthMax = limits.length_max;
}

Preferences::Preferences(PrinterContext& context) : context_(context) {}

Preferences::~Preferences() {
  // The windows went with the property sheet; the controllers go now.
  main_.reset();
  page_.reset();
}

// The first call alone tries to open the library. If that fails, every later call returns nullptr
// without trying again; own_resources works the same way.
const res::ResourceLibrary* Preferences::resources() {
  if (!resources_tried_) {
    resources_tried_ = true;
    if (auto lib = res::ResourceLibrary::OpenLocalized(platform::DriverDataDirectory() / "KLM71r.dll"))
      resources_ = std::make_unique<res::ResourceLibrary>(std::move(*lib));
  }
  return resources_.get();
}

const res::ResourceLibrary* Preferences::own_resources() {
  if (!own_tried_) {
    own_tried_ = true;
    if (auto lib = res::ResourceLibrary::Open(platform::DriverDataDirectory() / "KLM71ui.res"))
      own_ = std::make_unique<res::ResourceLibrary>(std::move(*lib));
  }
  return own_.get();
}

std::string Preferences::String(std::uint32_t id) {
  const res::ResourceLibrary* lib = resources();
  // Gives an empty string when the library is missing or lacks the id.
  return lib ? lib->LoadString(id).value_or("") : std::string();
}

Status Preferences::RereadCatalogue() {
  auto fresh = ReadCatalogueStandalone(context_.printer);
  if (!fresh) {
    // Name the file, so the user knows what to look at.
    auto driver = platform::GetPrinterDriver(context_.printer);
    const std::string file = driver ? platform::FromWindowsPath(driver->data_file).string() : std::string();
    const std::string& why = fresh.error().message;
    // The driver's data file is put before the message unless it is unknown or the message already
    // names it.
    if (file.empty() || why.find(file) != std::string::npos) return fresh.error();
    return MakeError(fresh.error().code, file + ": " + why);
  }
  // A read that succeeds but lists no model or papers is refused as well, and the catalogue in use
  // stays.
  if (!(*fresh)->catalogue.HasModelAndPapers())
    return MakeError(ERROR_INVALID_DATA, "the paper data lists no papers");
  // The context takes the new catalogue before the old one is released, since the context's
  // catalogue points into the one last read.
  context_.catalogue = (*fresh)->catalogue;
  catalogue_ = std::move(*fresh);  // the one read before goes only now
  return {};
}

std::filesystem::path Preferences::help_book() const { return HelpFilePath(context_.printer); }

cp::ComPropSheetUi* Preferences::BuildPage(int display_mode) {
  (void)display_mode;  // one page serves both the document and the advanced call
  PrinterContext& c = context_;
  Arena& heap = *c.heap;
  const res::ResourceLibrary* library = resources();
  // The page's template lives in the resource library: no library, no page.
  if (library == nullptr) {
    klm::SetLastError(ERROR_FILE_NOT_FOUND, "the driver's resource library " +
                                           (platform::DriverDataDirectory() / "KLM71r.dll").string() +
                                           " is missing or unreadable");
    return nullptr;
  }

  // The papers as the capability query lists them.
  const std::span<const UserFormat> none;
  // A call with an empty output only counts the papers; a negative count is a failure.
  const int papers = ListPapers(c.catalogue, none, &c.working, PaperListOut{});
  if (papers < 0) return nullptr;
  auto names = heap.NewArray<char16_t>(static_cast<std::size_t>(papers) * kFormNameChars64);
  auto ids = heap.NewArray<std::uint16_t>(static_cast<std::size_t>(papers));
  auto values = heap.NewArray<std::uint16_t>(static_cast<std::size_t>(papers));
  // With no papers the arrays are empty, which is not an error.
  if (papers > 0 && (names.empty() || ids.empty() || values.empty())) return nullptr;
  c.formCount = papers;
  c.formNames = reinterpret_cast<char16_t(*)[kFormNameChars64]>(names.data());
  c.formIds = ids.data();
  c.formValues = values.data();

  // The user formats: as read, and the copy the dialog edits.
  const std::vector<UserFormat> formats = ReadUserFormats(std::nullopt);
  // At most kMaxUserFormatsRead formats are kept. The read copy and the working copy start out the
  // same, with the same count.
  c.userFormatCount = static_cast<std::int32_t>(std::min(formats.size(), kMaxUserFormatsRead));
  std::copy_n(formats.begin(), c.userFormatCount, c.userFormats);
  std::copy_n(c.userFormats, c.userFormatCount, c.userFormatsWorking);
  c.userFormatWorkingCount = c.userFormatCount;
  c.UserFormatFixedCount = CountFixedFormats(c.ReadFormats(), c.catalogue.Entries());

  // The limits shown are the unit's and the feed's, whatever an incoming
  // DEVMODE claimed.
  SetDisplayLimits(c.working);

  auto* sheet = heap.New<cp::ComPropSheetUi>();
  auto* dlg = heap.New<cp::DlgPage>();
  auto* items = heap.New<DocumentItems>();
  if (sheet == nullptr || dlg == nullptr || items == nullptr) return nullptr;

  // One page controller serves every build of this dialog object; it acts as the page's dialog
  // procedure below.
  if (!page_) page_ = std::make_unique<DocumentPage>(*this);
  dlg->cbSize = sizeof *dlg;
  dlg->DlgProc = static_cast<cp::DialogPageProc*>(page_.get());
  // The tab name and the template go in as resource ids in pointer fields, resolved against
  // `hInstCaller`.
  dlg->pTabName = reinterpret_cast<const char16_t*>(kTabNameString);
  dlg->DlgTemplateID = kClassicTemplate;

  // Item strings are copied into the arena so they outlive this call. If a copy fails, the item
  // gets an empty string.
  const int count = BuildDocumentItems(c.working, library, items, [&heap](std::u16string_view item) {
    const char16_t* kept = heap.CopyString(item);
    return kept ? kept : u"";
  });

  sheet->cbSize = sizeof *sheet;
  // The sheet may change the settings only when the context allows it.
  sheet->Flags = c.mayChange ? cp::CPSUIF_UPDATE_PERMISSION : 0;
  sheet->hInstCaller = const_cast<res::ResourceLibrary*>(library);
  sheet->pCallerName = c.driverName;
  sheet->pOptItemName = c.driverName;
  // The context travels as the sheet's user data.
  sheet->UserData = reinterpret_cast<std::uintptr_t>(&c);
  sheet->pHelpFile = heap.CopyString(platform::Utf8ToUtf16(help_book().string()));
  sheet->IconID = kPageIcon;
  sheet->CallerVersion = kCallerVersion;
  sheet->OptItemVersion = 0;
  sheet->pDlgPage = dlg;
  sheet->cDlgPage = 1;
  sheet->pOptItem = items->items;
  sheet->cOptItem = static_cast<std::uint16_t>(count);
  return sheet;
}

bool Preferences::OpenMainDialog(ui::DialogView& page) {
  const res::ResourceLibrary* library = resources();
  if (library == nullptr) return false;
  // A controller that is still attached blocks a new dialog while its window is registered as
  // open. Once it has ended, its leftover window is destroyed before the new controller replaces
  // it.
  if (main_ && main_->attached()) {
    // One at a time; one that ended goes (with its window) before the next.
    if (context_.dialogWindow != nullptr) return false;
    page.DestroyChild(&main_->view());
  }
  ui::DialogView* owner = page.Parent();
  // The title is the owner's, normally the property-sheet frame, or the page's own when it has no
  // parent.
  main_ = std::make_unique<MainDialog>(*this, owner ? owner->Title() : page.Title());
  ui::DialogView* window = page.OpenModelessFrom(*library, res::DialogKey("MAIN_DLG"), *main_);
  if (window == nullptr) {
    // On failure the new controller goes and `dialogWindow` is left untouched.
    main_.reset();
    return false;
  }
  context_.dialogWindow = window;
  return true;
}

void Preferences::MainDialogClosed() {
  // Heard when the dialog ends and again when its window goes.
  if (context_.dialogWindow == nullptr) return;
  context_.dialogWindow = nullptr;
  if (page_) page_->MainDialogClosed();
}

void Preferences::SetSlot(int slot, std::string value) {
  // Slots outside 0 to kSlotCount-1 are ignored.
  if (slot < 0 || slot >= kSlotCount) return;
  text[slot] = std::move(value);
  dirty[slot] = true;
}

void Preferences::RefreshSummary() {
  if (main_ && main_->pane()) main_->pane()->Refresh();
}

bool Preferences::WorkingDiffers() const {
  // As many bytes as the DEVMODE says it has, never more than it holds.
  const Devmode& w = context_.working;
  // dmSize plus dmDriverExtra bytes are compared from the start, capped at sizeof(Devmode) when
  // the DEVMODE claims more.
  const std::size_t n = std::min<std::size_t>(std::size_t{w.pub.dmSize} + w.pub.dmDriverExtra, sizeof(Devmode));
  return std::memcmp(&w, &context_.snapshot, n) != 0;
}

void Preferences::UpdateApplyState() {
  if (!main_ || !main_->attached()) return;
  // The mode without DM_USER_DEFAULT has no Apply button, so it is left alone.
  if ((context_.mode & DM_USER_DEFAULT) == 0) return;  // no Apply button then
  main_->view().Enable(kApply, WorkingDiffers());
}

void Preferences::SummariseAll() {
  const Devmode& w = context_.working;
  const auto entries = context_.catalogue.Entries();
  // An index the DEVMODE brings is checked before use; entry 0 otherwise.
  const int at = w.priv.EntryId >= 0 && w.priv.EntryId < static_cast<int>(entries.size()) ? w.priv.EntryId : 0;
  const PaperEntry* entry = entries.empty() ? nullptr : &entries[at];
  const DisplayFormat fmt = DisplayFormatFor(w.priv.Unit);

  std::string name;
  const std::span<const UserFormat> formats(context_.userFormatsWorking,
                                            static_cast<std::size_t>(context_.userFormatWorkingCount));
  // The name comes from a user format matching the paper group and number. Otherwise it is the
  // entry's millimetre or inch name by unit, and empty when the catalogue has no entries.
  if (const UserFormat* format = FormatOfNumber(formats, w.priv.PaperGroup, w.priv.UserFormatNo)) {
    name = platform::Utf16ToUtf8(UserFormatName(*format));
  } else if (entry != nullptr) {
    name = platform::Utf16ToUtf8(w.priv.Unit == 0 ? FieldText(entry->Record.head.szPaperName_mm)
                                                  : FieldText(entry->Record.head.szPaperName_inch));
  }
  fixed_length_paper = entry != nullptr && HasFixedLength(*entry) ? 1 : 0;
  // Fixed-length paper gives kind 4; otherwise SplitKind 0 to 3 is kept and any larger value
  // becomes 0.
  paper_kind = fixed_length_paper ? 4 : (w.priv.SplitKind <= 3 ? w.priv.SplitKind : 0);
  landscape = w.pub.dmOrientation == 2 ? 1 : 0;
  SetSlot(kSlotPaper, res::FormatOne(String(kStrPaperLine), name));
  SetSlot(kSlotWidth, entry ? PaperWidthText(entries, *entry, UnitFromField(w.priv.Unit), fmt.separator())
                             : std::string());
  SetSlot(kSlotLength, fmt.Display(w.priv.DisplayLength));
  // Fixed-length paper shows no feed.
  SetSlot(kSlotFeed, fixed_length_paper ? std::string() : fmt.Dots(w.priv.Feed, w.pub.dmYResolution));
  SetSlot(kSlotCopies, res::FormatOne(String(kStrCopiesLine), std::to_string(w.pub.dmCopies)));
  SetSlot(kSlotQuality, String(w.priv.QualityMode == 0 ? kStrQualitySpeed : kStrQualityFine));
  SetSlot(kSlotQuality2, String(kStrQualityNote));
  // Cut every label weighs 8, mirror 4, and not cutting at the end 1. Cut every label, no mirror
  // and no cut at the end give 8 + 0 + 1 = 9. The picture is empty when the images were not
  // loaded.
  cut_picture_index = 8 * (w.priv.CutEvery ? 1 : 0) + 4 * (w.priv.Mirror ? 1 : 0) + (w.priv.CutAtEnd ? 0 : 1);
  cut_picture = images.cut[cut_picture_index];
  // The picture slot has no text, so it is marked directly for the pane.
  dirty[kSlotCutPicture] = true;
  SetSlot(kSlotCutRearBlank,
          res::FormatOne(String(kStrCutRearBlankLine), String(w.priv.CutRearBlank == 1 ? kStrOn : kStrOff)));
  SetSlot(kSlotBrightness, res::FormatOne(String(kStrBrightnessLine), ThreeWide(w.priv.Brightness)));
  SetSlot(kSlotContrast, res::FormatOne(String(kStrContrastLine), ThreeWide(w.priv.Contrast)));
  distributed_on = w.priv.DistributedPrinting == 1 ? 1 : 0;
  SetSlot(kSlotDistributed,
          res::FormatOne(String(kStrDistributedLine), String(distributed_on ? kStrOn : kStrOff)));
  // Halftone 0 and 1 have their own strings; every other value shows kStrHalftone3.
  const std::uint32_t halftone =
      w.priv.Halftone == 0 ? kStrHalftone0 : w.priv.Halftone == 1 ? kStrHalftone1 : kStrHalftone3;
  SetSlot(kSlotHalftone, res::FormatOne(String(kStrHalftoneLine), String(halftone)));
}

}  // namespace klm::driver::prefs
