// "MAIN_PMB": the printer, its port and baud rate, its command system and
// power-on setting as read from the printer, and the buttons that open the
// four command dialogs. Queries run on the dialog's thread within their
// time budgets; the command dialogs run their workers on threads of their own.
#pragma once

#include "ui/dialog_controller.h"
#include "utility/app/utility_app.h"

namespace klm::utility::app {

class MainDialog : public ui::DialogController {
 public:
  explicit MainDialog(UtilityApp& app) : app_(app) {}
  bool OnInit() override;
  void OnClick(int id) override;
  void OnContextMenu(int id, int x, int y) override;
  void OnHelp(int id, ui::HelpKind kind) override;

 private:
  // The current rate: a COM port's default configuration, else "Baudrate".
  void ReadBaudRate();
  // The current value in its text, and selected in its list when `select`.
  void ShowCommandSystem(bool select);
  void ShowPowerOn(bool select);
  // A refresh button: the value is queried again, failures are shown.
  void Refresh(Setting setting);
  // The value read when the dialog opens; a failure leaves it unknown.
  void QueryQuietly(Setting setting);
  void Store(Setting setting, std::uint32_t value);

  UtilityApp& app_;
};

}  // namespace klm::utility::app
