// The document-properties entry points: applications and the spooler read,
// convert and edit the driver's document settings through them. Without a
// prompt a DEVMODE is merged and handed back at once; with one the printing-
// preferences sheet runs in the common property-sheet service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver-ui/layout/devmode_layout.h"
#include "driver-ui/interface/klm71ui_exports.h"
#include "ui/sheet_host/compstui.h"

#include <functional>
#include <string>
#include <string_view>

namespace klm::res {
class ResourceLibrary;
}

namespace klm::platform {
struct PrinterHandle;
}

namespace klm::driver {

// The mode bits (DM_UPDATE, DM_COPY, DM_PROMPT, ...) are in klm71ui_exports.h.
inline constexpr std::int32_t IDOK = 1;
inline constexpr std::int32_t IDCANCEL = 2;
inline constexpr std::int32_t kDevmodeAnswer = static_cast<std::int32_t>(kDriverDevmodeSize);  // 496

// The property-sheet service's records, declared once for both sides.
using cpsui::DocumentPropertyHeader;
using cpsui::PropSheetUiInfo;
using cpsui::PropSheetUiInfoHeader;
using cpsui::SetResultInfo;
using cpsui::PROPSHEETUI_REASON_DESTROY;
using cpsui::PROPSHEETUI_REASON_GET_INFO_HEADER;
using cpsui::PROPSHEETUI_REASON_INIT;
using cpsui::PROPSHEETUI_REASON_SET_RESULT;
using SheetFunction = cpsui::PropSheetUiFn;
using cpsui::CommonPropertySheetFn;

// "<printer> Properties" without an Apply button.
inline constexpr std::uint16_t kSheetHeaderFlags = cpsui::PSUIHDRF_NOAPPLYNOW | cpsui::PSUIHDRF_PROPTITLE;  // 6
inline constexpr std::uintptr_t kSheetIconId = 64082;

// Runs `sheet` in the common property-sheet service ("compstui" of the
// system directory): the result the service reports, or -1 when the library
// or its "CommonPropertySheetUIW" is missing, or the service's own failure.
std::int32_t RunPropertySheet(void* owner, SheetFunction sheet, std::intptr_t param);

// DrvDocumentPropertySheets. Without sheet info `param` is a document-
// property header: mode 0 or no output answers 496; otherwise the no-prompt
// path merges the input into a fresh context and, with DM_UPDATE or DM_COPY,
// writes the output. Nothing is written unless all of it succeeds.
std::int32_t DocumentPropertySheets(PropSheetUiInfo* info, std::intptr_t param);

// After a no-prompt write: an output DEVMODE (laid out by its own header)
// whose UserFormatNo n names one of the user formats of its paper group, and
// whose paper size is not custom, gets paper size 316 + n. Any other n, or a
// private part too short to hold the fields, leaves it alone.
void ApplyUserFormatPaperSize(std::span<std::uint8_t> devmode);

// DrvDocumentProperties: 496 without mode or output; with DM_PROMPT the sheet
// (IDOK, IDCANCEL or a negative failure), else the no-prompt path (1 or -1).
std::int32_t DocumentProperties(void* window, void* printer, const char16_t* device_name,
                                void* output, const void* input, std::uint32_t mode);

// DrvAdvancedDocumentProperties: 496 without output; else the sheet with
// prompt, copy and advanced, 1 when it was accepted, 0 otherwise.
std::int32_t AdvancedDocumentProperties(void* window, void* printer, const char16_t* device_name,
                                        void* output, const void* input);

// The option items the document page carries for the property sheet: a
// header item and the orientation item with its two choices.
inline constexpr std::uint32_t kStrDocumentOptions = 5102, kStrOrientation = 2056;
inline constexpr std::uint32_t kStrPortrait = 2057, kStrLandscape = 2058;
inline constexpr std::uintptr_t kIconDocumentOptions = 64009, kIconPortrait = 64022, kIconLandscape = 64023;
inline constexpr std::uint32_t kDocumentHelpIndex = 264;
inline constexpr std::uintptr_t kOrientationItemData = 10;
struct DocumentItems {
  cpsui::OptItem items[2];
  cpsui::OptType type;
  cpsui::OptParam params[2];
};
// A resource text without its trailing accelerator group: " (&O)" after a
// closing parenthesis (four characters), " (&O):" before a colon (five).
std::u16string SheetText(std::u16string text);
// Counts the items (out == nullptr), or fills `out`; `keep` stores a text
// where it outlives the sheet and answers it.
int BuildDocumentItems(const Devmode& working, const res::ResourceLibrary* strings, DocumentItems* out,
                       const std::function<const char16_t*(std::u16string_view)>& keep);

// The document page's property-sheet callback.
std::int32_t DocumentSheetCallback(cpsui::CpsuiCbParam* param);

}  // namespace klm::driver
