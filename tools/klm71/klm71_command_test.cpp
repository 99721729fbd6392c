// Runs the real klm71 program against a fresh machine root.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

using klm::testing::Outcome;
using klm::testing::Klm71;

// Each test gets its own TempRoot, and KLM71_ADMIN=1 is set around it so the klm71 processes it
// starts inherit it.
class Klm71Command : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KLM71_ADMIN", "1", 1); }
  void TearDown() override { unsetenv("KLM71_ADMIN"); }
  klm::testing::TempRoot root_;
};

// The whole path a user takes: install, add a printer, then read the printer and the driver's
// registry defaults back.
TEST_F(Klm71Command, InstallAddAndShowPrinter) {
  Outcome install = Klm71("install");
  ASSERT_EQ(install.status, 0) << install.out;
  Outcome add = Klm71("printer add LM-7100 --port COM1:");
  ASSERT_EQ(add.status, 0) << add.out;
  Outcome show = Klm71("printer show LM-7100 --json");
  ASSERT_EQ(show.status, 0) << show.out;
  auto j = nlohmann::json::parse(show.out);
  EXPECT_EQ(j["name"], "LM-7100");
  EXPECT_EQ(j["port"], "COM1:");
  EXPECT_EQ(j["driver"], "Koravel LM-7100");

  // The key name holds spaces and a comma, so it is quoted to reach klm71 as one argument.
  Outcome key = Klm71("reg get \"SOFTWARE\\Koravel Industries, Ltd.\\Quillmark\\Driver\\3.0\\Koravel LM-7100\" --json");
  ASSERT_EQ(key.status, 0) << key.out;
  auto values = nlohmann::json::parse(key.out);
  // These are the values WriteDefaults sets on install: 5, 120 and 1.
  EXPECT_EQ(values["Status TimeOut"]["value"], 5);
  EXPECT_EQ(values["Print TimeOut"]["value"], 120);
  EXPECT_EQ(values["CustomLabel"]["value"], 1);
}

TEST_F(Klm71Command, BadInputFailsClearlyAndChangesNothing) {
  ASSERT_EQ(Klm71("install").status, 0);
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"printer show Nobody", "no printer named \"Nobody\""},
      {"printer-data set Nobody X --dword 1", "no printer named"},
      {"reg set SOFTWARE\\\\X v --dword twelve", "--dword needs a 32-bit number"},
      {"reg set SOFTWARE\\\\X v --binary abc", "even number of hex digits"},
      {"locale set measure 7", "measure must be 0"},
  };
  // Each case must fail with a non-zero status and say the expected text, so a failure that prints
  // nothing useful is caught too.
  for (const auto& c : cases) {
    Outcome r = Klm71(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  // Status 1 on reading the key shows the --dword twelve case failed before creating it.
  EXPECT_EQ(Klm71("reg get SOFTWARE\\\\X").status, 1);  // the failed set created nothing
  ASSERT_EQ(Klm71("printer add P --port COM2:").status, 0);
  // "p" differs from "P" only in case and is still refused as existing, so printer names compare
  // without case; the first printer keeps COM2:.
  Outcome again = Klm71("printer add p --port COM3:");
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.out.find("exists already"), std::string::npos);
  EXPECT_NE(Klm71("printer show P --json").out.find("COM2:"), std::string::npos);
}

// What an application sees through the installed driver library.
TEST_F(Klm71Command, ApplicationViewThroughTheDriverLibrary) {
  ASSERT_EQ(Klm71("install").status, 0);
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:").status, 0);

  Outcome papers = Klm71("caps LM-7100 DC_PAPERS --json");
  ASSERT_EQ(papers.status, 0) << papers.out;
  auto ids = nlohmann::json::parse(papers.out)["DC_PAPERS"];
  ASSERT_GT(ids["answer"].get<int>(), 1);
  // The count the call answers must equal the number of paper ids listed.
  ASSERT_EQ(ids["items"].size(), ids["answer"].get<std::size_t>());
  EXPECT_EQ(ids["items"].back(), 256);  // the custom size closes the list without user formats
  EXPECT_NE(Klm71("caps LM-7100 DC_NOSUCH").status, 0);

  std::string devmode = (root_.path() / "job.devmode").string();
  Outcome merged = Klm71("devmode merge LM-7100 --request-paper 366 --request-cut every,mirror --copies 3 --out " +
                         devmode + " --json");
  // The merged devmode goes to a file the query step then reads back.
  ASSERT_EQ(merged.status, 0) << merged.out;
  auto summary = nlohmann::json::parse(merged.out);
  EXPECT_EQ(summary["dmPaperSize"], 366);
  EXPECT_EQ(summary["dmCopies"], 3);
  EXPECT_EQ(summary["AppExtension"]["ExtCutFlags"], 0x5);
  EXPECT_EQ(std::filesystem::file_size(devmode), 496u);

  Outcome query = Klm71("query LM-7100 --devmode " + devmode);
  EXPECT_EQ(query.status, 0) << query.out;
  // An unknown cut name and a missing devmode file must both be refused.
  EXPECT_NE(Klm71("devmode merge LM-7100 --request-cut sideways").status, 0);
  EXPECT_NE(Klm71("query LM-7100 --devmode /nonexistent").status, 0);
}

// A printer name is UTF-8 on the command line and UTF-16 at the driver's
// entry points; every command must find the same printer by it.
TEST_F(Klm71Command, EveryCommandFindsAPrinterWithANonAsciiName) {
  ASSERT_EQ(Klm71("install").status, 0);
  // Non-ASCII letters and a space; the single quotes keep the name one argument on each command
  // line.
  const std::string name = "Étiquettes Büro";
  const std::string quoted = "'" + name + "'";
  const std::string job = "'" + (root_.path() / "job.devmode").string() + "'";
  const std::string merged = "'" + (root_.path() / "merged.devmode").string() + "'";
  const std::string script = "'" + (root_.path() / "timeout.txt").string() + "'";
  std::ofstream(root_.path() / "timeout.txt") << "type 1001 \"9\"\nclick 1\n";
  setenv("KLM71_SHEET_HEADLESS", "ok", 1);  // the properties sheet presses OK without a window
  struct Case {
    std::string args;
    std::string says;  // a part of what the command prints
  } cases[] = {
      {"printer add " + quoted + " --port COM1:", "Added printer " + name + " on COM1:"},
      {"printer list", name + "  (COM1:, Koravel LM-7100, local"},
      {"printer show " + quoted, "Printer " + name},
      // The driver's initialise event found the printer by its name.
      {"printer-data get " + quoted + " 'Status TimeOut'", "REG_DWORD 5"},
      {"printer-data set " + quoted + " 'Status TimeOut' --dword 7", ""},
      {"printer-data get " + quoted + " 'Status TimeOut'", "REG_DWORD 7"},
      {"printer show " + quoted + " --json", "\"name\": \"" + name + "\""},
      {"caps " + quoted + " DC_PAPERS", "DC_PAPERS = "},
      {"devmode default " + quoted + " --out " + job, "Wrote the driver default of " + name},
      {"devmode show " + job, "dmSize = 220"},
      {"devmode merge " + quoted + " --in " + job + " --copies 2 --out " + merged, "copies 2"},
      {"query " + quoted + " --devmode " + merged, "The job may print."},
      {"properties " + quoted, "Accepted."},
      // A script plays the user: status time-out 9 (edit 1001), then OK.
      {"properties " + quoted + " --script " + script, "Accepted."},
      {"printer-data get " + quoted + " 'Status TimeOut'", "REG_DWORD 9"},
      {"printer set-port " + quoted + " COM2:", ""},
      {"printer show " + quoted, "port: COM2:"},
      {"printer remove " + quoted, ""},
  };
  // An empty "says" matches any output, since find("") returns 0, so those steps only need to
  // succeed.
  for (const Case& c : cases) {
    const Outcome r = Klm71(c.args);
    EXPECT_EQ(r.status, 0) << c.args << " said: " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << " said: " << r.out;
  }
  // The variable is cleared before the next step because it stays set in this process and would
  // reach later tests.
  unsetenv("KLM71_SHEET_HEADLESS");
  // Exact output: removing the only printer leaves the list empty.
  EXPECT_EQ(Klm71("printer list").out, "No printers.\n");
}

TEST_F(Klm71Command, AddingWithoutInstallSaysWhatToDo) {
  // No install has run in this root, so the add must fail and point the user to "klm71 install".
  Outcome r = Klm71("printer add LM-7100");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("klm71 install"), std::string::npos) << r.out;
}

TEST_F(Klm71Command, UnwritableRootIsReported) {
  // No folder can be created under /proc, so the root cannot be made; the error must name the
  // path.
  setenv("KLM71_ROOT", "/proc/klm71-root", 1);
  Outcome r = Klm71("printer list");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("/proc/klm71-root"), std::string::npos) << r.out;
}

}  // namespace
