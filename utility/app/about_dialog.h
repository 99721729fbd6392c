// "ABOUT": the program's icon, name, version and copyright year.
#pragma once

#include "ui/dialog_controller.h"
#include "utility/app/utility_app.h"

namespace klm::utility::app {

class AboutDialog : public ui::DialogController {
 public:
  explicit AboutDialog(const UtilityApp& app) : app_(app) {}
  bool OnInit() override;

 private:
  const UtilityApp& app_;
};

}  // namespace klm::utility::app
