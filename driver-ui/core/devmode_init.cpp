/*
 * Builds the driver's default DEVMODE and applies catalogue papers to one. InitDevmode zeroes the
 * DEVMODE, then layers fixed public and private defaults, the user's unit, the AppExtension block,
 * the model record's defaults and the stored default settings, each later step overriding earlier
 * ones. ReadInitInputs gathers the locale and the settings files beforehand, so the build itself
 * reads nothing from the machine. ApplyPaper and the feed helpers turn a paper entry's length and
 * image length into the private lengths and a feed margin in dots.
 */
#include "driver-ui/core/devmode_init.h"

#include <algorithm>
#include <cstring>

#include "driver-ui/core/default_settings.h"
#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/printer_data.h"
#include "platform/locale.h"
#include "platform/machine_root.h"

namespace klm::driver {
namespace {

void SetPublicDefaults(DevmodePublic& p, std::u16string_view device_name) {
  SetField(p.dmDeviceName, device_name);
  p.dmSpecVersion = kDmSpecVersion;
  p.dmDriverVersion = kDmDriverVersion;
  p.dmSize = kDevmodeSize;
  p.dmDriverExtra = kPrivDevmodeSize;
  p.dmFields = kDefaultFields;
  p.dmOrientation = 2;
  p.dmPaperSize = kDefaultPaperId;
  p.dmPaperLength = kDefaultPaperLengthTenthMm;
  p.dmPaperWidth = kDefaultPaperWidthTenthMm;
  p.dmScale = 100;
  p.dmCopies = 1;
  p.dmPrintQuality = kDefaultResolution;
  p.dmColor = 1;
  p.dmDuplex = 1;
  p.dmYResolution = kDefaultResolution;
  p.dmTTOption = 3;
  p.dmCollate = 0;
  SetField(p.dmFormName, kDefaultFormNameMm);
}

// The default Feed is computed at y_dpi, which InitDevmode passes as the dmYResolution already
// set, so the public defaults must come first; at 300 dpi it is 71 dots.
void SetPrivateDefaults(PrivDevmode& v, int y_dpi, std::uint32_t ansi_code_page) {
  v.Signature = kPrivSignature;
  v.PrivFlags = kPrivFlagsBase;
  // The tests expect code pages 1252 and 932 to add 0xA0, giving 0x30A0, while 1250 leaves 0x3000.
  if (IsKnownAnsiCodePage(ansi_code_page)) v.PrivFlags |= kPrivFlagsKnownCodePage;
  v.ColorAdjust = ColorAdjustment{24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
  v.Halftone = 3;
  v.Length = kDefaultLengthDots;
  v.LengthTenthMm = kDefaultPaperLengthTenthMm;
  v.FeedInDots = 1;
  v.Feed = DefaultFeedDots(y_dpi);
  v.BidiEnabled = 1;
  v.CutAtEnd = 1;
  v.CutEvery = 1;
  v.CutEveryNum = 1;
}

void SetExtensionDefaults(AppExtension& e) {
  e.ExtSize = kAppExtensionSize;
  e.ExtRequest = 0;
  e.ExtValid = kExtValidFeedInDots;
  e.ExtPaperId = static_cast<std::uint16_t>(kDefaultPaperId);
  e.ExtOption = 0;
  e.ExtFeed = 72;
  e.ExtSplit = 1;
  e.ExtLength = kDefaultLengthDots;
  e.ExtCutFlags = CUT_EVERY;
  std::memcpy(e.ExtSignature, kExtSignature, sizeof kExtSignature);
}

}  // namespace

InitInputs ReadInitInputs() {
  const platform::LocaleInfo locale = platform::UserLocale();
  InitInputs inputs;
  // A measurement system of "1" marks a U.S. user; any other value leaves the metric default.
  inputs.inch_user = locale.measure_system == "1";
  inputs.ansi_code_page = locale.ansi_code_page;
  // Named as written: each read finds its file whatever the case, once.
  const auto folder = platform::DriverDataDirectory();
  inputs.default_settings = ReadDefaultSettingsSource(folder / kDefaultSettingsName, folder / kUserFormatsName);
  return inputs;
}

int InitDevmode(Devmode& out, std::u16string_view device_name, const PaperCatalogue& catalogue,
                const InitInputs& inputs) {
  // Starting from zero leaves every field not set below at 0, reserved bytes included.
  out = Devmode::Zeroed();
  SetPublicDefaults(out.pub, device_name);
  SetPrivateDefaults(out.priv, out.pub.dmYResolution, inputs.ansi_code_page);
  // The inch form name lasts only without a model: ApplyModelDefaults writes the millimetre name
  // back, while Unit stays 1.
  if (inputs.inch_user) {
    out.priv.Unit = 1;
    SetField(out.pub.dmFormName, kDefaultFormNameInch);
  }
  // Must come before ApplyModelDefaults, which writes ExtLength and, through ApplyPaper,
  // ExtPaperId, ExtSplit and a fixed label's ExtFeed; these defaults would otherwise reset them.
  SetExtensionDefaults(out.priv.Ext);
  ApplyModelDefaults(out, catalogue);
  // The stored default settings come last, so they override the model's values.
  ApplyDefaultSettings(out, catalogue, inputs.default_settings);
  return 1;
}

// Changes go to a copy that replaces devmode in one assignment at the end. A catalogue without a
// model and papers leaves devmode untouched.
void ApplyModelDefaults(Devmode& devmode, const PaperCatalogue& catalogue) {
  if (!catalogue.HasModelAndPapers()) return;
  const ModelRecord& model = *catalogue.model;
  Devmode copy = devmode;
  SetField(copy.pub.dmDeviceName, FieldText(model.dmDeviceName));
  copy.pub.dmPaperLength = model.nDefaultPaperLength;
  // A negative length in the record becomes 0 in the unsigned private fields.
  copy.priv.LengthTenthMm = static_cast<std::uint32_t>(std::max<int>(0, model.nDefaultPaperLength));
  copy.priv.Length = static_cast<std::uint32_t>(std::max<int>(0, model.nDefaultPaperLengthRes));
  copy.priv.Ext.ExtLength = copy.priv.Length;
  // When the model's default paper is not in the catalogue, the lengths and resolutions are still
  // taken and dmPaperSize keeps its old value.
  if (auto found = FindPaper(catalogue, model.nDefaultPaperSize)) {
    // The paper, and with it a fixed label's feed, is applied before the model's resolution
    // replaces dmYResolution, so the feed is in dots at the previous resolution.
    ApplyPaper(copy, *found.record, found.index, model.bySeriesCode, false);
  }
  copy.pub.dmPrintQuality = static_cast<std::int16_t>(model.wXResolution);
  // A Y resolution of 0 would divide every later length conversion by zero.
  if (static_cast<std::int16_t>(model.wYResolution) > 0) {
    copy.pub.dmYResolution = static_cast<std::int16_t>(model.wYResolution);
  }
  SetField(copy.pub.dmFormName, kDefaultFormNameMm);
  devmode = copy;
}

// Worked from the default paper: length 1528 and image 1498 give a margin of 30. Half of that,
// rounded up, is 15 tenths of a millimetre, and (300 x 15 + 127) / 254 = 18 dots at 300 dpi. A
// y_dpi of 0 or below gives 0, and the result is clamped to 16 bits.
std::uint16_t FixedLengthFeedDots(const PaperEntry& e, int y_dpi) {
  if (y_dpi <= 0) return 0;
  const std::int64_t margin = std::max(0, int{e.Length} - int{e.ImageLength});
  const std::int64_t dots = units::DotsFromTenthMm((margin + 1) / 2, y_dpi);
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(dots, 0, 0xFFFF));
}

std::uint16_t ShownFeedDots(const PaperEntry* entry, std::uint16_t feed_dots, int y_dpi) {
  return entry != nullptr && HasFixedLength(*entry) ? FixedLengthFeedDots(*entry, y_dpi) : feed_dots;
}

// The request is capped at kMaxFeedTenthMm before conversion, so no millimetre value yields a
// larger feed.
std::uint16_t FeedDotsFromExtensionMm(std::uint16_t mm) {
  const std::int64_t tenth_mm = std::min<std::int64_t>(std::int64_t{mm} * 10, kMaxFeedTenthMm);
  return static_cast<std::uint16_t>(units::DotsFromTenthMmStepped(tenth_mm, kExtensionDpi));
}

std::uint16_t ExtensionFeedDots(const PrivDevmode& priv) {
  return priv.FeedInDots != 0 ? priv.Ext.ExtFeed : FeedDotsFromExtensionMm(priv.Ext.ExtFeed);
}

void ApplyPaper(Devmode& devmode, const PaperRecord& record, int index, std::uint8_t series_code,
                bool leave_paper_size) {
  const auto& r = record.head;
  auto& pub = devmode.pub;
  auto& priv = devmode.priv;
  // With leave_paper_size set, dmPaperSize is kept, but ExtPaperId below still takes the record's
  // id.
  if (!leave_paper_size) pub.dmPaperSize = r.nPaperSize;
  // Width and length along the feed as the catalogue's entry has them, as
  // a merge selecting the same paper sets them.
  const PaperEntry e = MakeEntry(record, static_cast<std::int16_t>(index), series_code);
  pub.dmPaperWidth = e.Width;
  // A continuous paper, or a fixed one whose length is not positive, leaves the DEVMODE's lengths
  // and Feed as they were.
  if (HasFixedLength(e) && e.Length > 0) {
    pub.dmPaperLength = e.Length;
    priv.LengthTenthMm = static_cast<std::uint32_t>(e.Length);
    priv.Length = static_cast<std::uint32_t>(std::max<int>(0, e.LengthDots));
    priv.Ext.ExtLength = priv.Length;
    // Computed at whatever dmYResolution the DEVMODE holds at the time of the call.
    priv.Feed = FixedLengthFeedDots(e, pub.dmYResolution);
    priv.Ext.ExtFeed = priv.Feed;
  }
  priv.EntryId = static_cast<std::int16_t>(index);
  priv.PrevEntryId = static_cast<std::int16_t>(index);
  priv.Ext.ExtPaperId = static_cast<std::uint16_t>(r.nPaperSize);
  priv.SplitKind = static_cast<std::uint8_t>(r.wSplit & 0xFF);
  // ExtSplit counts from 1: a wSplit low byte of 1 gives SplitKind 1 and ExtSplit 2.
  priv.Ext.ExtSplit = static_cast<std::uint16_t>(priv.SplitKind + 1);
}

}  // namespace klm::driver
