#include "driver-ui/preferences/sheets.h"

#include "driver-ui/preferences/preferences.h"

namespace klm::driver::prefs {

BasicSheet::BasicSheet(Preferences& prefs) : Sheet(prefs, ui::help::kBasicSheet) {}

AdvancedSheet::AdvancedSheet(Preferences& prefs) : Sheet(prefs, ui::help::kAdvancedSheet) {}

int AdvancedSheet::FirstFocus() {
  switch (prefs_.work().priv.Halftone) {
    case 0: return 1001;
    case 1: return 1009;
    default: return 1011;
  }
}

OtherSheet::OtherSheet(Preferences& prefs) : Sheet(prefs, ui::help::kOtherSheet) {}

int OtherSheet::FirstFocus() { return prefs_.work().priv.Unit == 0 ? 1052 : 1053; }

std::unique_ptr<Sheet> MakeSheet(int index, Preferences& prefs) {
  switch (index) {
    case 0: return std::make_unique<BasicSheet>(prefs);
    case 1: return std::make_unique<AdvancedSheet>(prefs);
    default: return std::make_unique<OtherSheet>(prefs);
  }
}

}  // namespace klm::driver::prefs
