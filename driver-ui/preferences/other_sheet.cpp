/*
 * The Other sheet keeps the display unit and the start-printing choice in the working DEVMODE.
 * Switching the unit converts the working length and has the Basic sheet refresh its lengths. The
 * start-printing buttons are enabled only for a USB port, or when the printer cannot be read, and
 * are checked again on the re-enable message.
 */
#include <algorithm>
#include <cctype>

#include "driver-ui/preferences/preferences.h"
#include "driver-ui/preferences/sheets.h"
#include "platform/port_prefix.h"
#include "platform/spooler.h"

namespace klm::driver::prefs {

namespace {

constexpr std::uint32_t kStrStartLabel = 5001, kStrStartAfterSpool = 5002, kStrStartAtOnce = 5003;
// These template boxes are hidden and disabled at every init, so they take neither clicks nor
// focus.
constexpr int kFirstHiddenBox = 2100, kLastHiddenBox = 2105;

}  // namespace

OtherSheet::OtherSheet(Preferences& prefs) : Sheet(prefs, ui::help::kOtherSheet) {}

// The focus goes to the button of the unit in force: Unit 0 is millimetres, any other value
// inches.
int OtherSheet::FirstFocus() { return prefs_.work().priv.Unit == 0 ? kUnitMm : kUnitInch; }

bool OtherSheet::OnInit() {
  ui::DialogView& v = view();
  v.SetText(kStartLabel, prefs_.String(kStrStartLabel));
  v.SetText(kStartAfterSpool, prefs_.String(kStrStartAfterSpool));
  v.SetText(kStartAtOnce, prefs_.String(kStrStartAtOnce));
  for (int id = kFirstHiddenBox; id <= kLastHiddenBox; ++id) {
    v.Show(id, false);
    v.Enable(id, false);
  }
  LoadFrom(prefs_.work());
  Reenable();
  return true;
}

// Only the unit and the start-printing choice come from `d`. UnitClicked converts the working
// length when `d`'s unit differs, so loading the working settings converts nothing.
void OtherSheet::LoadFrom(const Devmode& d) {
  ui::DialogView& v = view();
  v.SetCheck(kUnitMm, d.priv.Unit == 0);
  v.SetCheck(kUnitInch, d.priv.Unit == 1);
  UnitClicked();
  v.SetCheck(kStartAfterSpool, d.priv.StartPrinting == 0);
  v.SetCheck(kStartAtOnce, d.priv.StartPrinting == 1);
  prefs_.work().priv.StartPrinting = d.priv.StartPrinting;
}

void OtherSheet::OnClick(int id) {
  switch (id) {
    case kUnitMm:
    case kUnitInch: UnitClicked(); break;
    case kStartAfterSpool:
    case kStartAtOnce: StartPrinting(); break;
    case kOtherDefaults:
      LoadFrom(prefs_.defaults());
      prefs_.dirty.fill(true);
      prefs_.RefreshSummary();
      break;
    default: break;
  }
}

// Every length shown anywhere follows the unit at once: the working length
// is converted here, and the Basic sheet reformats its fields, its paper
// names and the pane's lines from it.
void OtherSheet::UnitClicked() {
  Devmode& w = prefs_.work();
  const bool mm = view().Check(kUnitMm) == ui::BST_CHECKED;
  const bool inch = view().Check(kUnitInch) == ui::BST_CHECKED;
  // Converts only when the checked button disagrees with the stored unit. With Unit 1 and
  // millimetres checked, the length goes through InchToMm, Unit becomes 0 and the result is
  // clamped to the millimetre limits for the feed and resolution.
  if ((mm && w.priv.Unit == 1) || (inch && w.priv.Unit == 0)) {
    const DisplayUnit to = mm ? DisplayUnit::kMillimetre : DisplayUnit::kInch;
    const DisplayValue length = mm ? InchToMm(w.priv.DisplayLength) : MmToInch(w.priv.DisplayLength);
    w.priv.Unit = mm ? 0 : 1;
    w.priv.DisplayLength = ClampLength(length, LimitsForFeed(to, w.priv.Feed, w.pub.dmYResolution));
  }
  // The Basic sheet is told even when nothing was converted.
  if (MainDialog* main = prefs_.main_dialog(); main && main->sheet(0)) main->sheet(0)->UnitChanged();
}

void OtherSheet::StartPrinting() {
  // With neither button checked this stores 1, as if "at once" were chosen.
  prefs_.work().priv.StartPrinting = view().Check(kStartAfterSpool) == ui::BST_CHECKED ? 0 : 1;
}

void OtherSheet::OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t) {
  if (message == kMsgReenable && wparam != 0) Reenable();
}

// When printing starts is the printer's business only on a USB port (or
// when the port cannot be asked).
void OtherSheet::Reenable() {
  // A printer that cannot be read counts as USB, so the choices stay enabled.
  auto info = platform::GetPrinter(prefs_.context().printer);
  const bool usb = !info || platform::IsUsbPortName(info->port);
  for (int id : {kStartLabel, kStartAfterSpool, kStartAtOnce}) view().Enable(id, usb);
}

}  // namespace klm::driver::prefs
