/*
 * Builds the printer-properties page of the common property sheet and answers its events.
 * DevicePropertySheets is the sheet's entry point. On init, InitSheet creates a context, reads
 * four settings, builds the page and adds it; the later reasons find that context again through
 * UserData and AcceptContext. BuildPage allocates its arrays from the context's heap, sized by a
 * first counting pass of BuildItems. The settings are written on Apply and again when the sheet
 * ends, where a failed write turns an accepted sheet into a cancelled one. PrinterProperties runs
 * the sheet directly and probes write permission first.
 */
#include "driver-ui/printer_properties/printer_properties.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver-ui/core/capabilities.h"
#include "driver-ui/core/library_state.h"
#include "driver-ui/core/port_kind.h"
#include "driver-ui/core/printer_context.h"
#include "driver-ui/core/printer_data.h"
#include "driver-ui/core/printer_events.h"
#include "driver-ui/printer_properties/version_dialog.h"
#include "platform/codepage.h"
#include "platform/last_error_text.h"
#include "platform/machine_root.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "resources/resource_library.h"
#include "ui/sheet_host/page_window.h"

namespace klm::driver {
namespace {

namespace cp = klm::cpsui;

// Strings of the resource library.
constexpr std::uint32_t kStrStatusTimeOut = 1101, kStrPrintTimeOut = 1102, kStrSeconds = 1103;
constexpr std::uint32_t kStrUtility = 1104, kStrMonitor = 1106, kStrCustomLabel = 1122, kStrSetMedia = 1136;
// One label per selection value, in the order of the item's states: three for the monitor display
// and two for set-media.
constexpr std::uint32_t kStrMonitorStates[] = {1107, 1108, 1109};
constexpr std::uint32_t kStrSetMediaStates[] = {1137, 1138};
constexpr std::uint32_t kStrNotStarted = 1150;

constexpr std::uint16_t kPageFlagsMayChange = cp::CPSUIF_UPDATE_PERMISSION | cp::CPSUIF_ABOUT_CALLBACK;  // 5
constexpr std::uintptr_t kPageIcon = 64062;
constexpr std::uint16_t kCallerVersion = 0x0500;
// The buffer's size in bytes divided by two gives UTF-16 units: 16384 bytes give 8192 units.
constexpr int kLabelUnits = static_cast<int>(kOptionLabelBufferBytes / sizeof(char16_t));
constexpr int kShowDefault = 10;

std::optional<std::uint32_t> PrinterDword(const platform::PrinterHandle* printer, std::string_view name) {
  auto value = platform::GetPrinterData(printer, name);
  if (!value) return std::nullopt;
  return value->AsDword();
}

// An empty driver name falls back to a fixed driver name, so a key is always looked up.
std::optional<std::string> KeyOf(std::u16string_view driver_name) {
  return DriverKey(platform::Utf16ToUtf8(driver_name.empty() ? u"Koravel LM-7100" : driver_name));
}

// With no key, or no value under it, the result is empty and the caller falls back to its default.
std::optional<std::uint32_t> KeyDword(const std::optional<std::string>& key, std::string_view name) {
  if (!key) return std::nullopt;
  auto value = platform::RegQueryValue(platform::Hive::LocalMachine, *key, name);
  if (!value) return std::nullopt;
  return value->AsDword();
}

// The message of a page whose values were not stored (KLM71r.dll).
constexpr std::uint32_t kIdsSettingsNotStored = 7006;

// Each caller opens its own copy, which closes when the returned object is destroyed. The result
// is empty when the library cannot be opened.
std::optional<res::ResourceLibrary> DriverResources() {
  auto lib = res::ResourceLibrary::OpenLocalized(platform::DriverDataDirectory() / "KLM71r.dll");
  if (!lib) return std::nullopt;
  return std::move(*lib);
}

// Labels live in the context's 16 KB buffer; a text that no longer fits is
// cut, and an empty one points at the buffer's last (zero) unit.
class Labels {
 public:
  Labels(char16_t* buffer, const res::ResourceLibrary* library) : buffer_(buffer), library_(library) {}
  // Without a library every text is empty, and each label is a lone terminator.
  const char16_t* Add(std::uint32_t id) {
    if (buffer_ == nullptr) return nullptr;
    std::u16string text;
    if (library_) text = library_->LoadStringUtf16(id).value_or(u"");
    // The last unit is kept out of the space given out. n allows for the terminator, so a text and
    // its zero always fit in room. With 8192 units, used_ at 8188 and a 5-unit text, room is 3: 2
    // units and a zero are written, and the next call gets the last unit.
    const int room = kLabelUnits - 1 - used_;
    if (room <= 0) return buffer_ + kLabelUnits - 1;
    const int n = std::min(static_cast<int>(text.size()), room - 1);
    char16_t* at = buffer_ + used_;
    std::copy_n(text.data(), std::max(n, 0), at);
    at[std::max(n, 0)] = 0;
    used_ += std::max(n, 0) + 1;
    return at;
  }

 private:
  char16_t* buffer_;
  const res::ResourceLibrary* library_;
  int used_ = 0;
};

// These are declared ahead because BuildItems and BuildPage take their addresses before their
// definitions.
std::int32_t PageCallback(cp::CpsuiCbParam* param);
std::int32_t UtilityButton(cp::CpsuiCbParam* param);
std::int32_t CustomLabelButton(cp::CpsuiCbParam* param);

// The page's items in their order. Called once without storage to count
// them, then with arrays of that many items, types and three parameters each.
int BuildItems(const PrinterContext& context, bool custom_label, cp::OptItem* items, cp::OptType* types,
               cp::OptParam* params, Labels* labels) {
  int n = 0;
  // n grows in both passes, so the counting pass and the filling pass number items alike. Each
  // item owns three parameter slots at 3*i, whatever its count, which matches the count*3 array of
  // BuildPage. Only the first `count` slots get a cbSize.
  auto item = [&](std::uintptr_t user_data, std::uint32_t name, std::uint8_t kind, int count, std::int32_t sel) {
    const int i = n++;
    // In the counting pass the null return skips each item's if-block, so labels is never touched
    // while it is null.
    if (items == nullptr) return static_cast<cp::OptParam*>(nullptr);
    cp::OptItem& it = items[i];
    cp::OptType& type = types[i];
    cp::OptParam* p = params + 3 * i;
    it.cbSize = sizeof it;
    it.Level = 1;
    it.Flags = cp::OPTIF_CALLBACK;
    it.UserData = user_data;
    it.pName = labels->Add(name);
    it.Sel = sel;
    it.pOptType = &type;
    it.HelpIndex = 0;
    type.cbSize = sizeof type;
    type.Type = kind;
    type.Count = static_cast<std::uint16_t>(count);
    type.pOptParam = p;
    for (int k = 0; k < count; ++k) p[k].cbSize = sizeof(cp::OptParam);
    return p;
  };

  // For an up-down item the first parameter holds the unit label, and the second carries the
  // range: the low bound in IconID and the high bound in lParam. Sel is the value
  // ReadPrinterSettings clamped to that same range.
  if (auto* p = item(kItemStatusTimeOut, kStrStatusTimeOut, cp::TVOT_UDARROW, 2,
                     static_cast<std::int32_t>(context.statusTimeOut))) {
    p[0].pData = const_cast<char16_t*>(labels->Add(kStrSeconds));
    p[1].IconID = kStatusTimeOutMin;
    p[1].lParam = kStatusTimeOutMax;
  }
  if (auto* p = item(kItemPrintTimeOut, kStrPrintTimeOut, cp::TVOT_UDARROW, 2,
                     static_cast<std::int32_t>(context.printTimeOut))) {
    p[0].pData = const_cast<char16_t*>(labels->Add(kStrSeconds));
    p[1].IconID = kPrintTimeOutMin;
    p[1].lParam = kPrintTimeOutMax;
  }
  if (auto* p = item(kItemUtility, kStrUtility, cp::TVOT_PUSHBUTTON, 1, 0)) {
    p[0].Style = cp::PUSHBUTTON_TYPE_CALLBACK;
    // A callback push button keeps the function to call in pData.
    p[0].pData = reinterpret_cast<void*>(&UtilityButton);
    p[0].IconID = 2;
  }
  // Both passes must get the same custom_label; otherwise the filling pass would write past arrays
  // sized by the count.
  if (custom_label) {
    if (auto* p = item(kItemCustomLabel, kStrCustomLabel, cp::TVOT_PUSHBUTTON, 1, 0)) {
      p[0].Style = cp::PUSHBUTTON_TYPE_CALLBACK;
      p[0].pData = reinterpret_cast<void*>(&CustomLabelButton);
      p[0].IconID = 6;
    }
  }
  if (auto* p = item(kItemMonitorDisplay, kStrMonitor, cp::TVOT_3STATES, 3,
                     static_cast<std::int32_t>(context.monitorDisplay))) {
    for (int k = 0; k < 3; ++k) {
      p[k].pData = const_cast<char16_t*>(labels->Add(kStrMonitorStates[k]));
      p[k].IconID = 3;
    }
  }
  if (auto* p = item(kItemSetMedia, kStrSetMedia, cp::TVOT_2STATES, 2, static_cast<std::int32_t>(context.setMedia))) {
    for (int k = 0; k < 2; ++k) {
      p[k].pData = const_cast<char16_t*>(labels->Add(kStrSetMediaStates[k]));
      p[k].IconID = 153;
    }
  }
  return n;
}

// The printer's forms must be there; the context's paper lists are filled
// as the capability query lists them.
bool FillFormLists(PrinterContext& context) {
  auto forms = platform::EnumForms(context.printer);
  if (!forms || forms->empty()) return false;
  const std::span<const UserFormat> formats(context.userFormats, static_cast<std::size_t>(context.userFormatCount));
  // The first call, with empty outputs, only counts papers so the arrays can be sized. The second
  // call fills the names and ids.
  const int count = ListPapers(context.catalogue, formats, &context.working, {});
  if (count <= 0) return false;
  auto names = context.heap->NewArray<char16_t>(static_cast<std::size_t>(count) * kFormNameChars64);
  auto ids = context.heap->NewArray<std::uint16_t>(static_cast<std::size_t>(count));
  auto values = context.heap->NewArray<std::uint16_t>(static_cast<std::size_t>(count));
  if (names.empty() || ids.empty() || values.empty()) return false;
  context.formCount = ListPapers(context.catalogue, formats, &context.working, PaperListOut{names, ids, {}});
  // The flat array is seen as rows of kFormNameChars64 units, one row per form.
  context.formNames = reinterpret_cast<char16_t(*)[kFormNameChars64]>(names.data());
  context.formIds = ids.data();
  context.formValues = values.data();
  return true;
}

cp::ComPropSheetUi* BuildPage(PrinterContext& context) {
  // Without forms or papers there is no page, and InitSheet then destroys the context and fails.
  if (!FillFormLists(context)) return nullptr;
  auto labels_block = context.heap->NewArray<char16_t>(kLabelUnits);
  if (labels_block.empty()) return nullptr;
  context.optionLabels = labels_block.data();

  const bool custom_label = ShowsCustomLabel(context.driverName ? context.driverName : u"");
  // The counting pass takes only the count, so the arrays are allocated at exactly that size.
  const int count = BuildItems(context, custom_label, nullptr, nullptr, nullptr, nullptr);
  auto items = context.heap->NewArray<cp::OptItem>(static_cast<std::size_t>(count));
  auto types = context.heap->NewArray<cp::OptType>(static_cast<std::size_t>(count));
  auto params = context.heap->NewArray<cp::OptParam>(static_cast<std::size_t>(count) * 3);
  auto* page = context.heap->New<cp::ComPropSheetUi>();
  if (items.empty() || types.empty() || params.empty() || page == nullptr) return nullptr;
  // The library lives only until BuildPage returns. Labels::Add copies each text into the
  // context's buffer, so the labels outlive it.
  const std::optional<res::ResourceLibrary> library = DriverResources();
  Labels labels(context.optionLabels, library ? &*library : nullptr);
  BuildItems(context, custom_label, items.data(), types.data(), params.data(), &labels);
  context.optionItems = items.data();

  page->cbSize = sizeof *page;
  // A page without permission gets no flags, so it has no update-permission and no about callback.
  page->Flags = context.mayChange ? kPageFlagsMayChange : 0;
  page->hInstCaller = ThisModule();
  page->pCallerName = context.driverName;
  // The callbacks turn this pointer back into the context through AcceptContext.
  page->UserData = reinterpret_cast<std::uintptr_t>(&context);
  page->pfnCallBack = &PageCallback;
  page->pOptItem = items.data();
  // A predefined page id in pointer form, with cDlgPage 0, in place of a caller's page array.
  page->pDlgPage = reinterpret_cast<cp::DlgPage*>(cp::CPSUI_PDLGPAGE_PRINTERPROP);
  page->cOptItem = static_cast<std::uint16_t>(count);
  page->cDlgPage = 0;
  page->IconID = kPageIcon;
  page->pOptItemName = context.driverName;
  page->CallerVersion = kCallerVersion;
  page->OptItemVersion = 0;
  return page;
}

// The first item whose UserData matches is returned. The result is null when the parameter carries
// no items.
cp::OptItem* FindItem(cp::CpsuiCbParam& param, std::uintptr_t user_data) {
  for (int i = 0; param.pOptItem && i < param.cOptItem; ++i)
    if (param.pOptItem[i].UserData == user_data) return &param.pOptItem[i];
  return nullptr;
}

// An empty string when GetPrinter fails.
std::string PortOf(const platform::PrinterHandle* printer) {
  auto info = platform::GetPrinter(printer);
  return info ? info->port : std::string();
}

void ShowVersionDialog(cp::PageWindow* window) {
  if (window == nullptr) return;
  const std::optional<res::ResourceLibrary> library = DriverResources();
  if (!library) return;
  // A missing resource file or bitmap leaves the picture empty, and the dialog still runs.
  ui::Picture picture;
  if (auto own = res::ResourceLibrary::Open(platform::DriverDataDirectory() / "KLM71ui.res")) {
    if (auto bmp = own->Bitmap(101)) picture = ui::Picture::FromBytes(101, *bmp);
  }
  VersionDialog dialog(picture);
  (void)window->RunDialog(*library, "DLG_VERSION", dialog);
}

Status StoreSettings(PrinterContext& context);
std::string PrinterNameOf(const PrinterContext* context);

// Stores the edited values, the empty tray table and the printer data block;
// the first failure, after trying every write.
Status ApplyPage(PrinterContext& context, cp::CpsuiCbParam& param) {
  // An item not found leaves the context's value as it was.
  auto take = [&param](std::uintptr_t user_data, std::uint32_t& into) {
    if (const cp::OptItem* item = FindItem(param, user_data)) into = static_cast<std::uint32_t>(item->Sel);
  };
  take(kItemStatusTimeOut, context.statusTimeOut);
  take(kItemPrintTimeOut, context.printTimeOut);
  take(kItemMonitorDisplay, context.monitorDisplay);
  take(kItemSetMedia, context.setMedia);
  Status first;
  // Only the first failure is kept, and every later write still runs.
  auto keep = [&first](Status s) { if (first && !s) first = std::move(s); };
  keep(platform::SetPrinterData(context.printer, "TrayFormSize",
                                platform::RegValue::Dword(static_cast<std::uint32_t>(kEmptyTrayFormTable.size()))));
  keep(platform::SetPrinterData(context.printer, "TrayFormTable", platform::RegValue::Binary(kEmptyTrayFormTable)));
  keep(WritePrinterData(context.printer, context.printerData));
  // The four values are stored again when the sheet closes; storing them here
  // too is what lets a failure be seen while the page is still open.
  keep(StoreSettings(context));
  return first;
}

// A page whose values were not stored says so and stays open.
// The reason stays with the last error, so a caller whose sheet then ends
// without being accepted learns that a write failed, not that it was cancelled.
std::int32_t RefuseApply(PrinterContext& context, cp::CpsuiCbParam& param, const Error& error) {
  // This English text is used when the library or its string cannot be loaded. FormatOne puts the
  // printer name in it.
  std::string text = "The settings of printer \"%s\" were not stored.";
  if (auto lib = DriverResources())
    if (auto translated = lib->LoadString(kIdsSettingsNotStored)) text = *translated;
  const std::string what = res::FormatOne(text, PrinterNameOf(&context));
  if (auto* window = static_cast<cp::PageWindow*>(param.hDlg))
    (void)window->view().prompts().MessageBox(what + "\n" + error.message, "", ui::MB_OK | ui::MB_ICONWARNING);
  klm::SetLastError(error.code, what + " " + error.message);
  return cp::CPSUICB_ACTION_NO_APPLY_EXIT;
}

std::int32_t PageCallback(cp::CpsuiCbParam* param) {
  if (param == nullptr) return cp::CPSUICB_ACTION_NONE;
  PrinterContext* context = AcceptContext(reinterpret_cast<void*>(param->UserData), SheetKind::Printer);
  if (context == nullptr) return cp::CPSUICB_ACTION_NONE;
  // The window is recorded on every callback, before the permission check. Without permission
  // every reason does nothing, Apply and About included.
  context->sheetWindow = param->hDlg;
  if (!context->mayChange) return cp::CPSUICB_ACTION_NONE;
  switch (param->Reason) {
    case cp::CPSUICB_REASON_APPLYNOW:
      // A failed write leaves Result unset and returns NO_APPLY_EXIT from RefuseApply. Only a full
      // success reports the items as applied.
      if (Status stored = ApplyPage(*context, *param); !stored) return RefuseApply(*context, *param, stored.error());
      param->Result = cp::CPSUI_OK;
      return cp::CPSUICB_ACTION_ITEMS_APPLIED;
    case cp::CPSUICB_REASON_ITEMS_REVERTED: return cp::CPSUICB_ACTION_OPTIF_CHANGED;
    case cp::CPSUICB_REASON_ABOUT:
      ShowVersionDialog(static_cast<cp::PageWindow*>(param->hDlg));
      return cp::CPSUICB_ACTION_NONE;
    case cp::CPSUICB_REASON_SETACTIVE: {
      cp::OptItem* utility = FindItem(*param, kItemUtility);
      if (utility == nullptr) return cp::CPSUICB_ACTION_NONE;
      const std::uint32_t before = utility->Flags;
      // The utility talks to the printer over its own link, which a network port does not offer.
      if (IsStandardTcpIpPort(PortOf(context->printer))) utility->Flags |= cp::OPTIF_DISABLED;
      else utility->Flags &= ~cp::OPTIF_DISABLED;
      // OPTIF_CHANGED is set only when the disabled state really changed. On a network port the
      // first activation disables the button and returns OPTIF_CHANGED; the next activation finds
      // the same flags and returns NONE.
      if (utility->Flags == before) return cp::CPSUICB_ACTION_NONE;
      utility->Flags |= cp::OPTIF_CHANGED;
      return cp::CPSUICB_ACTION_OPTIF_CHANGED;
    }
    default: return cp::CPSUICB_ACTION_NONE;
  }
}

// Starts `program` of the driver's folder "3" with `parameters`. The
// program may not be installed yet: the user hears so rather than nothing.
std::int32_t StartProgram(cp::CpsuiCbParam* param, const char* program, const std::string& parameters) {
  if (param == nullptr) return cp::CPSUICB_ACTION_NONE;
  PrinterContext* context = AcceptContext(reinterpret_cast<void*>(param->UserData), SheetKind::Printer);
  if (context == nullptr) return cp::CPSUICB_ACTION_NONE;
  const std::filesystem::path dir = platform::PrinterDriverDirectory() / "3";
  const std::string file = (dir / program).string();
  auto* window = static_cast<cp::PageWindow*>(param->hDlg);
  // Without a window the platform's ShellOpen is used, and a failure is then not shown to anyone.
  Status started = window ? window->view().shell().Open(file, parameters, dir, kShowDefault)
                          : platform::ShellOpen(file, parameters, dir.string());
  if (!started && window) {
    const std::optional<res::ResourceLibrary> library = DriverResources();
    // An empty or missing string falls back to an English text built from the file path.
    std::string text = library ? library->LoadString(kStrNotStarted).value_or("") : std::string();
    text = text.empty() ? file + " could not be started." : res::FormatOne(text, file);
    (void)window->view().prompts().MessageBox(text + "\n" + started.error().message, "",
                                              ui::MB_OK | ui::MB_ICONWARNING);
  }
  return cp::CPSUICB_ACTION_NONE;
}

// An empty name when there is no context or GetPrinter fails.
std::string PrinterNameOf(const PrinterContext* context) {
  if (context == nullptr) return {};
  auto info = platform::GetPrinter(context->printer);
  return info ? info->name : std::string();
}

std::int32_t UtilityButton(cp::CpsuiCbParam* param) {
  const auto* context = param ? AcceptContext(reinterpret_cast<void*>(param->UserData), SheetKind::Printer) : nullptr;
  return StartProgram(param, kUtilityProgram, PrinterNameOf(context));
}

std::int32_t CustomLabelButton(cp::CpsuiCbParam* param) {
  const auto* context = param ? AcceptContext(reinterpret_cast<void*>(param->UserData), SheetKind::Printer) : nullptr;
  // The name is quoted after a space, so a name with blanks stays one argument: Label 1 gives
  // "Label 1".
  return StartProgram(param, kLabelEditorProgram, " \"" + PrinterNameOf(context) + "\"");
}

std::int32_t InitSheet(PropSheetUiInfo& info, std::intptr_t param) {
  const auto* header = reinterpret_cast<const cp::DevicePropertyHeader*>(param);
  // The header must be at least as large as the structure the code reads.
  if (header == nullptr || header->cbSize < sizeof(cp::DevicePropertyHeader)) return -1;
  auto created = CreateContext(static_cast<platform::PrinterHandle*>(header->hPrinter), std::nullopt);
  if (!created) return -1;
  PrinterContext& context = **created;
  // The permission is fixed once, from the caller's flag.
  context.mayChange = (header->Flags & cp::DPS_NOPERMISSION) == 0;
  const PrinterSettings settings =
      ReadPrinterSettings(context.printer, context.driverName ? context.driverName : u"");
  context.statusTimeOut = settings.statusTimeOut;
  context.printTimeOut = settings.printTimeOut;
  context.monitorDisplay = settings.monitorDisplay;
  context.setMedia = settings.setMedia;

  cp::ComPropSheetUi* page = BuildPage(context);
  if (page == nullptr) {
    DestroyContext(&context);
    return -1;
  }
  // The sheet's service and handle are kept before the page is added, so they are there for any
  // later callback.
  context.sheetCallback = info.pfnComPropSheet;
  context.sheetHandle = info.hComPropSheet;
  // Nothing of a tray table is shown; it is read as the page always has.
  (void)platform::GetPrinterData(context.printer, "TrayFormTable");
  auto service = reinterpret_cast<cp::ComPropSheetFn>(info.pfnComPropSheet);
  std::uint32_t added = 0;
  if (service == nullptr ||
      service(info.hComPropSheet, cp::CPSFUNC_ADD_PCOMPROPSHEETUIW, reinterpret_cast<std::intptr_t>(page),
              reinterpret_cast<std::intptr_t>(&added)) <= 0) {
    DestroyContext(&context);
    return -1;
  }
  // Set only on success, so the later reasons find the context through it.
  info.UserData = reinterpret_cast<std::uintptr_t>(&context);
  return 1;
}

std::int32_t InfoHeader(PrinterContext& context, const PropSheetUiInfo& info, std::intptr_t param) {
  auto* out = reinterpret_cast<PropSheetUiInfoHeader*>(param);
  if (out == nullptr) return -1;
  const auto* header = reinterpret_cast<const cp::DevicePropertyHeader*>(info.lParamInit);
  out->Flags = kSheetHeaderFlags;
  out->pTitle = header ? header->pszPrinterName : nullptr;
  // A header without a name (PrinterProperties gives none) still gets the printer's.
  if (out->pTitle == nullptr) out->pTitle = context.heap->CopyString(platform::Utf8ToUtf16(PrinterNameOf(&context)));
  out->hInst = ThisModule();
  out->IconID = kSheetIconId;
  return 1;
}

Status StoreSettings(PrinterContext& context) {
  const std::pair<const char*, std::uint32_t> values[] = {
      {"Status TimeOut", context.statusTimeOut},
      {"Print TimeOut", context.printTimeOut},
      {"MonitorDisplay", context.monitorDisplay},
      {"SetMedia", context.setMedia},
  };
  Status first;
  // Each value is written as a DWORD even after an earlier failure. The names are the ones
  // ReadPrinterSettings reads.
  for (const auto& [name, value] : values) {
    Status s = platform::SetPrinterData(context.printer, name, platform::RegValue::Dword(value));
    if (first && !s) first = std::move(s);
  }
  return first;
}

}  // namespace

PrinterSettings ReadPrinterSettings(const platform::PrinterHandle* printer, std::u16string_view driver_name) {
  const std::optional<std::string> key = KeyOf(driver_name);
  // The printer's data comes first, then the driver's registry key, then the default.
  auto value = [&](std::string_view name, std::uint32_t fallback) {
    if (auto v = PrinterDword(printer, name)) return *v;
    return KeyDword(key, name).value_or(fallback);
  };
  PrinterSettings s;
  // Example: no printer data and a key value below kStatusTimeOutMin give kStatusTimeOutMin.
  s.statusTimeOut = std::clamp(value("Status TimeOut", kStatusTimeOutDefault), kStatusTimeOutMin, kStatusTimeOutMax);
  s.printTimeOut = std::clamp(value("Print TimeOut", kPrintTimeOutDefault), kPrintTimeOutMin, kPrintTimeOutMax);
  s.monitorDisplay = value("MonitorDisplay", 0);
  if (s.monitorDisplay >= kMonitorDisplayStates) s.monitorDisplay = 0;
  // SetMedia is read from the printer's data only, not from the key, and any nonzero value becomes
  // 1.
  s.setMedia = PrinterDword(printer, "SetMedia").value_or(0) != 0 ? 1 : 0;
  return s;
}

bool ShowsCustomLabel(std::u16string_view driver_name) {
  // True only for a DWORD of exactly 1. A missing key or value gives an empty optional, which
  // never equals 1.
  return KeyDword(KeyOf(driver_name), "CustomLabel") == 1u;
}

std::int32_t DevicePropertySheets(PropSheetUiInfo* info, std::intptr_t param) {
  if (info == nullptr) return -1;
  // Init needs no context yet; every other reason needs one that AcceptContext accepts.
  if (info->Reason == PROPSHEETUI_REASON_INIT) return InitSheet(*info, param);
  PrinterContext* context = AcceptContext(reinterpret_cast<void*>(info->UserData), SheetKind::Printer);
  if (context == nullptr) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return InfoHeader(*context, *info, param);
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* set = reinterpret_cast<const SetResultInfo*>(param);
      if (set == nullptr) return -1;
      info->Result = static_cast<std::uintptr_t>(set->Result);
      // Values that could not be stored are no accepted sheet.
      if (set->Result == cp::CPSUI_OK && !StoreSettings(*context)) info->Result = cp::CPSUI_CANCEL;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // UserData is cleared before the context is destroyed, so no later call finds the freed
      // context.
      info->UserData = 0;
      DestroyContext(context);
      return 1;
    default: return -1;
  }
}

bool PrinterProperties(void* window, platform::PrinterHandle* printer) {
  cp::DevicePropertyHeader header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = nullptr;
  // Permission is probed with a real write. A failure makes the page read-only through
  // DPS_NOPERMISSION.
  if (!platform::SetPrinterData(printer, "Permission", platform::RegValue::Dword(1)))
    header.Flags |= cp::DPS_NOPERMISSION;
  // Only an accepted sheet is success; a sheet that could not run is not.
  return RunPropertySheet(window, &DevicePropertySheets, reinterpret_cast<std::intptr_t>(&header)) > 0;
}

}  // namespace klm::driver
