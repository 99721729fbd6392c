// The four command dialogs ("BAUDRATE", "CMDSYS", "POWERON", "INITFSP"): each
// runs its worker on a thread of its own (CommandSession) and shows its
// progress. OK and Cancel do nothing until the worker has reported, so no
// worker outlives the state it writes; the printer's port is given back
// exactly once on every way out. Ends with 1 on success, 0 on failure.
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

  UtilityApp& app_;
  WorkerCommand command_;
  std::unique_ptr<CommandSession> session_;
  bool running_ = false;
};

}  // namespace klm::utility::app
