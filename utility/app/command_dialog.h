// The four command dialogs ("BAUDRATE", "CMDSYS", "POWERON", "INITFSP"): each
// runs its worker on a thread of its own (CommandSession) and shows its
// progress; "BAUDRATE" also names the rate its search is trying. OK waits
// for the worker. Cancel (and the close box) stops it until it begins to
// send the printer its change: the exchange ends at once, the port is given
// back and the utility's state is as before the request. From the change on,
// Cancel is disabled and the worker runs to its end, so no worker outlives
// the state it writes and nothing is shown that was not read. The printer's
// port is given back exactly once on every way out. Ends with 1 on success,
// 0 on failure, IDCANCEL when cancelled.
#pragma once

#include <memory>

#include "ui/dialog_controller.h"
#include "utility/app/utility_app.h"
#include "utility/workers.h"

namespace klm::utility::app {

class CommandDialog : public ui::DialogController {
 public:
  CommandDialog(UtilityApp& app, WorkerCommand command) : app_(app), command_(command) {}
  bool OnInit() override;
  void OnClick(int id) override;
  void OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override;
  void OnHelp(int id, ui::HelpKind kind) override;
  void OnDestroy() override;

  // The template and progress bar of each command.
  static const char* Template(WorkerCommand command);
  static int ProgressBar(WorkerCommand command);

 private:
  // The worker has reported (or there is none): outcome applied, port back.
  void End(const WorkerOutcome& outcome, std::uint32_t failure_text);
  // "Trying 19200 baud (2 of 5)...": rate `index` of the search.
  void ShowTrying(std::size_t index);

  UtilityApp& app_;
  WorkerCommand command_;
  std::unique_ptr<CommandSession> session_;
  bool running_ = false;
};

}  // namespace klm::utility::app
