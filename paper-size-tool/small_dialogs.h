// The editor's two small windows: About (template 100) and Options
// (template 133, millimetres or inches).
#pragma once

#include "paper-size-tool/edit_numbers.h"
#include "ui/dialog_controller.h"

namespace klm::ct {

inline constexpr const char* kEditorVersion = "1.10";
inline constexpr const char* kEditorYears = "2009-2010";

class AboutDialog : public ui::DialogController {
 public:
  bool OnInit() override;
};

// OK sets the unit from the radio buttons; Cancel leaves it.
class OptionsDialog : public ui::DialogController {
 public:
  explicit OptionsDialog(Unit& unit) : unit_(unit) {}
  bool OnInit() override;
  void OnClick(int id) override;

 private:
  Unit& unit_;
};

}  // namespace klm::ct
