/*
 * Implements the driver's document-properties entry points. A call without a prompt builds a
 * printer context from the caller's DEVMODE and writes the merged settings into a scratch copy of
 * the output. It then clears the extension request and maps a user-format number to a paper size,
 * and copies back only the bytes the written header claims. A call with a prompt loads the common
 * property-sheet service and runs DocumentPropertySheets in it. INIT creates the context, adds the
 * page and stores the context in UserData; GET_INFO_HEADER, SET_RESULT and DESTROY each recover it
 * through AcceptContext. BuildDocumentItems and DocumentSheetCallback supply the page's
 * orientation items and its answers.
 */
#include "driver-ui/core/document_properties.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>
#include <functional>

#include "driver-ui/core/default_settings.h"
#include "driver-ui/core/devmode_copy.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/layout/display_units.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/library_state.h"
#include "driver-ui/core/printer_context.h"
#include "driver-ui/core/sheet_settings.h"
#include "driver-ui/core/user_formats.h"
#include "platform/byte_io.h"
#include "resources/resource_library.h"
#include "platform/machine_root.h"
#include "platform/module.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

// dmPaperSize is read and written as a little-endian 16-bit value at this offset of the public
// part.
constexpr std::size_t kPaperSizeAt = offsetof(DevmodePublic, dmPaperSize);
// This offset and the two below are counted from the start of the private part; PrivateAt adds the
// DEVMODE's own dmSize to them.
constexpr std::size_t kExtRequestAt = offsetof(PrivDevmode, Ext) + offsetof(AppExtension, ExtRequest);
constexpr std::size_t kUserFormatNoAt = offsetof(PrivDevmode, UserFormatNo);
constexpr std::size_t kPaperGroupAt = offsetof(PrivDevmode, PaperGroup);


// A DEVMODE laid out by its own header (public part dmSize bytes, private
// part dmDriverExtra bytes): where a private field is, if it is there at all.
std::optional<std::size_t> PrivateAt(std::span<const std::uint8_t> devmode, std::size_t offset,
                                     std::size_t width) {
  const auto header = ReadDevmodeHeader(devmode);
  // The field must lie wholly inside dmDriverExtra, so a private part shorter than the driver's
  // leaves later fields absent rather than read past its end.
  if (!header || offset + width > header->driver_extra) return std::nullopt;
  const std::size_t at = std::size_t{header->size} + offset;
  // The header's sizes may claim more than the span holds, so the absolute position is checked
  // against the buffer too.
  if (at + width > devmode.size()) return std::nullopt;
  return at;
}

}  // namespace

void ApplyUserFormatPaperSize(std::span<std::uint8_t> out) {
  const auto header = ReadDevmodeHeader(out);
  // Without a public part that reaches the two paper-size bytes there is nothing to set.
  if (!header || header->size < kPaperSizeAt + 2) return;
  const auto number_at = PrivateAt(out, kUserFormatNoAt, 1);
  const auto group_at = PrivateAt(out, kPaperGroupAt, 1);
  if (!number_at || !group_at) return;
  const int n = out[*number_at];
  // Number 0 means no user format is selected. A custom paper size is kept even when a number is
  // set.
  if (n == 0 || static_cast<std::int16_t>(platform::LoadLe16(out, kPaperSizeAt)) == kCustomPaperId) return;
  // The user formats are read afresh on each call, so the mapping follows the list as it is stored
  // now.
  const std::vector<UserFormat> formats = ReadUserFormats(std::nullopt);
  // n counts formats within the DEVMODE's paper group. With A and C in group 0 and B in group 1,
  // group 0 number 2 finds C, while group 1 number 2 finds nothing and the paper is left alone.
  if (FormatOfNumber(formats, out[*group_at], n) == nullptr) return;
  // The paper id is derived from the number alone; in the tests, number 2 gives 318.
  platform::StoreLe16(out, kPaperSizeAt, static_cast<std::uint16_t>(UserFormatPaperId(n)));
}

namespace {

std::int32_t NoPromptProperties(DocumentPropertyHeader& header) {
  // A zero mode or no output is a size query: it answers 496 and touches nothing.
  if (header.fMode == 0 || header.pdmOut == nullptr) return kDevmodeAnswer;
  const bool writes = (header.fMode & DM_WRITES_OUTPUT) != 0;
  // Only the write modes need a full-size output. The required size is handed back through cbOut,
  // so the caller can retry.
  if (writes && header.cbOut < kDriverDevmodeSize) {
    header.cbOut = kDriverDevmodeSize;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return -1;
  }

  const std::span<const std::uint8_t> input = ForeignDevmodeBytes(header.pdmIn);
  std::optional<std::span<const std::uint8_t>> caller;
  // An empty span means no usable input, and the context is then built from the settings alone.
  if (!input.empty()) caller = input;
  auto created = CreateContext(static_cast<platform::PrinterHandle*>(header.hPrinter), caller);
  if (!created) {
    // The context's own error code becomes the last error, and the output is not touched.
    SetLastError(created.error().code);
    return -1;
  }
  PrinterContext* context = *created;

  if (writes) {
    // Everything is done on a copy of the caller's bytes, so that a failure
    // leaves the output exactly as it was.
    auto* out = static_cast<std::uint8_t*>(header.pdmOut);
    std::array<std::uint8_t, kDriverDevmodeSize> scratch;
    // The scratch starts as the caller's bytes, so anything WriteOutDevmode leaves alone reads
    // back unchanged after the final copy.
    std::memcpy(scratch.data(), out, scratch.size());
    // Fails when the output cannot take the caller's layout; the tests use dmSize 100 with spec
    // version 0.
    if (!WriteOutDevmode(context->working, caller, scratch)) {
      DestroyContext(context);
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    // The application's one-off extension request is cleared where the written header puts the
    // private part. If the private part is too short to hold it, it is skipped.
    if (const auto at = PrivateAt(scratch, kExtRequestAt, 2)) platform::StoreLe16(scratch, *at, 0);
    ApplyUserFormatPaperSize(scratch);
    const auto written = ReadDevmodeHeader(scratch);
    // Only dmSize plus dmDriverExtra bytes go back, capped at 496. An older 188-byte public part
    // with 276 private bytes copies 464 bytes and leaves the rest of the caller's buffer as it
    // was.
    const std::size_t n = std::min<std::size_t>(std::size_t{written->size} + written->driver_extra, scratch.size());
    std::memcpy(out, scratch.data(), n);
  }
  // Reached with or without a write bit; a mode that only reads still answers 1.
  DestroyContext(context);
  return 1;
}

std::int32_t SheetInfoHeader(PrinterContext& /*context*/, PropSheetUiInfo& info, std::intptr_t param) {
  auto* out = reinterpret_cast<PropSheetUiInfoHeader*>(param);
  // lParamInit carries the document-property header the sheet was started with. Its printer name
  // becomes the title, and without it the title is null.
  const auto* header = reinterpret_cast<const DocumentPropertyHeader*>(info.lParamInit);
  if (out == nullptr) return -1;
  out->Flags = kSheetHeaderFlags;
  out->pTitle = header ? header->pszPrinterName : nullptr;
  out->hInst = ThisModule();
  out->IconID = kSheetIconId;
  return 1;
}

// The sheet is going: the settings it started with come back, the stored
// defaults are written when asked for, and the context goes with its arena.
std::int32_t DestroySheet(PrinterContext& context) {
  // The settings are closed first, while the context and its working settings still exist.
  CloseSheetSettings(context);
  if (context.resourceLibrary != nullptr) {
    (void)platform::FreeModule(context.resourceLibrary);
    context.resourceLibrary = nullptr;
  }
  DestroyContext(&context);
  return 1;
}

}  // namespace

// The document page's callback: apply-now answers that the items are
// applied, a revert that they changed; nothing without permission.
std::int32_t DocumentSheetCallback(cpsui::CpsuiCbParam* param) {
  if (param == nullptr) return cpsui::CPSUICB_ACTION_NONE;
  // UserData carries the context pointer stored at INIT. Anything that AcceptContext does not take
  // as a document-sheet context gets no action.
  PrinterContext* context = AcceptContext(reinterpret_cast<void*>(param->UserData), SheetKind::Document);
  if (context == nullptr) return cpsui::CPSUICB_ACTION_NONE;
  // The dialog window is recorded on every accepted call, including calls where no change is
  // permitted.
  context->sheetWindow = param->hDlg;
  if (context->mayChange == 0) return cpsui::CPSUICB_ACTION_NONE;
  switch (param->Reason) {
    case cpsui::CPSUICB_REASON_APPLYNOW:
      param->Result = 1;
      return cpsui::CPSUICB_ACTION_ITEMS_APPLIED;
    case cpsui::CPSUICB_REASON_ITEMS_REVERTED: return cpsui::CPSUICB_ACTION_OPTIF_CHANGED;
    default: return cpsui::CPSUICB_ACTION_NONE;
  }
}

namespace {

std::int32_t InitSheet(PropSheetUiInfo& info, std::intptr_t param) {
  const auto* header = reinterpret_cast<const DocumentPropertyHeader*>(param);
  // A header shorter than the full record is refused, as on the direct path.
  if (header == nullptr || header->cbSize < sizeof(DocumentPropertyHeader)) return -1;
  const std::span<const std::uint8_t> input = ForeignDevmodeBytes(header->pdmIn);
  auto created = CreateContext(static_cast<platform::PrinterHandle*>(header->hPrinter),
                               input.empty() ? std::nullopt : std::optional(input));
  if (!created) {
    SetLastError(created.error().code);
    return -1;
  }
  PrinterContext* context = *created;
  // The new context must pass the same document-sheet check that later reasons apply to UserData.
  if (AcceptContext(context, SheetKind::Document) == nullptr) {
    DestroyContext(context);
    return -1;
  }
  OpenSheetSettings(*context, header->fMode);

  const DialogHooks& hooks = CurrentDialogHooks();
  cpsui::ComPropSheetUi* page =
      hooks.build_page ? hooks.build_page(*context, (header->fMode & DM_ADVANCED) ? 2 : 1) : nullptr;
  if (page == nullptr) {
    DestroyContext(context);
    return -1;
  }
  page->pfnCallBack = &DocumentSheetCallback;
  context->sheetCallback = info.pfnComPropSheet;
  context->sheetHandle = info.hComPropSheet;
  // The snapshot is taken after the sheet settings are opened, so it holds the working settings
  // the sheet starts from.
  context->snapshot = context->working;
  std::uint32_t added = 0;
  const std::intptr_t ok = info.pfnComPropSheet
                               ? info.pfnComPropSheet(info.hComPropSheet, cpsui::CPSFUNC_ADD_PCOMPROPSHEETUIW,
                                                      reinterpret_cast<std::intptr_t>(page),
                                                      reinterpret_cast<std::intptr_t>(&added))
                               : 0;
  // A missing service function or a non-positive answer fails INIT, and the context is destroyed
  // here because no later reason will reach it.
  if (ok <= 0) {
    DestroyContext(context);
    return -1;
  }
  // From here on every reason finds the context through UserData.
  info.UserData = reinterpret_cast<std::uintptr_t>(context);
  info.Result = 0;
  return 1;
}

// SET_RESULT of an accepted sheet: the user's settings go into the output.
void AcceptSheet(PrinterContext& context, const DocumentPropertyHeader* header) {
  // The sheet's settings are accepted before the working DEVMODE is read for the output.
  AcceptSheetSettings(context);
  const Devmode& w = context.working;
  if (header != nullptr && header->pdmOut != nullptr) {
    const std::span<const std::uint8_t> input = ForeignDevmodeBytes(header->pdmIn);
    auto* out = static_cast<std::uint8_t*>(header->pdmOut);
    std::array<std::uint8_t, kDriverDevmodeSize> scratch;
    std::memcpy(scratch.data(), out, scratch.size());
    // The same scratch-and-copy as the no-prompt path, but without clearing the extension request
    // or mapping user formats. If the write fails, the output is left unchanged and nothing is
    // reported.
    if (WriteOutDevmode(w, input.empty() ? std::nullopt : std::optional(input), scratch)) {
      const auto written = ReadDevmodeHeader(scratch);
      const std::size_t bytes =
          std::min<std::size_t>(std::size_t{written->size} + written->driver_extra, scratch.size());
      std::memcpy(out, scratch.data(), bytes);
    }
  }
}

}  // namespace

std::int32_t RunPropertySheet(void* owner, SheetFunction sheet, std::intptr_t param) {
  // The service is loaded from the system directory, and the scoped module frees it when the
  // function returns.
  auto loaded = platform::LoadModule(platform::SystemDirectory() / "compstui.dll");
  if (!loaded) return -1;
  platform::ScopedModule library(*loaded);
  auto service = reinterpret_cast<CommonPropertySheetFn>(platform::GetSymbol(library.get(), cpsui::kServiceEntry));
  if (service == nullptr) return -1;
  std::uint32_t result = 0;
  const std::int32_t ran = service(owner, sheet, param, &result);
  // A negative answer from the service passes through; otherwise the result the service filled in
  // is returned.
  return ran < 0 ? ran : static_cast<std::int32_t>(result);
}

std::int32_t DocumentPropertySheets(PropSheetUiInfo* info, std::intptr_t param) {
  // Without sheet info this is a direct, no-prompt call, and param is the header itself.
  if (info == nullptr) {
    auto* header = reinterpret_cast<DocumentPropertyHeader*>(param);
    // Fields past a short header are not the caller's to give.
    if (header == nullptr || header->cbSize < sizeof(DocumentPropertyHeader)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    return NoPromptProperties(*header);
  }

  // INIT comes before any context exists, so it alone skips the UserData lookup.
  if (info->Reason == PROPSHEETUI_REASON_INIT) return InitSheet(*info, param);

  PrinterContext* context = AcceptContext(reinterpret_cast<void*>(info->UserData), SheetKind::Document);
  if (context == nullptr) return -1;
  // Runs for each later reason before it is dispatched.
  SaveUntouchedLengths(*context);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
      return SheetInfoHeader(*context, *info, param);
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* set = reinterpret_cast<const SetResultInfo*>(param);
      if (set == nullptr) return -1;
      const auto* header = reinterpret_cast<const DocumentPropertyHeader*>(info->lParamInit);
      // The output is written only when the user accepted and the context's mode has a write bit.
      if (set->Result == cpsui::CPSUI_OK && (context->mode & DM_WRITES_OUTPUT) != 0) AcceptSheet(*context, header);
      info->Result = static_cast<std::uintptr_t>(set->Result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // UserData is cleared first, so it no longer names the context that DestroySheet frees.
      info->UserData = 0;
      return DestroySheet(*context);
    default:
      return -1;
  }
}

namespace {

// What the property-sheet service hands the document sheet for a call of
// either entry point.
DocumentPropertyHeader HeaderFor(void* printer, const char16_t* device_name, const void* input, void* output,
                                 std::uint32_t mode) {
  DocumentPropertyHeader header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = device_name;
  header.pdmIn = input;
  header.pdmOut = output;
  // cbOut is stated as full size, so these entry points never meet the short-buffer answer.
  header.cbOut = kDriverDevmodeSize;
  header.fMode = mode;
  return header;
}

}  // namespace

std::int32_t DocumentProperties(void* window, void* printer, const char16_t* device_name, void* output,
                                const void* input, std::uint32_t mode) {
  if (mode == 0 || output == nullptr) return kDevmodeAnswer;
  DocumentPropertyHeader header = HeaderFor(printer, device_name, input, output, mode);
  // Without DM_PROMPT the answer is the no-prompt path's 1 or -1.
  if ((mode & DM_PROMPT) == 0) return NoPromptProperties(header);
  const std::int32_t result =
      RunPropertySheet(window, &DocumentPropertySheets, reinterpret_cast<std::intptr_t>(&header));
  // A positive service result maps to IDOK and zero to IDCANCEL; negative failures pass through,
  // for example -1 when the service cannot be loaded.
  if (result > 0) return IDOK;
  if (result == 0) return IDCANCEL;
  return result;
}

std::int32_t AdvancedDocumentProperties(void* window, void* printer, const char16_t* device_name,
                                        void* output, const void* input) {
  if (output == nullptr) return kDevmodeAnswer;
  // The mode is fixed, so with an output the advanced sheet always prompts, always writes and
  // always opens at level 2.
  DocumentPropertyHeader header = HeaderFor(printer, device_name, input, output, DM_PROMPT | DM_COPY | DM_ADVANCED);
  const std::int32_t result =
      RunPropertySheet(window, &DocumentPropertySheets, reinterpret_cast<std::intptr_t>(&header));
  return result > 0 ? 1 : 0;
}


std::u16string SheetText(std::u16string text) {
  // A text shorter than the group being removed ends empty; for example, a three-character text
  // ending in ')' comes back as "".
  if (!text.empty() && text.back() == u')') text.resize(text.size() >= 4 ? text.size() - 4 : 0);
  else if (!text.empty() && text.back() == u':') text.resize(text.size() >= 5 ? text.size() - 5 : 0);
  return text;
}

int BuildDocumentItems(const Devmode& working, const res::ResourceLibrary* strings, DocumentItems* out,
                       const std::function<const char16_t*(std::u16string_view)>& keep) {
  // Two items, the header and orientation, are counted in both modes.
  constexpr int kCount = 2;
  if (out == nullptr) return kCount;
  auto text = [&](std::uint32_t id) {
    // A missing library or string gives empty text. keep stores the trimmed text, so the item can
    // point at it for the life of the sheet.
    return keep(SheetText(strings ? strings->LoadStringUtf16(id).value_or(u"") : std::u16string()));
  };
  cpsui::OptItem& header = out->items[0];
  header = {};
  header.cbSize = sizeof header;
  header.Level = 1;
  header.pName = text(kStrDocumentOptions);
  header.Sel = kIconDocumentOptions;
  header.HelpIndex = kDocumentHelpIndex;

  cpsui::OptItem& orientation = out->items[1];
  orientation = {};
  orientation.cbSize = sizeof orientation;
  orientation.Level = 2;
  orientation.Flags = cpsui::OPTIF_CALLBACK;
  orientation.UserData = kOrientationItemData;
  orientation.pName = text(kStrOrientation);
  orientation.HelpIndex = kDocumentHelpIndex;
  // Landscape (choice 1) is selected only when the orientation field is marked and its value is 2;
  // everything else shows portrait.
  orientation.Sel = (working.pub.dmFields & DM_ORIENTATION) != 0 && working.pub.dmOrientation == 2 ? 1 : 0;
  cpsui::OptType& type = out->type;
  type = {};
  type.cbSize = sizeof type;
  type.Type = cpsui::TVOT_2STATES;
  type.Count = 2;
  // The choices point into out->params, so they stay valid exactly as long as out does.
  type.pOptParam = out->params;
  const std::pair<std::uint32_t, std::uintptr_t> options[2] = {{kStrPortrait, kIconPortrait},
                                                                {kStrLandscape, kIconLandscape}};
  for (int i = 0; i < 2; ++i) {
    out->params[i] = {};
    out->params[i].cbSize = sizeof(cpsui::OptParam);
    // The string comes from keep as const, and the field is not const, so the const is cast away.
    out->params[i].pData = const_cast<char16_t*>(text(options[i].first));
    out->params[i].IconID = options[i].second;
  }
  orientation.pOptType = &type;
  return kCount;
}

}  // namespace klm::driver
