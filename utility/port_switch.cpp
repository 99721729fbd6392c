#include "utility/port_switch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/win_errors.h"

namespace klm::utility {

namespace {

using platform::Hive;

constexpr const char* kFilePort = "FILE:";

// Who made a switch: the boot, the process id and the process's start time,
// so neither a reused process id nor a reboot passes for the process itself.
struct Owner {
  std::string boot;
  long pid = 0;
  std::string start;
  bool operator==(const Owner&) const = default;
};

std::string BootId() {
  std::string id;
  std::ifstream("/proc/sys/kernel/random/boot_id") >> id;
  return id;
}

// Field 22 of /proc/PID/stat, counted after the command name's closing
// parenthesis (the name itself may hold blanks and parentheses).
std::string StartTimeOf(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return field;
  return {};
}

Owner Self() { return {BootId(), static_cast<long>(::getpid()), StartTimeOf(::getpid())}; }

bool Running(const Owner& owner) {
  if (owner.boot != BootId() || owner.pid <= 0) return false;
  const std::string start = StartTimeOf(owner.pid);
  return !start.empty() && start == owner.start;
}

// The record's text: the own port, then the owner, one per line.
std::string RecordText(std::string_view own_port, const Owner& owner) {
  return std::string(own_port) + "\n" + owner.boot + "\n" + std::to_string(owner.pid) + "\n" + owner.start;
}

struct Record {
  std::string port;
  Owner owner;
};

std::optional<Record> ParseRecord(const std::string& text) {
  std::istringstream lines(text);
  Record r;
  std::string pid;
  if (!std::getline(lines, r.port) || !std::getline(lines, r.owner.boot) || !std::getline(lines, pid) ||
      !std::getline(lines, r.owner.start))
    return std::nullopt;
  try {
    r.owner.pid = std::stol(pid);
  } catch (...) {
    return std::nullopt;
  }
  return r;
}

Status WriteRecord(std::string_view printer, std::string_view own_port) {
  if (Status made = platform::RegCreateKey(Hive::LocalMachine, kPortSwitchKey); !made) return made;
  return platform::RegSetValue(Hive::LocalMachine, kPortSwitchKey, printer,
                               platform::RegValue::StringUtf8(RecordText(own_port, Self())));
}

void DropRecord(std::string_view printer) { (void)platform::RegDeleteValue(Hive::LocalMachine, kPortSwitchKey, printer); }

// Every switch of this process that is still made, and whether the process
// is ending (no new switch then).
struct Switches {
  std::mutex mutex;
  std::vector<ScopedFilePort*> active;
  bool ending = false;
};

Switches& TheSwitches() {
  static Switches* switches = new Switches;  // outlives every static destructor
  return *switches;
}

// The handler only writes the signal's number to a pipe; a thread of its own
// reads it, puts the ports back with the store's ordinary calls and then
// ends the process by the same signal.
int g_signal_pipe = -1;
// SIGPIPE too: a command whose output goes to a pipe closed early ("| head")
// ends by it at its next line of progress.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};

extern "C" void OnEndingSignal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  (void)!::write(g_signal_pipe, &byte, 1);
  errno = saved;
}

void WatchSignals(int read_end) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(read_end, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    RestoreEverySwitchedPort();
    const int signal_number = byte;
    std::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);  // not reached: the default action ends the process
  }
}

// Once per process, at its first switch. A signal someone set to be ignored
// (nohup) or handled otherwise is left as it was.
void WatchEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    g_signal_pipe = ends[1];
    std::thread(WatchSignals, ends[0]).detach();
    for (int signal_number : kEndingSignals) {
      struct sigaction old {};
      if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = OnEndingSignal;
      sigemptyset(&handler.sa_mask);
      handler.sa_flags = SA_RESTART;
      ::sigaction(signal_number, &handler, nullptr);
    }
  });
}

}  // namespace

Status SetPortOfPrinter(std::string_view printer_name, std::string_view port) {
  auto opened = platform::OpenPrinter(printer_name, platform::PRINTER_ALL_ACCESS);
  if (!opened) return opened.error();
  platform::ScopedPrinter printer(*opened);
  return platform::SetPrinterPort(printer.get(), port);
}

void RestoreEverySwitchedPort() {
  Switches& all = TheSwitches();
  std::lock_guard lock(all.mutex);
  all.ending = true;
  while (!all.active.empty()) (void)all.active.back()->RestoreLocked();
}

ScopedFilePort::ScopedFilePort(std::string_view printer_name, std::string_view own_port, PortKind kind)
    : printer_(printer_name), own_port_(own_port) {
  if (kind != PortKind::Com) return;
  WatchEndingSignals();
  Switches& all = TheSwitches();
  std::lock_guard lock(all.mutex);
  if (all.ending) {
    switch_status_ = MakeError(ERROR_BUSY, "the program is ending");
    return;
  }
  if (Status recorded = WriteRecord(printer_, own_port_); !recorded) {
    switch_status_ = recorded;
    return;
  }
  switch_status_ = SetPortOfPrinter(printer_, kFilePort);
  switched_ = switch_status_.ok();
  if (!switched_) {
    DropRecord(printer_);
    return;
  }
  all.active.push_back(this);
}

ScopedFilePort::~ScopedFilePort() { (void)Restore(); }

bool ScopedFilePort::switched() const {
  std::lock_guard lock(TheSwitches().mutex);
  return switched_;
}

Status ScopedFilePort::Restore() {
  std::lock_guard lock(TheSwitches().mutex);
  return RestoreLocked();
}

// A port that could not be put back keeps its record, so the next run does it.
Status ScopedFilePort::RestoreLocked() {
  if (!switched_) return {};
  switched_ = false;
  auto& active = TheSwitches().active;
  active.erase(std::remove(active.begin(), active.end(), this), active.end());
  Status restored = SetPortOfPrinter(printer_, own_port_);
  if (restored) DropRecord(printer_);
  return restored;
}

Result<std::vector<RepairedSwitch>> RepairInterruptedPortSwitches() {
  std::vector<RepairedSwitch> repaired;
  if (!platform::MachineRootExists() || !platform::RegKeyExists(Hive::LocalMachine, kPortSwitchKey)) return repaired;
  auto printers = platform::RegListValues(Hive::LocalMachine, kPortSwitchKey);
  if (!printers) return printers.error();
  for (const std::string& printer : *printers) {
    auto value = platform::RegQueryValue(Hive::LocalMachine, kPortSwitchKey, printer);
    if (!value) continue;
    auto text = value->AsString();
    auto record = text ? ParseRecord(platform::Utf16ToUtf8(*text)) : std::nullopt;
    if (record && Running(record->owner)) continue;
    // A printer that left "FILE:" since (or is gone) keeps what it has now.
    if (record) {
      auto opened = platform::OpenPrinter(printer);
      if (opened) {
        platform::ScopedPrinter handle(*opened);
        auto info = platform::GetPrinter(handle.get());
        if (info && info->port == kFilePort) {
          if (Status put_back = SetPortOfPrinter(printer, record->port); !put_back) return put_back.error();
          repaired.push_back({printer, record->port});
        }
      }
    }
    if (Status dropped = platform::RegDeleteValue(Hive::LocalMachine, kPortSwitchKey, printer); !dropped)
      return dropped.error();
  }
  return repaired;
}

}  // namespace klm::utility
