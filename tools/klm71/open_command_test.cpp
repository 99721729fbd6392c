// "klm71 open": the desktop launchers' commands, shown with --dry-run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machine_root.h"
#include "platform/testing/temp_root.h"
#include "tools/klm71/testing/run_klm71.h"

namespace {

namespace fs = std::filesystem;
using klm::testing::Klm71;
using klm::testing::Outcome;

TEST(OpenCommand, EachWindowRunsTheInstalledProgramOnTheFirstPrinterOfTheDriver) {
  klm::testing::TempRoot root;
  setenv("KLM71_ADMIN", "1", 1);
  ASSERT_EQ(Klm71("install -q").status, 0);
  // No printer yet: the editor needs none, the others say how to add one.
  const Outcome none = Klm71("open utility --dry-run");
  EXPECT_NE(none.status, 0);
  EXPECT_NE(none.out.find("klm71 printer add"), std::string::npos) << none.out;
  ASSERT_EQ(Klm71("printer add 'Label One' --port COM1: -q").status, 0);
  ASSERT_EQ(Klm71("printer add Second --port COM2: -q").status, 0);

  // The programs are the installed copies; stand-ins do here (the windows
  // are not started), and a missing one is named.
  const fs::path data_dir = klm::platform::DriverDataDirectory();
  for (const char* program : {"KLM71ct", "KLM71ut"}) fs::remove(data_dir / program);
  const Outcome missing = Klm71("open formats --dry-run");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find((data_dir / "KLM71ct").string() + " is missing"), std::string::npos) << missing.out;
  for (const char* program : {"KLM71ct", "KLM71ut"}) std::ofstream(data_dir / program) << "";

  const std::string data = data_dir.string();
  const std::string bin = std::getenv("KLM71_BUILD_BIN");
  struct Case {
    const char* args;
    std::string says;
  } cases[] = {
      {"open formats --dry-run", data + "/KLM71ct\n"},
      {"open utility --dry-run", data + "/KLM71ut Label One\n"},
      {"open utility Second --dry-run", data + "/KLM71ut Second\n"},
      {"open preferences --dry-run", bin + "/klm71 preferences Label One --user-default\n"},
  };
  // Opening a window changes nothing: no administrator needed.
  setenv("KLM71_ADMIN", "0", 1);
  for (const auto& c : cases) {
    const Outcome r = Klm71(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.out;
    EXPECT_EQ(r.out, c.says) << c.args;
  }
  const Outcome wrong = Klm71("open spooler --dry-run");
  EXPECT_NE(wrong.status, 0);
  unsetenv("KLM71_ADMIN");
}

}  // namespace
