/*
 * Turns the document sheet's open, accept and close reasons into changes on a PrinterContext.
 * OpenSheetSettings must run first: it records the lengths, resolution, feed and user format
 * number that AcceptSheetSettings later restores or compares against. AcceptSheetSettings derives
 * the accepted DEVMODE and stores it in `snapshot` with `applied` set. CloseSheetSettings copies
 * that snapshot back into `working` and hands it to SaveDefaultSettings. User formats are read and
 * written through user_formats.cpp along the way.
 */
#include "driver-ui/core/sheet_settings.h"

#include <algorithm>
#include <span>
#include <vector>

#include "driver-ui/core/default_settings.h"
#include "driver-ui/core/devmode_init.h"
#include "driver-ui/core/devmode_merge.h"
#include "driver-ui/layout/display_units.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/interface/klm71ui_exports.h"
#include "driver-ui/core/user_formats.h"

namespace klm::driver {

// Both saved lengths are clamped to the length bounds, so a restored untouched length is always
// one the sheet accepts.
void SaveUntouchedLengths(PrinterContext& context) {
  const auto bounded = [](std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, kMinLengthTenthMm, kMaxLengthTenthMm));
  };
  context.SavedLengthTenthMm = bounded(context.working.priv.LengthTenthMm);
  context.SavedPaperLength = static_cast<std::int16_t>(bounded(context.working.pub.dmPaperLength));
}

void OpenSheetSettings(PrinterContext& context, std::uint32_t mode) {
  Devmode& w = context.working;
  SaveUntouchedLengths(context);
  context.SavedExtLength = static_cast<std::uint32_t>(w.priv.Ext.ExtLength);
  context.LastYResolution = w.pub.dmYResolution;
  context.LastFeedDots = ExtensionFeedDots(w.priv);
  context.LengthTextChanged = 0;
  context.FeedTextChanged = 0;
  // Changes are allowed only when the DM_NOPERMISSION bit is clear in the call's mode.
  context.mayChange = (mode & DM_NOPERMISSION) == 0 ? 1 : 0;
  context.mode = mode;

  // A paper size the table lacks may be one of the group's user formats.
  const auto entries = context.catalogue.Entries();
  const bool in_table =
      std::any_of(entries.begin(), entries.end(), [&](const PaperEntry& e) { return e.PaperId == w.pub.dmPaperSize; });
  if (w.pub.dmPaperSize != kCustomPaperId && !in_table) {
    // All groups are read here; FormatOfNumber then keeps only the formats of the DEVMODE's paper
    // group.
    const std::vector<UserFormat> formats = ReadUserFormats(std::nullopt);
    const int n = UserFormatNumberOf(w.pub.dmPaperSize);
    // UserFormatNo is set only when the group really has a format of that number; otherwise it
    // keeps its value.
    if (FormatOfNumber(formats, w.priv.PaperGroup, n) != nullptr) w.priv.UserFormatNo = static_cast<std::uint8_t>(n);
  }
  w.priv.DisplayLength = LengthToDisplay(w.priv.LengthTenthMm, UnitFromField(w.priv.Unit));
}

void AcceptSheetSettings(PrinterContext& context) {
  Devmode& w = context.working;
  const MergeInputs inputs = context.MergeInputsNow();
  // The entry is resolved from the settings as they stand before this accept changes the length
  // and paper size.
  const ResolvedPaper resolved = ResolveEntry(w, inputs);

  // Only formats changed in this dialog are written, so an accept does not
  // undo what another window saved meanwhile.
  const std::span<const UserFormat> working = context.WorkingFormats();
  // The copy in `userFormats` is updated only when the write succeeded, so a failed write leaves
  // the last saved list in place.
  if (context.FormatsChanged() && WriteUserFormats(working)) {
    std::copy(working.begin(), working.end(), context.userFormats);
    context.userFormatCount = context.userFormatWorkingCount;
  }

  w.priv.LengthTenthMm = AcceptedLengthTenthMm(w.priv.DisplayLength, UnitFromField(w.priv.Unit));
  const int n = w.priv.UserFormatNo;
  if (n != 0) w.pub.dmPaperSize = UserFormatPaperId(n);
  // dmPaperLength is a 16-bit field, so a longer length is capped at 0x7FFF.
  w.pub.dmPaperLength = static_cast<std::int16_t>(std::min<std::uint32_t>(w.priv.LengthTenthMm, 0x7FFF));

  // An index outside the catalogue's entries gives no entry, and then no form name is set from the
  // table.
  const PaperEntry* entry = resolved.entry >= 0 && resolved.entry < static_cast<int>(inputs.entries.size())
                                ? &inputs.entries[static_cast<std::size_t>(resolved.entry)]
                                : nullptr;
  if (const UserFormat* format = FormatOfNumber(working, w.priv.PaperGroup, n)) {
    SetField(w.pub.dmFormName, UserFormatName(*format));
  } else if (n == 0 && entry != nullptr) {
    // Unit 0 takes the millimetre name; any other unit takes the inch name.
    SetField(w.pub.dmFormName, w.priv.Unit == 0 ? FieldText(entry->Record.head.szPaperName_mm)
                                                : FieldText(entry->Record.head.szPaperName_inch));
  }

  // Untouched length and feed of a continuous paper stay as the sheet found them.
  if (n == 0 && entry != nullptr && !HasFixedLength(*entry)) {
    if (context.LengthTextChanged == 0) {
      w.pub.dmFields |= DM_PAPERLENGTH;
      w.priv.LengthTenthMm = context.SavedLengthTenthMm;
      w.pub.dmPaperLength = context.SavedPaperLength;
    }
    // The feed is stored in dots, so it is restored only when the Y resolution is still the one
    // found at open.
    if (context.FeedTextChanged == 0 && w.pub.dmYResolution == context.LastYResolution)
      w.priv.Feed = context.LastFeedDots;
  }

  ReportExtension(w, inputs);
  context.snapshot = w;
  // Only the snapshot has ExtRequest cleared; `working` keeps it for the caller's output.
  context.snapshot.priv.Ext.ExtRequest = 0;
  context.applied = 1;
}

void CloseSheetSettings(PrinterContext& context) {
  context.working = context.snapshot;
  // The paper size is derived again from the user format number, since the snapshot may predate
  // that assignment.
  if (const int n = context.working.priv.UserFormatNo; n != 0) context.working.pub.dmPaperSize = UserFormatPaperId(n);
  (void)SaveDefaultSettings(&context.working.pub, &context.working.priv, context.catalogue, context.applied != 0);
  context.applied = 0;
}

}  // namespace klm::driver
