// "klm71 printer status|get|set" against the simulator program on a
// pseudo-terminal, in a machine root the real install step filled.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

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

}  // namespace
