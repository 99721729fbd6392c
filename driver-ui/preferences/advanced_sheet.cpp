/*
 * Runs the Advanced preferences sheet: the halftone choice, brightness and contrast bars with a
 * recoloured sample picture, distributed printing, and buttons that start two external tools for
 * the printer. Each control's handler writes its setting into prefs_.work(), sets its summary slot
 * and refreshes the summary. LoadFrom fills the controls from a Devmode and then calls those same
 * handlers, so the work copy and the summary follow the controls whether they were loaded from
 * work at OnInit or from the defaults. OnInit must look up printer_name_ before LoadFrom, because
 * Distributed and the tools depend on it.
 */
#include <algorithm>

#include "driver-ui/preferences/bright_contrast.h"
#include "driver-ui/preferences/display_text.h"
#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheets.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"

namespace klm::driver::prefs {

namespace {

constexpr std::uint32_t kStrToolsText = 5005, kStrNotStarted = 1150;
constexpr std::uint32_t kStrHalftoneLine = 4006, kStrHalftone1 = 4028, kStrHalftone0 = 4029, kStrHalftone3 = 4030;
constexpr std::uint32_t kStrBrightnessLine = 4007, kStrContrastLine = 4008, kStrDistributedLine = 4009;
constexpr std::uint32_t kStrOn = 4012, kStrOff = 4013;
constexpr const char* kSampleName = "BRIGHT_CONTRAST";
// Both bars span -20..20. Track clamps to the same range before the value is narrowed to int8 in
// the DEVMODE.
constexpr int kBarMin = -20, kBarMax = 20, kBarPage = 10;

}  // namespace

AdvancedSheet::AdvancedSheet(Preferences& prefs) : Sheet(prefs, ui::help::kAdvancedSheet) {}

int AdvancedSheet::FirstFocus() {
  // Focus goes to the button for the stored halftone: 0 dither, 1 diffusion, and any other value
  // threshold.
  switch (prefs_.work().priv.Halftone) {
    case 0: return kHalftoneDither;
    case 1: return kHalftoneDiffusion;
    default: return kHalftoneThreshold;
  }
}

bool AdvancedSheet::OnInit() {
  view().SetText(kToolsText, prefs_.String(kStrToolsText));
  // printer_name_ stays empty when the printer cannot be looked up. That disables the tools here
  // and in Distributed, and makes StartTool do nothing.
  if (auto info = platform::GetPrinter(prefs_.context().printer)) printer_name_ = info->name;
  // Both tools are told which printer to work for; without its name they cannot be.
  if (printer_name_.empty()) view().Enable(kLayoutToolButton, false);
  LoadFrom(prefs_.work());
  return true;
}

void AdvancedSheet::LoadFrom(const Devmode& d) {
  ui::DialogView& v = view();
  // A stored Halftone other than 0, 1 or 3 leaves the buttons as they are. Halftone() then reads
  // them back and stores 3 if neither diffusion nor dither is checked.
  const int checked = d.priv.Halftone == 0 ? kHalftoneDither
                      : d.priv.Halftone == 1 ? kHalftoneDiffusion
                      : d.priv.Halftone == 3 ? kHalftoneThreshold
                                             : 0;
  if (checked != 0)
    for (int id : {kHalftoneDither, kHalftoneDiffusion, kHalftoneThreshold}) v.SetCheck(id, id == checked);
  Halftone();

  // Range and page size are set before the positions. Track then clamps each bar, writes its value
  // back, updates its text and redraws the sample.
  for (int bar : {kBrightnessBar, kContrastBar}) {
    v.SetRange(bar, {kBarMin, kBarMax});
    v.SetPageSize(bar, kBarPage);
  }
  v.SetPos(kBrightnessBar, d.priv.Brightness);
  v.SetPos(kContrastBar, d.priv.Contrast);
  Track(kBrightnessBar);
  Track(kContrastBar);

  // Distributed printing shares jobs among local printers only.
  auto info = platform::GetPrinter(prefs_.context().printer);
  if (!info) {
    v.Enable(kDistributedBox, false);
    v.Enable(kDistributedButton, false);
  } else if ((info->attributes & platform::PRINTER_ATTRIBUTE_LOCAL) == 0) {
    // A printer that is not local is shown unchecked, so the Distributed call below stores 0.
    v.SetCheck(kDistributedBox, ui::BST_UNCHECKED);
    v.Enable(kDistributedBox, false);
    v.Enable(kDistributedButton, false);
  } else {
    v.SetCheck(kDistributedBox, d.priv.DistributedPrinting == 1);
    v.Enable(kDistributedButton, v.Check(kDistributedBox) == ui::BST_CHECKED);
  }
  Distributed();
}

void AdvancedSheet::OnClick(int id) {
  // Unit 1 passes "/i" to the tools and any other value "/m", matching how UnitFromField reads the
  // field.
  const std::string unit = prefs_.work().priv.Unit == 1 ? "/i" : "/m";
  switch (id) {
    case kHalftoneDither:
    case kHalftoneDiffusion:
    case kHalftoneThreshold: Halftone(); break;
    case kDistributedBox: Distributed(); break;
    // The layout tool takes the quoted printer name after /p:, and the distributed tool takes it
    // quoted alone. Each is followed by the unit switch.
    case kLayoutToolButton: StartTool(kLayoutToolProgram, "/p:\"" + printer_name_ + "\" " + unit); break;
    case kDistributedButton: StartTool(kDistributedProgram, "\"" + printer_name_ + "\" " + unit); break;
    case kAdvancedDefaults:
      // LoadFrom runs every handler, so the defaults reach both work and the summary; every dirty
      // flag is then set so each setting counts as changed.
      LoadFrom(prefs_.defaults());
      prefs_.dirty.fill(true);
      prefs_.RefreshSummary();
      break;
    default: break;
  }
}

void AdvancedSheet::OnScroll(int id, ui::ScrollCode, int) {
  // Scroll messages from any other control are ignored.
  if (id != kBrightnessBar && id != kContrastBar) return;
  Track(id);
  prefs_.UpdateApplyState();
}

void AdvancedSheet::Halftone() {
  ui::DialogView& v = view();
  Devmode& w = prefs_.work();
  int picture = 0;  // index into the halftone pictures 132, 133, 134
  std::uint32_t name = kStrHalftone3;
  // Diffusion is tested first, then dither. With neither checked, the threshold setting 3 is
  // stored with picture 2 and its own name.
  if (v.Check(kHalftoneDiffusion) == ui::BST_CHECKED) {
    w.priv.Halftone = 1;
    name = kStrHalftone1;
  } else if (v.Check(kHalftoneDither) == ui::BST_CHECKED) {
    w.priv.Halftone = 0;
    picture = 1;
    name = kStrHalftone0;
  } else {
    w.priv.Halftone = 3;
    picture = 2;
  }
  const ui::Picture& shown = prefs_.images.halftone[picture];
  // When the chosen picture is empty, the place is cleared instead of drawn.
  if (shown) v.SetDrawing(kHalftonePicture, {ui::DrawPicture{shown, {}, ui::Fit::Natural, std::nullopt}});
  else v.SetDrawing(kHalftonePicture, {});
  prefs_.SetSlot(kSlotHalftone, res::FormatOne(prefs_.String(kStrHalftoneLine), prefs_.String(name)));
  prefs_.RefreshSummary();
}

void AdvancedSheet::Track(int bar) {
  const int value = std::clamp(view().Pos(bar), kBarMin, kBarMax);
  const std::string text = ThreeWide(value);
  Devmode& w = prefs_.work();
  if (bar == kBrightnessBar) {
    view().SetText(kBrightnessText, text);
    // brightness_ and contrast_ hold the clamped values DrawSample recolours with, so both are
    // current before it runs.
    brightness_ = value;
    w.priv.Brightness = static_cast<std::int8_t>(value);
    prefs_.SetSlot(kSlotBrightness, res::FormatOne(prefs_.String(kStrBrightnessLine), text));
  } else {
    view().SetText(kContrastText, text);
    contrast_ = value;
    w.priv.Contrast = static_cast<std::int8_t>(value);
    prefs_.SetSlot(kSlotContrast, res::FormatOne(prefs_.String(kStrContrastLine), text));
  }
  DrawSample();
  prefs_.RefreshSummary();
}

void AdvancedSheet::DrawSample() {
  const res::ResourceLibrary* library = prefs_.resources();
  std::optional<std::vector<std::uint8_t>> sample;
  if (library != nullptr)
    if (auto bytes = library->Data(kSampleName)) sample = RecolourSample(*bytes, brightness_, contrast_);
  if (!sample) {
    view().SetDrawing(kSamplePlace, {});
  } else {
    view().SetDrawing(kSamplePlace, {ui::DrawPicture{ui::Picture::FromBytes(0, *sample), {}, ui::Fit::Stretch,
                                                     std::nullopt}});
  }
  view().Invalidate(kSamplePlace);
}

void AdvancedSheet::Distributed() {
  Devmode& w = prefs_.work();
  const bool on = view().Check(kDistributedBox) == ui::BST_CHECKED;
  w.priv.DistributedPrinting = on ? 1 : 0;
  // The button changes only while the box is enabled, so LoadFrom's disabling for a missing or
  // non-local printer holds.
  if (view().IsEnabled(kDistributedBox)) view().Enable(kDistributedButton, on && !printer_name_.empty());
  prefs_.distributed_on = on ? 1 : 0;
  prefs_.SetSlot(kSlotDistributed,
                 res::FormatOne(prefs_.String(kStrDistributedLine), prefs_.String(on ? kStrOn : kStrOff)));
  prefs_.RefreshSummary();
}

void AdvancedSheet::StartTool(const char* program, const std::string& parameters) {
  // A click that arrives without a printer name starts nothing.
  if (printer_name_.empty()) return;
  const std::filesystem::path dir = platform::DriverDataDirectory();
  // The program is looked for in the driver data directory, which is also used as its working
  // directory.
  const std::string file = (dir / program).string();
  const Status started = view().shell().Open(file, parameters, dir, ui::SW_SHOWDEFAULT);
  if (!started) {
    // These tools come with the driver package but may not be installed.
    const std::string text = res::FormatOne(prefs_.String(kStrNotStarted), file);
    (void)view().prompts().MessageBox((text.empty() ? file : text) + "\n" + started.error().message, "",
                                      ui::MB_OK | ui::MB_ICONWARNING);
  }
}

}  // namespace klm::driver::prefs
