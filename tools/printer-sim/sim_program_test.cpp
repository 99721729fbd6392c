// Runs the simulator program as a person or another folder's test would:
// through its command line, its control lines and the port map, speaking the
// printer's bytes on the mapped device nodes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports.h"
#include "platform/testing/temp_root.h"
#include "tools/printer-sim/printer_model.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kSwitchMode{0x1B, 0x69, 0x61, 0x01};
const Bytes kStatus{0x1B, 0x69, 0x53};
Bytes Query(std::uint8_t setting) { return {0x1B, 0x69, 0x55, setting, 0x01}; }

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args) {
    const char* bin = std::getenv("KLM71_BUILD_BIN");
    std::string program = std::string(bin ? bin : ".") + "/klm71-printer-sim";
    int out[2], in[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(in), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);  // what it says went wrong, in order with the rest
      dup2(in[0], 0);
      close(out[0]);
      close(in[1]);
      std::vector<char*> argv{program.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    out_ = fdopen(out[0], "r");
    in_ = in[1];
  }
  ~SimProcess() { Stop(); }

  // The next line the program prints, or "" at its end.
  std::string Line() {
    char buf[512];
    if (!fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string WaitFor(const std::string& prefix) {
    for (std::string l = Line(); !l.empty(); l = Line())
      if (l.starts_with(prefix)) return l;
    return {};
  }
  // Sends one control line; the answer's lines up to its "ok" or "error: ...".
  std::vector<std::string> Control(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    std::vector<std::string> answer;
    for (std::string l = Line(); !l.empty(); l = Line()) {
      answer.push_back(l);
      if (l == "ok" || l.starts_with("error: ")) break;
    }
    return answer;
  }
  // Closes the control input: a controlled simulator ends there.
  int EndInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
    return Wait();
  }
  int Stop() {
    if (pid_ > 0) kill(pid_, SIGINT);
    return Wait();
  }
  // Waits for a program that ends by itself.
  int Exit() { return Wait(); }
  // Ends it as a crash would: nothing is put back.
  int Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    return Wait();
  }

 private:
  int Wait() {
    if (pid_ <= 0) return status_;
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    fclose(out_);
    if (in_ >= 0) close(in_);
    in_ = -1;
    return status_;
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int in_ = -1;
  int status_ = 0;
};

// Writes `command` to a device node as raw bytes at 9600 baud and reads up to
// `reply_size` bytes for at most 1.5 s.
Bytes Exchange(const std::string& device, const std::vector<Bytes>& commands, std::size_t reply_size) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return {};
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  for (const Bytes& c : commands) (void)!write(fd, c.data(), c.size());
  Bytes reply;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (reply.size() < reply_size && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    std::uint8_t buf[64];
    const ssize_t got = read(fd, buf, std::min(sizeof buf, reply_size - reply.size()));
    if (got > 0) reply.insert(reply.end(), buf, buf + got);
  }
  close(fd);
  return reply;
}

TEST(PrinterSimProgram, MapsItsPortsAnswersAndUnmapsOnInterrupt) {
  klm::testing::TempRoot root;
  ASSERT_TRUE(klm::platform::MapPort("COM1:", "/dev/ttyS0"));  // restored afterwards
  SimProcess sim({"--port", "COM1:", "--usb", "USB001", "--command-system", "3"});
  std::string mapped = sim.WaitFor("COM1: -> ");
  ASSERT_FALSE(mapped.empty());
  ASSERT_FALSE(sim.WaitFor("ready").empty());
  const std::string serial = klm::platform::PortDevice("COM1:").value_or("");
  EXPECT_EQ(serial, mapped.substr(std::string("COM1: -> ").size()));

  Bytes value = Exchange(serial, {kSwitchMode, Query(0x61)}, 32);
  ASSERT_EQ(value.size(), 32u);
  EXPECT_EQ(value[30], 3);
  Bytes status = Exchange(klm::platform::PortDevice("USB001").value_or(""), {kStatus}, 32);
  ASSERT_EQ(status.size(), 32u);
  EXPECT_EQ(status[3], '5');
  EXPECT_EQ(status[4], '1');
  EXPECT_FALSE(sim.WaitFor("serial: query setting").empty());

  int exit_status = sim.Stop();
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);
  EXPECT_EQ(klm::platform::PortDevice("COM1:").value_or(""), "/dev/ttyS0");
  EXPECT_FALSE(klm::platform::PortDevice("USB001"));
}

TEST(PrinterSimProgram, ControlLinesSetFaultsAndReportWhatArrived) {
  klm::testing::TempRoot root;
  SimProcess sim({"--port", "COM1:", "--quiet", "--control", "--power-on", "0"});
  ASSERT_FALSE(sim.WaitFor("ready").empty());
  const std::string serial = klm::platform::PortDevice("COM1:").value_or("");

  EXPECT_EQ(sim.Control("misbehave silent"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(Exchange(serial, {kStatus}, 32).empty());
  EXPECT_EQ(sim.Control("misbehave stray=2 model-codes=52"), std::vector<std::string>{"ok"});
  Bytes noisy = Exchange(serial, {kStatus}, 34);
  ASSERT_EQ(noisy.size(), 34u);
  EXPECT_EQ(noisy[2], 0x80);
  EXPECT_EQ(noisy[2 + 4], '2');
  EXPECT_EQ(sim.Control("misbehave"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Exchange(serial, {kSwitchMode, Query(0x70)}, 32).at(30), 0);

  EXPECT_EQ(sim.Control("commands"),
            (std::vector<std::string>{"command serial 9600 status-request 1B 69 53",
                                      "command serial 9600 status-request 1B 69 53",
                                      "command serial 9600 switch-command-mode 1B 69 61 01",
                                      "command serial 9600 query-setting 1B 69 55 70 01", "ok"}));
  EXPECT_EQ(sim.Control("settings"),
            (std::vector<std::string>{"settings baud=9600 command-system=0 power-on=0", "ok"}));
  EXPECT_EQ(sim.Control("clear"), std::vector<std::string>{"ok"});
  EXPECT_EQ(sim.Control("commands"), std::vector<std::string>{"ok"});
  for (const char* bad : {"misbehave loud", "misbehave delay=soon", "commands all", "reboot"}) {
    auto answer = sim.Control(bad);
    ASSERT_EQ(answer.size(), 1u) << bad;
    EXPECT_TRUE(answer[0].starts_with("error: ")) << bad << ": " << answer[0];
  }

  // The end of the control input ends the simulator, which gives the port back.
  const int exit_status = sim.EndInput();
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0);
  EXPECT_FALSE(klm::platform::PortDevice("COM1:"));
}

TEST(PrinterSimProgram, KeepsRegisteredFormatsAndListsThem) {
  klm::testing::TempRoot root;
  std::string formats = (root.path() / "formats.bin").string();
  {
    SimProcess sim({"--port", "COM1:", "--usb", "USB001", "--formats", formats});
    ASSERT_FALSE(sim.WaitFor("ready").empty());
    std::vector<klm::printer_sim::FormatEntry> entries(3);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].fill(static_cast<std::uint8_t>(0xA0 + i));
    const Bytes file = klm::printer_sim::BuildRegistration(entries);
    Exchange(klm::platform::PortDevice("USB001").value_or(""), {file}, 0);
    EXPECT_FALSE(sim.WaitFor("registered 3 paper formats").empty());
  }
  SimProcess list({"--list-formats", "--formats", formats});
  EXPECT_TRUE(list.Line().starts_with("3 paper format(s) registered"));
  EXPECT_TRUE(list.Line().starts_with("  0: A0 A0"));
}

// Two simulators on one port name would leave the mapping at the dead line
// of whichever stopped first: the second is refused, and the mapping ends
// as it was before the first.
TEST(PrinterSimProgram, OnePortNameIsPlayedByOneSimulator) {
  klm::testing::TempRoot root;
  ASSERT_TRUE(klm::platform::MapPort("COM1:", "/dev/ttyS0"));
  {
    SimProcess first({"--port", "COM1:"});
    ASSERT_FALSE(first.WaitFor("ready").empty());
    const std::string line = klm::platform::PortDevice("COM1:").value_or("");
    SimProcess second({"--port", "COM1:"});
    EXPECT_FALSE(second.WaitFor("klm71-printer-sim: COM1: is already played by another simulator").empty());
    const int refused = second.Exit();
    EXPECT_TRUE(WIFEXITED(refused) && WEXITSTATUS(refused) == 1);
    EXPECT_EQ(klm::platform::PortDevice("COM1:").value_or(""), line);
    EXPECT_EQ(Exchange(line, {kStatus}, 32).size(), 32u);  // the first still answers
  }
  EXPECT_EQ(klm::platform::PortDevice("COM1:").value_or(""), "/dev/ttyS0");

  // A simulator that was killed holds nothing: the next one starts, and its
  // stop drops the mapping to the killed one's line instead of putting it back.
  SimProcess killed({"--port", "COM1:"});
  ASSERT_FALSE(killed.WaitFor("ready").empty());
  killed.Kill();
  SimProcess next({"--port", "COM1:"});
  ASSERT_FALSE(next.WaitFor("ready").empty());
  next.Stop();
  EXPECT_FALSE(klm::platform::PortDevice("COM1:"));
}

// A formats file that cannot be written is said, never passed over with
// "registered N paper formats": at start, and when a save fails later.
TEST(PrinterSimProgram, FormatsThatCannotBeSavedAreReported) {
  klm::testing::TempRoot root;
  std::ofstream(root.path() / "plain-file") << "x";
  {
    SimProcess sim({"--port", "COM1:", "--formats", (root.path() / "plain-file" / "f.bin").string()});
    EXPECT_FALSE(sim.WaitFor("klm71-printer-sim: the formats file").empty());
    const int status = sim.Exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_FALSE(klm::platform::PortDevice("COM1:"));
  }
  const auto folder = root.path() / "kept";
  SimProcess sim({"--port", "COM1:", "--usb", "USB001", "--quiet", "--formats", (folder / "f.bin").string()});
  ASSERT_FALSE(sim.WaitFor("ready").empty());
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "now a file";  // the folder is gone and cannot be made again
  std::vector<klm::printer_sim::FormatEntry> entries(2);
  Exchange(klm::platform::PortDevice("USB001").value_or(""), {klm::printer_sim::BuildRegistration(entries)}, 0);
  const std::string said = sim.WaitFor("klm71-printer-sim: registered 2 paper formats");
  EXPECT_NE(said.find("but they were not saved"), std::string::npos) << said;
}

}  // namespace
