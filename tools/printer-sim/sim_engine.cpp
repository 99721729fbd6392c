/*
 * Runs the simulated printer on one or two pseudo-terminals. Create opens the serial terminal, an
 * optional USB one, and a wake-up pipe. Start runs Run on its own thread, which polls the master
 * ends and hands bytes to OnBytes. OnBytes parses them into commands for the model, records them,
 * and queues replies with due times that Run later writes. State shared with the controlling
 * thread is guarded by m_. Stop wakes the thread through the pipe and joins it. Changed paper
 * formats are saved when a formats file is set.
 */
#include "tools/printer-sim/sim_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace klm::printer_sim {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Pairs termios speed codes with baud rates; CodeOf and RateOf look it up in either direction.
struct RateCode {
  speed_t code;
  std::uint32_t rate;
};
constexpr RateCode kRates[] = {{B300, 300},     {B600, 600},     {B1200, 1200},   {B2400, 2400},
                               {B4800, 4800},   {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                               {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};

// A rate that is not in the table falls back to B9600.
speed_t CodeOf(std::uint32_t rate) {
  for (const auto& r : kRates)
    if (r.rate == rate) return r.code;
  return B9600;
}
// Returns 0 for a code that is not in the table. A serial line at rate 0 never matches the
// printer's rate, so its bytes are treated as foreign.
std::uint32_t RateOf(speed_t code) {
  for (const auto& r : kRates)
    if (r.code == code) return r.rate;
  return 0;
}

// Returns the master and slave descriptors, and writes the slave's path into `slave_path`. On any
// failure, whatever was opened is closed before the error is returned.
Result<std::pair<int, int>> OpenPty(std::uint32_t rate, std::string& slave_path) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    int e = errno;
    if (master >= 0) close(master);
    return MakeError(ERROR_GEN_FAILURE, std::string("cannot open a pseudo-terminal: ") + std::strerror(e));
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return MakeError(ERROR_GEN_FAILURE, "cannot name the pseudo-terminal");
  }
  slave_path = name;
  int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    int e = errno;
    close(master);
    return MakeError(ERROR_GEN_FAILURE, slave_path + ": " + std::strerror(e));
  }
  // Until the utility sets the line, it carries bytes untouched at the printer's rate.
  termios t{};
  tcgetattr(slave, &t);
  // cfmakeraw turns off echo, line editing and byte translation, so the utility's bytes reach the
  // parser unchanged.
  cfmakeraw(&t);
  cfsetispeed(&t, CodeOf(rate));
  cfsetospeed(&t, CodeOf(rate));
  tcsetattr(slave, TCSANOW, &t);
  // Only the master is non-blocking. Run's reads and its reply writes on it return at once instead
  // of stalling the engine thread; short writes are not retried.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::pair{master, slave};
}

// Log form of a command: at most 16 bytes as uppercase hex pairs, then " ..." when longer. For
// example, {0x1B, 0x40} gives "1B 40".
std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
    if (i) s += ' ';
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  if (bytes.size() > 16) s += " ...";
  return s;
}

// Replaces `file` through a temporary name, so a failed save leaves the old one.
Status SaveFormats(const std::filesystem::path& file, const std::vector<FormatEntry>& formats) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  auto tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return MakeError(ERROR_ACCESS_DENIED, "cannot write " + tmp.string() + ": " + std::strerror(errno));
    // Written in the layout that LoadFormats reads back through ParseRegistration.
    auto bytes = BuildRegistration(formats);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // close flushes the stream. Testing the stream afterwards catches a failed write or flush, and
    // the partial temporary file is then removed.
    out.close();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      return MakeError(ERROR_DISK_FULL, "cannot write " + tmp.string());
    }
  }
  // Renaming over `file` replaces it in one step, so anyone reading it sees either the old content
  // or the new.
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return MakeError(ERROR_ACCESS_DENIED, "cannot replace " + file.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

Status CheckFormatsWritable(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  auto probe = file;
  probe += ".tmp";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out)
      return MakeError(ERROR_ACCESS_DENIED, "the formats file " + file.string() + " cannot be written (" +
                                                std::strerror(errno) + ")");
  }
  std::filesystem::remove(probe, ec);
  return {};
}

// Any failure (missing file, unreadable file, or bytes that ParseRegistration rejects) gives an
// empty list, so the simulator starts with no formats instead of failing.
std::vector<FormatEntry> LoadFormats(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseRegistration(bytes).value_or(std::vector<FormatEntry>{});
}

// An early error return destroys the partly built engine, and its destructor closes the
// descriptors already opened. The model is built from the printer settings first; stored formats,
// if any, then replace its own.
Result<std::unique_ptr<SimEngine>> SimEngine::Create(EngineOptions options, LogSink log) {
  std::unique_ptr<SimEngine> e(new SimEngine());
  e->options_ = std::move(options);
  e->log_ = std::move(log);
  e->model_ = PrinterModel(e->options_.printer);
  if (!e->options_.formats_file.empty()) e->model_.set_formats(LoadFormats(e->options_.formats_file));
  auto serial = OpenPty(e->options_.printer.baud_rate, e->serial_path_);
  if (!serial) return serial.error();
  std::tie(e->serial_.master, e->serial_.slave) = *serial;
  if (e->options_.usb) {
    // The USB terminal gets a fixed 9600, because OnBytes never checks the rate of USB bytes.
    auto usb = OpenPty(9600, e->usb_path_);
    if (!usb) return usb.error();
    std::tie(e->usb_.master, e->usb_.slave) = *usb;
  }
  // The pipe exists only to wake poll in Run: Stop writes one byte and Run drains it.
  if (pipe2(e->wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    return MakeError(ERROR_GEN_FAILURE, "cannot create the simulator's wake-up pipe");
  return e;
}

// Stop joins the thread before the descriptors are closed, so Run never uses a closed descriptor.
// Lines that HangUp already closed are at -1 and are skipped.
SimEngine::~SimEngine() {
  Stop();
  for (Line* l : {&serial_, &usb_}) {
    if (l->master >= 0) close(l->master);
    if (l->slave >= 0) close(l->slave);
  }
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

// A second call does nothing while the thread object is joinable, which includes after Run has
// returned but before the join.
void SimEngine::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

// stopping_ is set under the lock before the wake byte is written, so Run sees it when it retakes
// the lock after poll returns. Without a running thread, there is nothing to join.
void SimEngine::Stop() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
}

bool SimEngine::hung_up() const {
  std::lock_guard lock(m_);
  return hung_up_;
}

void SimEngine::SetMisbehaviour(const Misbehaviour& m) {
  std::lock_guard lock(m_);
  options_.misbehaviour = m;
}

std::vector<WireCommand> SimEngine::Commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

void SimEngine::ClearCommands() {
  std::lock_guard lock(m_);
  commands_.clear();
}

PrinterSettings SimEngine::Settings() const {
  std::lock_guard lock(m_);
  return model_.settings();
}

std::vector<FormatEntry> SimEngine::Formats() const {
  std::lock_guard lock(m_);
  return model_.formats();
}

void SimEngine::Log(const std::string& line) {
  if (log_) log_(line);
}

// Each round moves due replies out of pending_ under the lock and sets the poll timeout to the
// earliest remaining due time (-1 means wait without a limit). The writes happen outside the lock.
// After any write the round restarts, because more replies may have come due. OnBytes runs on this
// thread, so replies it queues are seen in the next round without a wake-up.
void SimEngine::Run() {
  std::vector<std::uint8_t> buf(4096);
  for (;;) {
    int timeout = -1;
    std::vector<PendingWrite> due;
    {
      std::lock_guard lock(m_);
      if (stopping_ || hung_up_) return;
      auto now = SteadyClock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
          due.push_back(std::move(*it));
          it = pending_.erase(it);
        } else {
          // Rounding up means poll never wakes before the due time: 2.3 ms left becomes a timeout
          // of 3.
          auto ms = std::chrono::ceil<std::chrono::milliseconds>(it->due - now).count();
          timeout = timeout < 0 ? static_cast<int>(ms) : std::min(timeout, static_cast<int>(ms));
          ++it;
        }
      }
    }
    for (auto& w : due) {
      int fd = w.transport == Transport::Serial ? serial_.master : usb_.master;
      (void)!write(fd, w.bytes.data(), w.bytes.size());
    }
    if (!due.empty()) continue;

    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {serial_.master, POLLIN, 0}, {usb_.master, POLLIN, 0}};
    nfds_t n = usb_.master >= 0 ? 3 : 2;
    int r = poll(fds, n, timeout);
    // EINTR just starts another round; any other poll error ends the thread.
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    // A wake byte sends the loop back to the top to check stopping_. Input that poll reported in
    // the same round is still there and is read in the next round.
    if (fds[0].revents) {
      char drain[16];
      while (read(wake_[0], drain, sizeof drain) > 0) {}
      continue;
    }
    // Index 1 is the serial master and index 2 the USB master. Without USB, n is 2 and index 2 is
    // never polled.
    for (nfds_t i = 1; i < n; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      ssize_t got = read(fds[i].fd, buf.data(), buf.size());
      if (got > 0)
        OnBytes(i == 1 ? Transport::Serial : Transport::Usb, std::span(buf).first(static_cast<std::size_t>(got)));
    }
  }
}

// The serial rate is read from the master's terminal settings, which a pseudo-terminal shares with
// the end the utility opened. USB bytes keep line_rate at 0.
void SimEngine::OnBytes(Transport transport, std::span<const std::uint8_t> bytes) {
  Line& line = transport == Transport::Serial ? serial_ : usb_;
  std::uint32_t line_rate = 0;
  if (transport == Transport::Serial) {
    termios t{};
    if (tcgetattr(line.master, &t) == 0) line_rate = RateOf(cfgetospeed(&t));
  }
  // Log lines and problems are collected under the lock and passed to the sinks only after it is
  // released.
  std::vector<std::string> log_lines, problems;
  bool hang_up = false;
  {
    std::lock_guard lock(m_);
    const std::uint32_t printer_rate = model_.settings().baud_rate;
    // USB bytes are always understood; serial bytes only when the line's rate equals the printer's
    // current rate. For example, if the utility sends at 9600 while the printer is at 19200, the
    // bytes are logged as ignored, the parser is reset so any half-received command is dropped,
    // and the bytes are recorded as one "untaken" entry.
    const bool understood = transport == Transport::Usb || line_rate == printer_rate;
    if (!understood) {
      // Bytes at a foreign rate reach the printer as noise.
      line.parser.Reset();
      log_lines.push_back("ignored " + std::to_string(bytes.size()) + " bytes sent at " + std::to_string(line_rate) +
                          " baud (printer at " + std::to_string(printer_rate) + ")");
    }
    for (Command& c : understood ? line.parser.Feed(bytes) : std::vector<Command>{}) {
      const Misbehaviour& mb = options_.misbehaviour;
      std::uint32_t rate_before = model_.settings().baud_rate;
      // Handle can change the printer's baud rate. Bytes sent afterwards at the old rate become
      // foreign, and the change is logged below.
      std::vector<std::uint8_t> reply = model_.Handle(c);
      // A failed save is reported but does not undo anything: the model keeps the new formats.
      if (model_.formats_changed()) {
        const std::string registered = "registered " + std::to_string(model_.formats().size()) + " paper formats";
        Status saved = options_.formats_file.empty() ? Status{} : SaveFormats(options_.formats_file, model_.formats());
        if (saved) {
          log_lines.push_back(registered);
        } else {
          // Said even when quiet: the formats are kept only until the simulator stops.
          problems.push_back(registered + ", but they were not saved: " + saved.error().message);
          log_lines.push_back(problems.back());
        }
      }
      if (model_.settings().baud_rate != rate_before)
        log_lines.push_back("baud rate now " + std::to_string(model_.settings().baud_rate));
      log_lines.push_back(std::string(transport == Transport::Serial ? "serial" : "usb") + ": " +
                          std::string(CommandName(c.kind)) + " [" + Hex(c.bytes) + "]");
      commands_.push_back({transport, c.kind, std::move(c.bytes), line_rate});
      ++commands_seen_;
      if (!reply.empty() && !mb.silent) {
        // Overwrites reply bytes 3 and 4, low byte first, so "XY" puts 'X' at index 3 and 'Y' at
        // index 4. Replies shorter than 5 bytes are left unchanged.
        if (mb.model_codes && reply.size() >= 5) {
          reply[3] = static_cast<std::uint8_t>(*mb.model_codes & 0xFF);
          reply[4] = static_cast<std::uint8_t>(*mb.model_codes >> 8);
        }
        std::vector<std::uint8_t> noise;
        // Noise alternates 00 and FF starting with 00: stray=3 prefixes 00 FF 00.
        for (std::size_t i = 0; i < mb.stray_bytes; ++i) noise.push_back(i % 2 ? 0xFF : 0x00);
        reply.insert(reply.begin(), noise.begin(), noise.end());
        auto due = SteadyClock::now() + std::chrono::milliseconds(mb.reply_delay_ms);
        // Each byte is queued on its own, due at the reply delay plus ten bit times for the
        // command's bytes and the reply bytes up to and including this one. At 9600 baud one byte
        // takes 10e9/9600 ≈ 1.04 ms, so after a 3-byte command the first reply byte is due about
        // 4.17 ms after the delay. Clearing the reply means chunking adds nothing.
        if (mb.wire_time && transport == Transport::Serial && line_rate != 0) {
          const auto bit_times = [&](std::size_t bytes) {
            return std::chrono::nanoseconds(std::int64_t{10'000'000'000} * static_cast<std::int64_t>(bytes) / line_rate);
          };
          for (std::size_t i = 0; i < reply.size(); ++i)
            pending_.push_back({transport, {reply[i]}, due + bit_times(c.bytes.size() + i + 1)});
          reply.clear();
        }
        // A chunk size of 0 sends the reply as one piece. Otherwise each piece is due chunk_gap_ms
        // after the one before: a 10-byte reply with chunk=4 and gap=5 goes out as 4, 4 and 2
        // bytes at +0, +5 and +10 ms after the delay.
        std::size_t piece = mb.chunk_size ? mb.chunk_size : reply.size();
        for (std::size_t at = 0; at < reply.size(); at += piece) {
          auto end = reply.begin() + static_cast<std::ptrdiff_t>(std::min(reply.size(), at + piece));
          pending_.push_back({transport, std::vector<std::uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(at), end), due});
          due += std::chrono::milliseconds(mb.chunk_gap_ms);
        }
      }
      // The count is commands_seen_, every command since start, which ClearCommands does not
      // reset; a negative setting never triggers. The remaining commands from this read are
      // neither handled nor recorded.
      if (mb.hang_up_after >= 0 && commands_seen_ >= mb.hang_up_after) {
        hang_up = true;
        break;
      }
    }
    if (!understood) commands_.push_back({transport, std::nullopt, {bytes.begin(), bytes.end()}, line_rate});
  }
  for (const auto& l : log_lines) Log(l);
  if (options_.problem)
    for (const auto& p : problems) options_.problem(p);
  // Called after the lock is released, because HangUp takes the lock itself.
  if (hang_up) HangUp();
}

// Closes both lines so the utility sees the device go away, and drops any replies still queued.
// Run returns at the top of its next round, and main's loop ends when it sees hung_up(). Setting
// the descriptors to -1 stops the destructor from closing them again.
void SimEngine::HangUp() {
  Log("hanging up");
  std::lock_guard lock(m_);
  hung_up_ = true;
  pending_.clear();
  for (Line* l : {&serial_, &usb_}) {
    if (l->slave >= 0) close(l->slave);
    if (l->master >= 0) close(l->master);
    l->slave = l->master = -1;
  }
}

}  // namespace klm::printer_sim
