// "SELECT": picks one of the local printers that use the LM-7100 driver
// when the command line names none. Ends with 0 (chosen) or 1 (cancelled).
#pragma once

#include <string>

#include "ui/dialog_controller.h"
#include "utility/app/utility_app.h"

namespace klm::utility::app {

class SelectDialog : public ui::DialogController {
 public:
  explicit SelectDialog(const UtilityApp& app) : app_(app) {}
  bool OnInit() override;
  void OnClick(int id) override;
  void OnHelp(int id, ui::HelpKind kind) override;

  // The printer chosen with OK.
  const std::string& chosen() const { return chosen_; }

 private:
  const UtilityApp& app_;
  std::string chosen_;
};

}  // namespace klm::utility::app
