// Identifiers of the paper-format editor's resource library (KLM71ct.dll):
// templates, controls, strings and bitmaps, and the helpers every dialog of
// the editor uses to reach them.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog_view.h"

namespace klm::ct {

// Templates.
inline constexpr int kAboutTemplate = 100;
inline constexpr int kMainTemplate = 102;
inline constexpr int kPaperEditTemplate = 129;
inline constexpr int kOptionsTemplate = 133;
inline constexpr int kAdvancedTemplate = 134;

// Bitmaps: the program's icon, the paper edit dialog's measurement pictures
// (labels, continuous tape) and type pictures, the advanced dialog's offset
// picture.
inline constexpr std::uint32_t kIconBitmap = 128;
inline constexpr std::uint32_t kLegendBitmap = 130;
inline constexpr std::uint32_t kTapeLegendBitmap = 135;
inline constexpr std::uint32_t kLabelsBitmap = 131;
inline constexpr std::uint32_t kTapeBitmap = 132;
inline constexpr std::uint32_t kOffsetBitmap = 140;

// Strings.
namespace str {
inline constexpr std::uint32_t kTitle = 100, kAboutItem = 101, kVersion = 102, kCopyright = 103;
inline constexpr std::uint32_t kNewTitle = 201, kEditTitle = 202;
inline constexpr std::uint32_t kExportTitle = 301, kImportTitle = 302, kImportFilter = 311;
inline constexpr std::uint32_t kNewName = 501;
inline constexpr std::uint32_t kRankLight = 710, kRankNormal = 720, kRankDark = 730;
inline constexpr std::uint32_t kAskDelete = 1001, kAskReplaceExport = 1003, kExported = 1004, kImported = 1005,
                               kClosingNotice = 1006, kAskImport = 1007;
inline constexpr std::uint32_t kFilesMissing = 1101, kRegisterFailed = 1102, kExportFailed = 1103,
                               kImportFailed = 1104, kNotThisModel = 1105, kSameName = 1106, kOutOfRange = 1108,
                               kListFull = 1109, kNoFreeNumber = 1110, kDamagedSource = 1111;
inline constexpr std::uint32_t kWidth = 1201, kOffsetX = 1207, kOffsetY = 1208, kName = 1209,
                               kNameNotInCodePage = 1210;
// The paper edit dialog's names of its numbers (its summary's captions).
inline constexpr std::uint32_t kNameWidth = 3022, kNameLength = 3023, kNameRollMargin = 3024, kNameGap = 3025,
                               kNameSideMargin = 3026, kNameEndMargin = 3027;
}  // namespace str

// String `id` of the window's library; "" when it lacks it.
std::string Text(const ui::DialogView& view, std::uint32_t id);

// A message box with the application title as caption.
int Message(ui::DialogView& view, const std::string& text, std::uint32_t style);
int Message(ui::DialogView& view, std::uint32_t id, std::uint32_t style);
// Message `id` followed by a blank line and what went wrong.
void Failure(ui::DialogView& view, std::uint32_t id, const std::string& reason);

// Bitmap `id` of the window's library drawn at its natural size into
// `control`, magenta transparent; nothing when the library lacks it.
void ShowBitmap(ui::DialogView& view, int control, std::uint32_t id);

}  // namespace klm::ct
