// "klm71 printer status|get|set" against the simulator program on a
// pseudo-terminal, in a machine root the real install step filled.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"
#include "utility/testing/sim_process.h"

namespace {

using klm::testing::Klm71;
using klm::testing::Outcome;
namespace sim = klm::utility::testing;

class Klm71PrinterIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KLM71_ADMIN", "1", 1);
    ASSERT_EQ(Klm71("install").status, 0);
    ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:").status, 0);
  }
  void TearDown() override { ::unsetenv("KLM71_ADMIN"); }
  void StartSim(sim::SimOptions options = {}) {
    sim_ = sim::SimProcess::Start(options, "COM1:", "");
    ASSERT_TRUE(sim_);
  }
  klm::testing::TempRoot root_;
  std::unique_ptr<sim::SimProcess> sim_;
};

TEST_F(Klm71PrinterIo, StatusGetAndSetReachThePrinter) {
  StartSim({{9600, 1, 0}, {}});
  Outcome status = Klm71("printer status LM-7100 --json", false);
  ASSERT_EQ(status.status, 0) << status.out;
  auto j = nlohmann::json::parse(status.out);
  EXPECT_EQ(j["model_codes"]["value"], 0x3135);
  EXPECT_EQ(j["model_codes"]["series"], "5");
  EXPECT_EQ(j["expected_model_codes"]["value"], 0x3135);
  EXPECT_EQ(j["model_matches"], true);
  EXPECT_EQ(j["command_system"], 1);
  EXPECT_EQ(j["power_on"], 0);
  EXPECT_EQ(j["port_kind"], "COM");

  Outcome set = Klm71("printer set LM-7100 command-system 3 --json", false);
  ASSERT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(nlohmann::json::parse(set.out)["command_system"], 3);
  EXPECT_EQ(sim_->Settings().command_system, 3);
  Outcome get = Klm71("printer get LM-7100 command-system");
  EXPECT_EQ(get.out, "3\n");
  // The rate search names the rate it tries, and the printer takes the new one.
  Outcome baud = Klm71("printer set LM-7100 baud-rate 19200");
  ASSERT_EQ(baud.status, 0) << baud.out;
  EXPECT_NE(baud.out.find("klm71: trying 9600 baud (1 of 5)\n"), std::string::npos) << baud.out;
  EXPECT_EQ(sim_->Settings().baud_rate, 19200u);
  // The printer's port is its own again after each exchange.
  EXPECT_EQ(nlohmann::json::parse(Klm71("printer show LM-7100 --json", false).out)["port"], "COM1:");
}

TEST_F(Klm71PrinterIo, FailuresNameTheCodeAndChangeNothing) {
  sim::SimOptions silent;
  silent.misbehaviour.silent = true;
  StartSim(silent);
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"printer status LM-7100", "did not answer the status request on COM1: at 9600 baud (error 1460"},
      {"printer set LM-7100 power-on 0", "[failure 2011]"},
      {"printer set LM-7100 command-system 2", "the command system is 0, 1 or 3"},
      {"printer get Nobody power-on", "Nobody"},
  };
  for (const Case& c : cases) {
    Outcome r = Klm71(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  ::setenv("KLM71_ADMIN", "0", 1);
  Outcome refused = Klm71("printer set LM-7100 power-on 0");
  EXPECT_NE(refused.out.find("needs an administrator (root or group lpadmin"), std::string::npos) << refused.out;
  EXPECT_EQ(sim_->Settings().power_on, 1);
}

// A program of the machine started in the background (output dropped), so a
// test can signal it mid-exchange.
pid_t StartInBackground(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // As a shell starts it: this test process may ignore a broken pipe.
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

std::string PortOf(const char* printer) {
  Outcome shown = Klm71(std::string("printer show ") + printer + " --json", false);
  if (shown.status != 0) return "?";
  return nlohmann::json::parse(shown.out)["port"];
}

// Polls until the printer is on "FILE:" (the exchange has begun).
bool WaitForFilePort(const char* printer) {
  for (int i = 0; i < 600; ++i) {
    if (PortOf(printer) == "FILE:") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A stopped utility or printer command never leaves the printer on "FILE:":
// SIGTERM, SIGHUP and Ctrl-C put the port back before the process ends, and
// the next klm71 run puts back what a process killed outright left.
TEST_F(Klm71PrinterIo, AStoppedExchangeGivesThePrinterItsPortBack) {
  sim::SimOptions silent;
  silent.misbehaviour.silent = true;  // every exchange waits out its time limit
  StartSim(silent);
  const std::string folder = (klm::platform::DriverDataDirectory()).string();
  const std::string script = root_.path() / "wait.txt";
  std::ofstream(script) << "select 1015 2\nclick 1016\nwait 60000\nclick 1\n";
  const std::vector<std::string> utility{folder + "/KLM71ut", "LM-7100", "--script", script};
  // A change of rate searches every listed rate at length: the port stays
  // switched long enough for a loaded machine to see it and signal.
  const std::vector<std::string> printer_set{std::string(std::getenv("KLM71_BUILD_BIN")) + "/klm71", "printer", "set",
                                             "LM-7100", "baud-rate", "19200"};
  struct Case {
    const char* what;
    const std::vector<std::string>* program;
    int signal;
  } cases[] = {
      {"KLM71ut, SIGTERM", &utility, SIGTERM},
      {"KLM71ut, SIGHUP", &utility, SIGHUP},
      {"KLM71ut, Ctrl-C", &utility, SIGINT},
      {"klm71 printer set, SIGTERM", &printer_set, SIGTERM},
      {"klm71 printer set, its output closed (SIGPIPE)", &printer_set, SIGPIPE},
      {"KLM71ut, SIGKILL", &utility, SIGKILL},
      {"klm71 printer set, SIGKILL", &printer_set, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = StartInBackground(*c.program);
    ASSERT_GT(pid, 0);
    const bool switched = WaitForFilePort("LM-7100");
    ASSERT_EQ(::kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(switched) << "the exchange never began";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    if (c.signal != SIGKILL) {
      // Seen by a plain user, whose read repairs nothing: the process itself put it back.
      ::setenv("KLM71_ADMIN", "0", 1);
      EXPECT_EQ(PortOf("LM-7100"), "COM1:");
      ::setenv("KLM71_ADMIN", "1", 1);
      continue;
    }
    // Killed outright: the port stays switched until the next run, which
    // says what it put back. A read by a plain user changes nothing.
    ::setenv("KLM71_ADMIN", "0", 1);
    EXPECT_EQ(PortOf("LM-7100"), "FILE:");
    ::setenv("KLM71_ADMIN", "1", 1);
    Outcome next = Klm71("printer list");
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find("printer LM-7100 was left on FILE: by an interrupted exchange; its port COM1: is put back"),
              std::string::npos)
        << next.out;
    EXPECT_EQ(PortOf("LM-7100"), "COM1:");
    EXPECT_EQ(Klm71("printer list").out.find("FILE:"), std::string::npos);  // said once
  }
}

}  // namespace
