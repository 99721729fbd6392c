#include "driver-ui/preferences/sheets.h"

namespace klm::driver::prefs {

// The sheets themselves live in basic_sheet.cpp, advanced_sheet.cpp and
// other_sheet.cpp.
std::unique_ptr<Sheet> MakeSheet(int index, Preferences& prefs) {
  switch (index) {
    case 0: return std::make_unique<BasicSheet>(prefs);
    case 1: return std::make_unique<AdvancedSheet>(prefs);
    default: return std::make_unique<OtherSheet>(prefs);
  }
}

}  // namespace klm::driver::prefs
