#include "utility/app/command_dialog.h"

#include <string>
#include <vector>

namespace klm::utility::app {

namespace {

// wparam of the progress message (the worker's report kinds).
constexpr std::uint64_t kProgress = 10, kFailure = 11, kTrying = 12, kCommitting = 13, kSuccess = 100;

}  // namespace

const char* CommandDialog::Template(WorkerCommand command) {
  switch (command) {
    case WorkerCommand::BaudRate: return "BAUDRATE";
    case WorkerCommand::CommandSystem: return "CMDSYS";
    case WorkerCommand::PowerOn: return "POWERON";
    case WorkerCommand::Initialise: return "INITFSP";
  }
  return "";
}

int CommandDialog::ProgressBar(WorkerCommand command) {
  switch (command) {
    case WorkerCommand::BaudRate: return 1025;
    case WorkerCommand::CommandSystem: return 1026;
    case WorkerCommand::PowerOn: return 1042;
    case WorkerCommand::Initialise: return 1048;
  }
  return 0;
}

bool CommandDialog::OnInit() {
  view().SetRange(ProgressBar(command_), {0, 100});
  view().SetPos(ProgressBar(command_), 0);
  if (!HasWorker(command_, app_.state().port_kind)) {
    const WorkerOutcome none = NoWorkerOutcome();
    (void)view().prompts().MessageBox(app_.FormatCode(failure::kStatusFailed, none.error_code), "",
                                      ui::MB_OK | ui::MB_ICONERROR);
    ApplyOutcome(command_, none, app_.state());
    view().EndDialog(0);
    return true;
  }
  // The sink runs on the worker's thread: only the post crosses over.
  ui::Poster poster = view().GetPoster();
  auto sink = [poster](const WorkerReport& r) {
    (void)poster.Post(kProgressMessage, static_cast<std::uint64_t>(r.kind), static_cast<std::int64_t>(r.value));
  };
  auto session = CommandSession::Start(command_, app_.state(), std::move(sink), app_.services());
  if (!session) {
    (void)view().prompts().MessageBox(app_.FormatCode(failure::kStatusFailed, session.error().code), "",
                                      ui::MB_OK | ui::MB_ICONERROR);
    view().EndDialog(0);
    return true;
  }
  session_ = std::move(*session);
  running_ = true;
  // OK waits for the worker's report; Cancel stops it.
  view().Enable(ui::IDOK, false);
  return true;
}

void CommandDialog::ShowTrying(std::size_t index) {
  const std::vector<std::uint32_t> order = BaudSearchOrder(app_.state());
  if (index >= order.size()) return;
  view().SetText(control::kBaudSearchText,
                 res::FormatArgs(app_.Text(text::kTryingRate),
                                 {std::to_string(order[index]), std::to_string(index + 1), std::to_string(order.size())}));
}

void CommandDialog::OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) {
  if (message != kProgressMessage || !running_) return;
  switch (wparam) {
    case kProgress: view().SetPos(ProgressBar(command_), static_cast<int>(lparam)); return;
    case kTrying: ShowTrying(static_cast<std::size_t>(lparam)); return;
    case kCommitting:
      // The printer is being changed: stopping now would leave it unread.
      view().Enable(ui::IDCANCEL, false);
      if (command_ == WorkerCommand::BaudRate) view().SetText(control::kBaudSearchText, "");
      return;
    case kFailure:
    case kSuccess:
      running_ = false;
      End(session_->Finish(), wparam == kFailure ? static_cast<std::uint32_t>(lparam) : 0);
      return;
    default: return;
  }
}

void CommandDialog::End(const WorkerOutcome& outcome, std::uint32_t failure_text) {
  view().Enable(ui::IDOK, true);
  view().Enable(ui::IDCANCEL, true);
  // The worker's own error code: the one this thread sees says nothing of the port.
  if (!outcome.succeeded)
    (void)view().prompts().MessageBox(app_.FormatCode(failure_text, outcome.error_code), "",
                                      ui::MB_OK | ui::MB_ICONERROR);
  ApplyOutcome(command_, outcome, app_.state());
  view().EndDialog(outcome.succeeded ? 1 : 0);
}

void CommandDialog::OnClick(int id) {
  if (!running_) {
    ui::DialogController::OnClick(id);
    return;
  }
  if (id != ui::IDCANCEL || !session_->Cancel()) return;
  running_ = false;
  const WorkerOutcome outcome = session_->Finish();
  // A worker that ended by itself before the stop reached it: its report,
  // still on its way, is shown now.
  if (!outcome.cancelled) {
    End(outcome, outcome.failure_id);
    return;
  }
  // Nothing was sent that changes the printer and nothing read is kept: the
  // state is as before the request.
  view().EndDialog(ui::IDCANCEL);
}

void CommandDialog::OnHelp(int id, ui::HelpKind kind) {
  if (kind == ui::HelpKind::F1) app_.ShowHelp(view(), id == 0 ? ProgressBar(command_) : id);
}

void CommandDialog::OnDestroy() {
  // A dialog closed under a running worker stops it and gives the port back;
  // the printer may have taken the setting already, so it shows as unknown.
  session_.reset();
  if (running_) ApplyOutcome(command_, WorkerOutcome{}, app_.state());
  running_ = false;
}

}  // namespace klm::utility::app
