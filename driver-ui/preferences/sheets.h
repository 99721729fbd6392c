// The three sheets of the main dialog's tab control.
#pragma once

#include <memory>

#include "driver-ui/preferences/main_dialog.h"

namespace klm::driver::prefs {

inline constexpr const char* kSheetTemplates[3] = {"BASIC_SHEET_LM", "ADVANCED_SHEET", "OTHER_SHEET"};

// Basic: paper, length, feed, copies, orientation, order, quality, cut options.
class BasicSheet : public Sheet {
 public:
  explicit BasicSheet(Preferences& prefs);
  int FirstFocus() override { return 1023; }  // the paper combo box
};

// Advanced: halftone, brightness and contrast, distributed printing, tools.
class AdvancedSheet : public Sheet {
 public:
  explicit AdvancedSheet(Preferences& prefs);
  int FirstFocus() override;  // the checked halftone radio button
};

// Other: the display unit and when printing starts.
class OtherSheet : public Sheet {
 public:
  explicit OtherSheet(Preferences& prefs);
  int FirstFocus() override;  // the checked unit radio button
};

std::unique_ptr<Sheet> MakeSheet(int index, Preferences& prefs);

}  // namespace klm::driver::prefs
