/*
 * Tests of the spooler's printers, printer data, drivers, forms, ports and C interface. Each test
 * runs on the fixture's temporary root with KLM71_ADMIN set to "1". SetUp installs one driver and
 * one local printer "LM-7100" on COM1:, which every test then opens or changes. One test runs as
 * another user in a child process to show that a per-user default stays with that user.
 */
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ports.h"
#include "platform/testing/in_child.h"
#include "platform/spool_c_api.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"

namespace klm::platform {
namespace {

class SpoolerTest : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so root_ and admin_ are in place here. The driver is
  // added first because AddPrinter refuses a printer whose driver is not installed.
  void SetUp() override {
    ASSERT_TRUE(AddPrinterDriver(DriverInfo{"Koravel LM-7100", "Windows x64", "/d/KLM71.so", "/d/3/klm71ad.qmd",
                                            "/d/KLM71ui.so", "", {}}));
    ASSERT_TRUE(AddPrinter({"LM-7100", "Koravel LM-7100", "COM1:", PRINTER_ATTRIBUTE_LOCAL}));
  }
  testing::TempRoot root_;
  testing::ScopedEnv admin_{"KLM71_ADMIN", "1"};
};

TEST_F(SpoolerTest, OpenedPrinterShowsPortDriverAndData) {
  // Opened by its lower-case name: printer names compare without regard to case, yet GetPrinter
  // still gives back the stored spelling "LM-7100".
  auto opened = OpenPrinter("lm-7100", PRINTER_ALL_ACCESS);
  ASSERT_TRUE(opened);
  ScopedPrinter printer(*opened);
  auto info = GetPrinter(printer.get());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "LM-7100");
  EXPECT_EQ(info->port, "COM1:");
  EXPECT_EQ(info->driver, "Koravel LM-7100");
  EXPECT_TRUE(info->devmode.empty());

  ASSERT_TRUE(SetPrinterData(printer.get(), "FreeMem", RegValue::Dword(100)));
  // Data names also ignore case: "freemem" reads the value stored as "FreeMem", while a name never
  // set gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetPrinterData(printer.get(), "freemem")->AsDword(), 100u);
  EXPECT_EQ(GetPrinterData(printer.get(), "PrinterData").error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrinterDriver(printer.get())->data_file, "/d/3/klm71ad.qmd");

  ASSERT_TRUE(SetPrinterPort(printer.get(), "FILE:"));
  EXPECT_EQ(GetPrinter(printer.get())->port, "FILE:");
}

// A user's own default settings are theirs to keep, on a machine root only
// its administrators may change (the system root), as a user's registry
// hive is: a plain user stores them, and nobody else sees them.
TEST_F(SpoolerTest, AUserKeepsTheirOwnDefaultOnARootTheyCannotChange) {
  // Changing to another uid needs root, so the test is skipped for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a plain user";
  namespace fs = std::filesystem;
  const fs::path home = root_.path() / "home";
  fs::create_directories(home);
  // The home folder is given to uid 40003 so the child can write its own settings, and mode 0755
  // on the root lets that user read the machine store but not write it.
  ASSERT_EQ(::chown(home.c_str(), 40003, 40003), 0);
  ASSERT_EQ(::chmod(root_.path().c_str(), 0755), 0);
  const std::vector<std::uint8_t> mine(496, 7);
  const int rc = klm::testing::InChild([&] {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // Groups and gid are dropped before the uid, since the process can no longer change them after
    // setuid. Each failing step returns its own code, from 10 to 13.
    if (::setgroups(0, nullptr) != 0 || ::setgid(40003) != 0 || ::setuid(40003) != 0) return 10;
    auto opened = OpenPrinter("LM-7100");
    if (!opened) return 11;
    ScopedPrinter printer(*opened);
    if (!SetUserDevmode(printer.get(), mine)) return 12;  // the machine's store is read-only to this user
    auto info = GetPrinter(printer.get());
    return info && info->user_devmode == mine ? 0 : 13;
  });
  EXPECT_EQ(rc, 0);
  // Back in the parent, still root, the same printer shows no user default, so the child's 496
  // bytes stayed in its own settings.
  auto opened = OpenPrinter("LM-7100");
  ASSERT_TRUE(opened);
  ScopedPrinter printer(*opened);
  EXPECT_TRUE(GetPrinter(printer.get())->user_devmode.empty()) << "another user's default showed";
}

TEST_F(SpoolerTest, AccessRules) {
  auto use = OpenPrinter("LM-7100", PRINTER_ACCESS_USE);
  ASSERT_TRUE(use);
  ScopedPrinter printer(*use);
  // A handle opened for use alone cannot set data, even while KLM71_ADMIN is "1".
  EXPECT_EQ(SetPrinterData(printer.get(), "X", RegValue::Dword(1)).error().code, ERROR_ACCESS_DENIED);
  // From here to the end of the test KLM71_ADMIN is "0", so asking for all access is refused.
  testing::ScopedEnv no_admin("KLM71_ADMIN", "0");
  EXPECT_EQ(OpenPrinter("LM-7100", PRINTER_ALL_ACCESS).error().code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenPrinter("No such printer").error().code, ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerTest, AddRefusesDuplicatesAndUnknownDrivers) {
  // The duplicate check ignores case, and neither refused add creates a printer, so the count
  // stays at 1.
  EXPECT_EQ(AddPrinter({"lm-7100", "Koravel LM-7100", "COM2:"}).error().code, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(AddPrinter({"Other", "Unknown driver", "COM2:"}).error().code, ERROR_UNKNOWN_PRINTER_DRIVER);
  EXPECT_EQ(EnumLocalPrinters()->size(), 1u);
}

TEST_F(SpoolerTest, HandleOfRemovedPrinterFailsCleanly) {
  ScopedPrinter printer(*OpenPrinter("LM-7100"));
  ASSERT_TRUE(DeletePrinter("LM-7100"));
  // The handle outlives its printer, and reads through it fail instead of showing the deleted
  // printer.
  EXPECT_EQ(GetPrinter(printer.get()).error().code, ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerTest, FormsStartWithTheStandardListThenAdded) {
  auto forms = EnumForms();
  ASSERT_TRUE(forms);
  ASSERT_GE(forms->size(), 41u);
  EXPECT_EQ((*forms)[0].name, "Letter");
  EXPECT_EQ((*forms)[8].name, "A4");
  // A4 is 210000 micrometres wide, which is 210 mm.
  EXPECT_EQ((*forms)[8].width_um, 210000);
  // Only name, flags, width and height are given, yet the right edge is expected back as the
  // width, 101600.
  ASSERT_TRUE(AddForm({"4 x 6 Label", 0, 101600, 152400}));
  forms = EnumForms();
  EXPECT_EQ(forms->back().name, "4 x 6 Label");
  EXPECT_EQ(forms->back().right_um, 101600);
  // "a4" is refused because it clashes with the built-in A4 regardless of case.
  EXPECT_FALSE(AddForm({"a4", 0, 1, 1}));
}

TEST_F(SpoolerTest, PortsMapWithoutCaseOrColon) {
  // "COM1:", "com1" and "COM1" all name one port: case and the trailing colon are ignored.
  ASSERT_TRUE(MapPort("COM1:", "/dev/pts/7"));
  EXPECT_EQ(*PortDevice("com1"), "/dev/pts/7");
  EXPECT_EQ(PortDevice("COM2:").error().code, ERROR_UNKNOWN_PORT);
  EXPECT_EQ(GetDefaultCommConfig("COM1:")->baud_rate, 9600u);
  ASSERT_TRUE(SetDefaultCommConfig("COM1", SerialDefaults{115200}));
  EXPECT_EQ(GetDefaultCommConfig("com1:")->baud_rate, 115200u);
  // Changing the serial defaults keeps the port's device mapping.
  EXPECT_EQ(*PortDevice("COM1:"), "/dev/pts/7");
}

TEST_F(SpoolerTest, CInterfaceReportsSizesAndErrors) {
  void* handle = nullptr;
  ASSERT_TRUE(KlmOpenPrinterW(u"LM-7100", &handle, PRINTER_ALL_ACCESS));
  const std::uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(KlmSetPrinterDataW(handle, u"PrinterData", 3, block, 6), 0u);
  std::uint32_t type = 0, needed = 0;
  std::uint8_t small[2];
  // A 2-byte buffer is too small, so the call gives ERROR_MORE_DATA and sets needed to 6, the size
  // to retry with.
  EXPECT_EQ(KlmGetPrinterDataW(handle, u"PrinterData", &type, small, 2, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 6u);
  std::uint8_t out[6] = {};
  EXPECT_EQ(KlmGetPrinterDataW(handle, u"PrinterData", &type, out, 6, &needed), 0u);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(out[5], 6);
  EXPECT_TRUE(KlmClosePrinter(handle));
  // The C interface reports failure as false, with the reason read through KlmGetLastError.
  EXPECT_FALSE(KlmOpenPrinterW(u"Missing", &handle, 0));
  EXPECT_EQ(KlmGetLastError(), ERROR_INVALID_PRINTER_NAME);
}

}  // namespace
}  // namespace klm::platform
