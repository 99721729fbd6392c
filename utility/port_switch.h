// A COM printer is held by the spooler; for a serial exchange the utility
// points the printer at "FILE:" and gives it its own port back afterwards.
//
// A switch must never outlive its process: the printer's own port is
// recorded in the machine store before the switch, SIGTERM, SIGHUP and
// SIGINT put every switched printer back before the process ends, and the
// next utility or klm71 run puts back what a process killed outright (or a
// lost machine) left on "FILE:".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "utility/port_kind.h"

namespace klm::utility {

// Puts every printer this process switched back on its own port, and makes
// no switch after that: the process is ending.
void RestoreEverySwitchedPort();

// Switches a kind-2 printer to "FILE:" on construction and back to
// `own_port` exactly once: at Restore() or at destruction, whichever comes
// first, on every way out, or when the process is asked to end by a signal.
// Other kinds are left alone. A switch that failed is not undone (the
// printer never left its port); a switch that could not be recorded is not
// made.
class ScopedFilePort {
 public:
  ScopedFilePort(std::string_view printer_name, std::string_view own_port, PortKind kind);
  ~ScopedFilePort();
  ScopedFilePort(const ScopedFilePort&) = delete;
  ScopedFilePort& operator=(const ScopedFilePort&) = delete;

  bool switched() const;
  // The result of switching to "FILE:" (success when nothing was to switch).
  const Status& switch_status() const { return switch_status_; }
  // Gives the printer its own port back; later calls do nothing.
  Status Restore();

 private:
  friend void RestoreEverySwitchedPort();
  Status RestoreLocked();

  std::string printer_;
  std::string own_port_;
  bool switched_ = false;
  Status switch_status_;
};

// Sets a printer's port (the printer opened with full access).
Status SetPortOfPrinter(std::string_view printer_name, std::string_view port);

// A printer put back on its own port by RepairInterruptedPortSwitches.
struct RepairedSwitch {
  std::string printer;
  std::string port;
};

// Puts back every recorded switch whose process has ended without undoing
// it (killed outright, or the machine went down): a printer still on
// "FILE:" gets its recorded port, and the record goes. Switches of running
// processes are left alone. Does nothing on a machine root without a store.
Result<std::vector<RepairedSwitch>> RepairInterruptedPortSwitches();

// Where the records live (a key of the local machine; one value per printer).
inline constexpr const char* kPortSwitchKey = "SOFTWARE\\Koravel Industries, Ltd.\\Quillmark\\KLM71ut\\Port switches";

}  // namespace klm::utility
