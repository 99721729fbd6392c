// klm71-printer-sim: plays an LM-7100 on a pseudo-terminal (and a USB
// stand-in node), maps the given port names to them in the machine store,
// and answers until interrupted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "platform/file_lock.h"
#include "platform/machine_root.h"
#include "platform/ports.h"
#include "tools/printer-sim/control.h"
#include "tools/printer-sim/sim_engine.h"

namespace sim = klm::printer_sim;

namespace {

// "COM1:" -> "COM1", other characters than letters and digits as '_'.
std::string FileStem(std::string port) {
  while (!port.empty() && port.back() == ':') port.pop_back();
  // Every byte that is not an ASCII letter or digit becomes '_'. For example, "QMCOM1:'s COM1:"
  // loses its final ':' and becomes "QMCOM1__s_COM1".
  for (char& c : port)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return port;
}

// With that example, the default file is <machine root>/printer-sim/QMCOM1__s_COM1.formats.bin.
std::filesystem::path DefaultFormatsFile(const std::string& port) {
  return klm::platform::MachineRoot() / "printer-sim" / (FileStem(port) + ".formats.bin");
}

// One simulator per port name and machine root: a second one would map the
// port over the first, and whichever stopped last would put back a mapping
// to a line that is gone. The lock goes with the process, however it ends.
bool ClaimPort(const std::string& port) {
  // The lock file sits beside the default formats file. The folder's creation error is ignored,
  // because FileLock::Open then fails and reports the problem.
  const auto file = klm::platform::MachineRoot() / "printer-sim" / (FileStem(port) + ".lock");
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The open does not wait. ERROR_BUSY means another process holds the lock; that process's pid is
  // read from the file, with "?" shown when the file is empty or unreadable.
  auto lock = klm::platform::FileLock::Open(file, O_RDWR | O_CREAT, klm::platform::FileLock::Wait::kNot, 0644);
  if (!lock && lock.error().code == klm::ERROR_BUSY) {
    auto owner = klm::platform::ReadWholeFile(file);
    std::fprintf(stderr,
                 "klm71-printer-sim: %s is already played by another simulator (process %s) in this machine root; "
                 "stop that one first\n",
                 port.c_str(), owner && !owner->empty() ? std::string(owner->begin(), owner->end()).c_str() : "?");
    return false;
  }
  if (!lock) {
    std::fprintf(stderr, "klm71-printer-sim: %s\n", lock.error().message.c_str());
    return false;
  }
  // Release hands over the descriptor without closing it, so the lock lasts until the process
  // exits. Writing this process's pid into the file lets a second simulator's busy message name
  // it.
  const int fd = lock->Release();  // stays open, holding the lock, until exit
  const std::string pid = std::to_string(::getpid());
  (void)!::ftruncate(fd, 0);
  (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  return true;
}

// Prints each stored format as hex, 32 bytes per row. Continuation rows are indented five spaces
// so they line up under the "  0: " prefix. A missing or unparsable file lists 0 formats.
int ListFormats(const std::filesystem::path& file) {
  auto formats = sim::LoadFormats(file);
  std::printf("%zu paper format(s) registered in %s\n", formats.size(), file.c_str());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    std::printf("%3zu:", i);
    for (std::size_t b = 0; b < formats[i].size(); ++b) std::printf("%s%02X", b % 32 == 0 && b ? "\n     " : " ", formats[i][b]);
    std::printf("\n");
  }
  return 0;
}

// Maps `port` to `device`, remembering what it was mapped to before.
struct Mapping {
  std::string port;
  std::optional<std::string> previous;
};

// Returns nullopt with the reason on stderr when mapping fails. On success it prints "port ->
// device".
std::optional<Mapping> Map(const std::string& port, const std::string& device) {
  Mapping m{port, {}};
  // A mapping to a line that is gone (a simulator that was killed) is not
  // worth putting back, nor one to the node this simulator now has (the
  // killed one's number, given out again).
  if (auto old = klm::platform::PortDevice(port); old && *old != device && std::filesystem::exists(*old))
    m.previous = *old;
  if (auto s = klm::platform::MapPort(port, device); !s) {
    std::fprintf(stderr, "klm71-printer-sim: cannot map %s: %s\n", port.c_str(), s.error().message.c_str());
    return std::nullopt;
  }
  std::printf("%s -> %s\n", port.c_str(), device.c_str());
  return m;
}

void Unmap(const Mapping& m) {
  // Puts back the earlier mapping, or removes the port's mapping when there was none before.
  // Failures are ignored because this only runs on the way out.
  if (m.previous) (void)klm::platform::MapPort(m.port, *m.previous);
  else (void)klm::platform::UnmapPort(m.port);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays a Koravel LM-7100 label printer on a pseudo-terminal for the printer utility."};
  std::string port, usb_port, formats_file, model_codes;
  sim::EngineOptions options;
  unsigned command_system = 0, power_on = 1;
  bool list_formats = false, quiet = false, control = false;
  app.add_option("--port", port, "serial port name to map, e.g. COM1: or QMCOM1:'s COM1:");
  app.add_option("--usb", usb_port, "USB port name to map to the USB stand-in node, e.g. USB001");
  app.add_option("--baud", options.printer.baud_rate, "the printer's baud rate")->check(CLI::IsMember(
      std::vector<std::uint32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400}));
  app.add_option("--command-system", command_system, "initial command system")->check(CLI::IsMember({0, 1, 3}));
  app.add_option("--power-on", power_on, "initial power-on setting")->check(CLI::IsMember({0, 1}));
  app.add_option("--formats", formats_file, "file keeping the registered paper formats "
                                            "(default: printer-sim/<port>.formats.bin in the machine root)");
  app.add_flag("--list-formats", list_formats, "list the registered paper formats and exit");
  app.add_flag("--silent", options.misbehaviour.silent, "never answer");
  app.add_option("--model-codes", model_codes, "answer these two characters (series, model) instead of \"51\"")
      ->check([](const std::string& s) { return s.size() == 2 ? std::string() : std::string("two characters"); });
  app.add_option("--stray", options.misbehaviour.stray_bytes, "bytes of noise before every reply");
  app.add_option("--delay", options.misbehaviour.reply_delay_ms, "milliseconds before every reply");
  app.add_option("--chunk", options.misbehaviour.chunk_size, "send replies in pieces of this many bytes");
  app.add_option("--chunk-gap", options.misbehaviour.chunk_gap_ms, "milliseconds between pieces");
  app.add_option("--hang-up-after", options.misbehaviour.hang_up_after, "close the lines after this many commands");
  app.add_flag("--wire-time", options.misbehaviour.wire_time,
               "send serial replies at the line rate (ten bit times a byte), as a real line would");
  app.add_flag("--quiet", quiet, "print only the port mappings");
  app.add_flag("--control", control, "take control lines on standard input (misbehave, commands, clear, "
                                     "settings; see control.h) and end at its end");
  CLI11_PARSE(app, argc, argv);

  // Without --formats, the file is derived from --port. --list-formats reads it and exits before
  // any lock, terminal or mapping is taken, so it can run next to a live simulator.
  std::filesystem::path formats = formats_file;
  if (formats.empty() && !port.empty()) formats = DefaultFormatsFile(port);
  if (list_formats) {
    if (formats.empty()) {
      std::fprintf(stderr, "klm71-printer-sim: --list-formats needs --port or --formats\n");
      return 2;
    }
    return ListFormats(formats);
  }
  if (port.empty()) {
    std::fprintf(stderr, "klm71-printer-sim: --port is required (e.g. --port COM1:)\n");
    return 2;
  }
  // CLI11 has already limited these to {0, 1, 3} and {0, 1}, so the narrowing casts keep the
  // values.
  options.printer.command_system = static_cast<std::uint8_t>(command_system);
  options.printer.power_on = static_cast<std::uint8_t>(power_on);
  // Uses the same packing as the model-codes control word: the first character in the low byte.
  // The check above guarantees both characters exist.
  if (!model_codes.empty())
    options.misbehaviour.model_codes = static_cast<std::uint16_t>(static_cast<unsigned char>(model_codes[0]) |
                                                                 static_cast<unsigned char>(model_codes[1]) << 8);
  options.usb = !usb_port.empty();
  options.formats_file = formats;
  options.problem = [](const std::string& line) { std::fprintf(stderr, "klm71-printer-sim: %s\n", line.c_str()); };
  // Checked before claiming ports or opening terminals, so a bad --formats path fails at start
  // instead of each registration failing to save later.
  if (auto writable = sim::CheckFormatsWritable(formats); !writable) {
    std::fprintf(stderr, "klm71-printer-sim: %s; choose another --formats file\n", writable.error().message.c_str());
    return 1;
  }
  // The serial port is claimed first. If the USB claim fails, the process exits and the serial
  // lock goes with it.
  if (!ClaimPort(port) || (options.usb && !ClaimPort(usb_port))) return 1;

  // Signals are taken by sigtimedwait below, never by a handler in a thread.
  sigset_t stop_signals;
  // The signals are blocked before the engine thread exists; that thread inherits the mask.
  // SIGINT, SIGTERM and SIGHUP therefore stay pending for sigtimedwait here instead of killing the
  // process, so the engine stop and the unmapping below still run.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // --quiet passes an empty sink, which SimEngine::Log skips. Otherwise each line is flushed at
  // once so a reader on a pipe sees it straight away.
  auto log = quiet ? sim::SimEngine::LogSink{} : [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  auto engine = sim::SimEngine::Create(options, log);
  if (!engine) {
    std::fprintf(stderr, "klm71-printer-sim: %s\n", engine.error().message.c_str());
    return 1;
  }
  std::vector<Mapping> mappings;
  // Ports are mapped only once the engine has its terminals. If the USB mapping fails, the serial
  // mapping is undone before exiting.
  auto serial = Map(port, (*engine)->serial_path());
  if (!serial) return 1;
  mappings.push_back(*serial);
  if (options.usb) {
    auto usb = Map(usb_port, (*engine)->usb_path());
    if (!usb) {
      Unmap(*serial);
      return 1;
    }
    mappings.push_back(*usb);
  }
  std::printf("LM-7100 at %u baud, series \"%c\", model \"%c\"; formats kept in %s\nready (Ctrl-C ends)\n",
              options.printer.baud_rate, options.printer.series_code, options.printer.model_code, formats.c_str());
  std::fflush(stdout);
  (*engine)->Start();

  // Without --control, the loop waits up to 200 ms per round for a stop signal. With --control,
  // signals are checked without waiting (`now`) and the 200 ms wait moves to poll on standard
  // input. Either way, a hang-up is noticed within about 200 ms.
  const timespec tick{0, 200'000'000};
  const timespec now{0, 0};
  // Input can stop mid-line, so bytes wait in `pending` until a newline arrives. Every complete
  // line is answered in order, several per read if they arrived together. An unfinished last line
  // is dropped at end of input.
  std::string pending;
  while (!(*engine)->hung_up()) {
    if (!control) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
      continue;
    }
    if (sigtimedwait(&stop_signals, nullptr, &now) > 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 200) <= 0) continue;
    char buf[512];
    const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
    if (got <= 0) break;  // whoever controlled the simulator is gone
    pending.append(buf, static_cast<std::size_t>(got));
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      const std::string answer = sim::HandleControlLine(**engine, std::string_view(pending).substr(0, nl));
      pending.erase(0, nl + 1);
      std::fputs(answer.c_str(), stdout);
      std::fflush(stdout);
    }
  }
  (*engine)->Stop();
  // Reached on a stop signal, at end of control input, or after a hang-up. The mappings are
  // restored only after the engine thread has stopped.
  for (const auto& m : mappings) Unmap(m);
  std::printf("stopped\n");
  return 0;
}
