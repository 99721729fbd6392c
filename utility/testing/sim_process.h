// The LM-7100 simulator as the utility's tests meet it: the program
// klm71-printer-sim started with --control, its faults set and what it
// received read through its control lines (tools/printer-sim/control.h
// documents them). The utility links nothing of the simulator; this text
// interface is all the two share.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace klm::utility::testing {

// The commands the simulator tells apart, by their control-line names.
enum class SimCommand : std::uint8_t {
  SwitchCommandMode,
  StatusRequest,
  QuerySetting,
  SetSetting,
  SetBaudRate,
  RegisterFormats,
};

// Ways to misbehave; may change while the simulator runs.
struct Misbehaviour {
  bool silent = false;                       // read everything, answer nothing
  std::optional<std::uint16_t> model_codes;  // answer these (series low byte, model high byte)
  std::size_t stray_bytes = 0;               // bytes of noise before every reply
  std::uint32_t reply_delay_ms = 0;          // answer this late
  std::size_t chunk_size = 0;                // send replies in pieces of this many bytes...
  std::uint32_t chunk_gap_ms = 30;           // ...with this gap between them
  int hang_up_after = -1;                    // close the lines after this many commands (-1: never)
  bool wire_time = false;                    // serial replies take their time on the wire
};

struct SimPrinter {
  std::uint32_t baud_rate = 9600;
  std::uint8_t command_system = 0;  // 0, 1 or 3
  std::uint8_t power_on = 1;        // 0 or 1
};

struct SimOptions {
  SimPrinter printer;
  Misbehaviour misbehaviour;
};

// One command as it arrived, with the rate the utility's side of the serial
// line was set to (0 for USB); `kind` is empty for bytes the printer did not take.
struct WireCommand {
  bool usb = false;
  std::optional<SimCommand> kind;
  std::vector<std::uint8_t> bytes;
  std::uint32_t line_rate = 0;
};

class SimProcess {
 public:
  // Starts the simulator on `serial_port` (and `usb_port` when not empty) in
  // the current machine root; empty when it did not come up.
  static std::unique_ptr<SimProcess> Start(const SimOptions& options, const std::string& serial_port,
                                           const std::string& usb_port) {
    const char* bin = std::getenv("KLM71_BUILD_BIN");
    std::string program = std::string(bin ? bin : ".") + "/klm71-printer-sim";
    std::vector<std::string> args{program,
                                  "--quiet",
                                  "--control",
                                  "--port",
                                  serial_port,
                                  "--baud",
                                  std::to_string(options.printer.baud_rate),
                                  "--command-system",
                                  std::to_string(options.printer.command_system),
                                  "--power-on",
                                  std::to_string(options.printer.power_on)};
    if (!usb_port.empty()) args.insert(args.end(), {"--usb", usb_port});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A simulator that died must fail the test, not end it with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int out[2], in[2];
    if (pipe(out) != 0) return nullptr;
    if (pipe(in) != 0) return nullptr;
    auto sim = std::unique_ptr<SimProcess>(new SimProcess);
    sim->pid_ = fork();
    if (sim->pid_ == 0) {
      dup2(out[1], 1);
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    sim->out_ = fdopen(out[0], "r");
    sim->in_ = in[1];
    // "COM1: -> /dev/pts/3", then "USB001 -> /dev/pts/4", then "ready ...".
    for (std::string line = sim->Line(); !line.starts_with("ready"); line = sim->Line()) {
      if (line.empty()) return nullptr;
      if (line.starts_with(serial_port + " -> ")) sim->serial_path_ = line.substr(serial_port.size() + 4);
      if (!usb_port.empty() && line.starts_with(usb_port + " -> ")) sim->usb_path_ = line.substr(usb_port.size() + 4);
    }
    if (!sim->SetMisbehaviour(options.misbehaviour)) return nullptr;
    return sim;
  }

  // Ends the simulator (the end of its control input), which puts back the
  // port mappings it replaced.
  ~SimProcess() {
    if (in_ >= 0) close(in_);
    if (!Exited(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Device nodes the ports were mapped to.
  const std::string& serial_path() const { return serial_path_; }
  const std::string& usb_path() const { return usb_path_; }

  bool SetMisbehaviour(const Misbehaviour& m) {
    std::string line = "misbehave";
    if (m.silent) line += " silent";
    if (m.wire_time) line += " wire-time";
    if (m.model_codes) {
      line += " model-codes=";
      line += static_cast<char>(*m.model_codes & 0xFF);
      line += static_cast<char>(*m.model_codes >> 8);
    }
    line += " stray=" + std::to_string(m.stray_bytes) + " delay=" + std::to_string(m.reply_delay_ms) +
            " chunk=" + std::to_string(m.chunk_size) + " chunk-gap=" + std::to_string(m.chunk_gap_ms) +
            " hang-up-after=" + std::to_string(m.hang_up_after);
    return Control(line).has_value();
  }

  std::vector<WireCommand> Commands() {
    static const std::map<std::string, SimCommand> kinds = {
        {"switch-command-mode", SimCommand::SwitchCommandMode}, {"status-request", SimCommand::StatusRequest},
        {"query-setting", SimCommand::QuerySetting},             {"set-setting", SimCommand::SetSetting},
        {"set-baud-rate", SimCommand::SetBaudRate},             {"register-paper-formats", SimCommand::RegisterFormats},
    };
    std::vector<WireCommand> out;
    // "command serial|usb RATE KIND HEX..."
    for (const std::string& line : Control("commands").value_or(std::vector<std::string>{})) {
      char transport[8] = {}, kind[32] = {};
      unsigned rate = 0;
      int used = 0;
      if (std::sscanf(line.c_str(), "command %7s %u %31s%n", transport, &rate, kind, &used) != 3) continue;
      WireCommand c;
      c.usb = std::string(transport) == "usb";
      c.line_rate = rate;
      if (auto it = kinds.find(kind); it != kinds.end()) c.kind = it->second;
      for (std::size_t at = static_cast<std::size_t>(used); at + 2 < line.size() + 1; at += 3)
        c.bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(at + 1, 2), nullptr, 16)));
      out.push_back(std::move(c));
    }
    return out;
  }

  void ClearCommands() { (void)Control("clear"); }

  SimPrinter Settings() {
    SimPrinter s{};
    for (const std::string& line : Control("settings").value_or(std::vector<std::string>{})) {
      unsigned baud = 0, command_system = 0, power_on = 0;
      if (std::sscanf(line.c_str(), "settings baud=%u command-system=%u power-on=%u", &baud, &command_system,
                      &power_on) == 3)
        s = {baud, static_cast<std::uint8_t>(command_system), static_cast<std::uint8_t>(power_on)};
    }
    return s;
  }

  // True once the simulator hung up as told (it then ends by itself).
  bool hung_up() { return Exited(std::chrono::seconds(3)); }

 private:
  SimProcess() = default;

  std::string Line() {
    char buf[512];
    if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

  // The data lines of the answer, or nothing on an error or a simulator gone.
  std::optional<std::vector<std::string>> Control(const std::string& request) {
    if (in_ < 0 || pid_ <= 0) return std::nullopt;
    const std::string text = request + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line = Line(); !line.empty(); line = Line()) {
      if (line == "ok") return lines;
      if (line.starts_with("error: ")) return std::nullopt;
      lines.push_back(line);
    }
    return std::nullopt;
  }

  bool Exited(std::chrono::milliseconds within) {
    if (pid_ <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int in_ = -1;
  std::string serial_path_, usb_path_;
};

}  // namespace klm::utility::testing
