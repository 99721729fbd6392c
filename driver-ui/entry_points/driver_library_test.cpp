// KLM71ui as a spooler meets it: `klm71 install` lays the package into a
// fresh machine root, `klm71 printer add` raises the initialise event, and
// the library is loaded from the driver directory and called through its
// exported entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver-ui/core/printer_events.h"
#include "driver-ui/interface/driver_library.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

using platform::Hive;

// The driver's registry key, which `klm71 printer add` creates or fills for the model named here.
const std::string kKey = std::string(kDriverKeyPrefix) + "Koravel LM-7100";

// Runs the built klm71 command from KLM71_BUILD_BIN with its output discarded. The answer is
// system()'s status, so 0 means the command ran and exited with 0.
int Klm71(const std::string& args) {
  const std::string command =
      std::string(std::getenv("KLM71_BUILD_BIN")) + "/klm71 " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Members are built before SetUp, so KLM71_ADMIN is 1 and the temporary root exists when `klm71
// install` runs. TearDown unloads the library before those members are destroyed.
class InstalledDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Klm71("install"), 0); }
  void TearDown() override { library_.reset(); }
  klm::testing::ScopedEnv admin_{"KLM71_ADMIN", "1"};
  // Loads the library from the driver directory on first use and keeps it for later entries. The
  // answer is the raw function pointer; when it is null an expectation has already failed, so
  // callers stop with ASSERT_NE.
  template <typename Fn>
  Fn* Entry(ExportedEntry<Fn> entry) {  // null after a failed expectation
    if (!library_) {
      auto loaded = DriverLibrary::Load(platform::DriverDataDirectory() / kDriverLibraryFile);
      EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
      if (!loaded) return nullptr;
      library_.emplace(std::move(*loaded));
    }
    auto fn = library_->Entry(entry);
    EXPECT_TRUE(fn) << fn.error().message;
    return fn ? fn->fn : nullptr;
  }
  // The answer is empty when the printer cannot be opened or has no such value; ScopedPrinter
  // closes the handle either way.
  static std::optional<platform::RegValue> Data(const char* name) {
    auto opened = platform::OpenPrinter("LM-7100");
    if (!opened) return std::nullopt;
    platform::ScopedPrinter printer(*opened);
    auto v = platform::GetPrinterData(printer.get(), name);
    return v ? std::optional(*v) : std::nullopt;
  }

  klm::testing::TempRoot root_;
  std::optional<DriverLibrary> library_;
};

// Adding the printer writes "KLM71F.DLL" as the information library. It also writes default
// printer data: timeouts of 5 and 120, monitor display 0, and a 104-byte block whose size is also
// stored in PrinterDataSize.
TEST_F(InstalledDriver, AddingAPrinterCopiesTheKeyAndNamesTheInformationLibrary) {
  ASSERT_FALSE(platform::RegQueryValue(Hive::LocalMachine, kKey, "Info Dll"));
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:"), 0);
  EXPECT_EQ(platform::RegQueryValue(Hive::LocalMachine, kKey, "Info Dll")->AsString(), u"KLM71F.DLL");
  ASSERT_TRUE(Data("Status TimeOut"));
  EXPECT_EQ(Data("Status TimeOut")->AsDword(), 5u);
  EXPECT_EQ(Data("Print TimeOut")->AsDword(), 120u);
  EXPECT_EQ(Data("MonitorDisplay")->AsDword(), 0u);
  EXPECT_EQ(Data("PrinterDataSize")->AsDword(), 104u);
  EXPECT_EQ(Data("PrinterData")->data.size(), 104u);
}

// An information library already set in the key survives the add unchanged.
TEST_F(InstalledDriver, AnAdministratorsInformationLibraryIsKept) {
  ASSERT_TRUE(platform::RegSetValue(Hive::LocalMachine, kKey, "Info Dll", platform::RegValue::String(u"Site.dll")));
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:"), 0);
  EXPECT_EQ(platform::RegQueryValue(Hive::LocalMachine, kKey, "Info Dll")->AsString(), u"Site.dll");
}

// With the key deleted, the add recreates it holding only "Info Dll", and no defaults such as the
// status timeout are written to the printer data.
TEST_F(InstalledDriver, AMissingKeyIsCreatedWithTheInformationLibraryOnly) {
  ASSERT_TRUE(platform::RegDeleteKey(Hive::LocalMachine, kKey));
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:"), 0);
  auto names = platform::RegListValues(Hive::LocalMachine, kKey);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"Info Dll"});
  EXPECT_FALSE(Data("Status TimeOut"));
}

// Stores an 80-byte block of 0x11 whose first four bytes say version 0x0400 and size 80, both
// little-endian, and then upgrades it. Level 2 is refused with 0 and ERROR_INVALID_PARAMETER,
// leaving the block alone. Level 1 answers 1 and grows the block to 104 bytes, with version 0x0500
// and size 104. Bytes 4-79 are kept and bytes 80-103 are zeroed.
TEST_F(InstalledDriver, UpgradeThroughTheExportedEntry) {
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:"), 0);
  {
    auto opened = platform::OpenPrinter("LM-7100", platform::PRINTER_ALL_ACCESS);
    ASSERT_TRUE(opened);
    platform::ScopedPrinter printer(*opened);
    std::vector<std::uint8_t> old(80, 0x11);
    old[0] = 0x00, old[1] = 0x04, old[2] = 80, old[3] = 0;
    ASSERT_TRUE(platform::SetPrinterData(printer.get(), "PrinterDataSize", platform::RegValue::Dword(80)));
    ASSERT_TRUE(platform::SetPrinterData(printer.get(), "PrinterData", platform::RegValue::Binary(old)));
  }
  auto upgrade = Entry(entry::DrvUpgradePrinter);
  ASSERT_NE(upgrade, nullptr);
  const DriverUpgradeInfo1 info{u"LM-7100", nullptr};

  // Clearing the last error first means the ERROR_INVALID_PARAMETER seen afterwards comes from
  // this call.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(upgrade(2, &info), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Data("PrinterData")->data.size(), 80u) << "a refused level changes nothing";

  EXPECT_EQ(upgrade(1, &info), 1);
  const auto block = Data("PrinterData")->data;
  ASSERT_EQ(block.size(), 104u);
  EXPECT_EQ(block[0] | block[1] << 8, 0x0500);
  EXPECT_EQ(block[2] | block[3] << 8, 104);
  for (std::size_t i = 4; i < 104; ++i) EXPECT_EQ(block[i], i < 80 ? 0x11 : 0) << "byte " << i;
}

// After a cache refresh answering 1, the printer data must carry the value 100 that was set in the
// driver key.
TEST_F(InstalledDriver, EventsAndDocumentPropertiesThroughTheExportedEntries) {
  ASSERT_EQ(Klm71("printer add LM-7100 --port COM1:"), 0);
  auto event = Entry(entry::DrvPrinterEvent);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(platform::RegSetValue(Hive::LocalMachine, kKey, "Limit Status TimeOut",
                                    platform::RegValue::Dword(100)));
  // `klm71 install` put the spooler's library into the system directory.
  EXPECT_EQ(event(u"LM-7100", PRINTER_EVENT_CACHE_REFRESH, 0, 0), 1);
  EXPECT_EQ(Data("Limit Status TimeOut")->AsDword(), 100u);

  auto properties = Entry(entry::DrvDocumentProperties);
  ASSERT_NE(properties, nullptr);
  auto opened = platform::OpenPrinter("LM-7100");
  ASSERT_TRUE(opened);
  platform::ScopedPrinter printer(*opened);
  std::vector<std::uint8_t> out(496, 0);
  // Mode 0 only asks for the size: 496 bytes. With DM_COPY the defaults are written and 1 is
  // returned. Bytes 68-69 hold the public size of 220 and bytes 70-71 the private size of 276,
  // which add up to 496. The private part starts at 220, and "PRIV" sits 32 bytes into it.
  EXPECT_EQ(properties(nullptr, printer.get(), u"LM-7100", out.data(), nullptr, 0), 496);
  EXPECT_EQ(properties(nullptr, printer.get(), u"LM-7100", out.data(), nullptr, DM_COPY), 1);
  EXPECT_EQ(out[68] | out[69] << 8, 220);
  EXPECT_EQ(out[70] | out[71] << 8, 276);
  EXPECT_EQ(std::memcmp(out.data() + 220 + 32, "PRIV", 4), 0);
}

}  // namespace
}  // namespace klm::driver
