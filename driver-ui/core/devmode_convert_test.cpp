/*
 * Tests ConvertDevmode's size protocol, its conversion into an output's declared shape, and the
 * driver default, both directly and through the built library's exported entry. The last-error
 * slot is primed with 777 before calls, so a case expecting 777 shows the call left it untouched.
 * Fixtures supply a temporary root or a machine with an installed printer.
 */
#include "driver-ui/core/devmode_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "driver-ui/core/devmode_init.h"
#include "driver-ui/interface/driver_library.h"
#include "driver-ui/core/driver_test_fixtures.h"
#include "platform/win_errors.h"

namespace klm::driver {
namespace {

TEST(ConvertDevmode, SizeQueriesAndRefusals) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    bool output;
    std::optional<std::int32_t> size;
    int result;
    std::optional<std::int32_t> size_after;
    std::uint32_t error;
  };
  // Every row passes a null input. 496 is the full driver DEVMODE size, the one reported for modes
  // 2 and 4.
  const Case cases[] = {
      {"driver default into 400 bytes", CDM_DRIVER_DEFAULT, true, 400, 0, 496, ERROR_INSUFFICIENT_BUFFER},
      {"driver default without output asks for the size", CDM_DRIVER_DEFAULT, false, 0, 0, 496,
       ERROR_INSUFFICIENT_BUFFER},
      {"old conversion into 400 bytes", CDM_CONVERT351, true, 400, 0, 496, ERROR_INSUFFICIENT_BUFFER},
      {"old conversion fails without a code", CDM_CONVERT351, true, 496, 0, 496, 777},
      {"no size", CDM_DRIVER_DEFAULT, true, std::nullopt, 0, std::nullopt, ERROR_INVALID_PARAMETER},
      {"unknown mode", 3, true, 496, 0, 496, 777},
      {"convert without output", CDM_CONVERT, false, 496, 0, 496, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> out(496);
    // A missing size is passed as a null pointer, not as 0.
    std::int32_t size = c.size.value_or(0);
    SetLastError(777);
    EXPECT_EQ(ConvertDevmode(u"LM-7100", nullptr, c.output ? out.data() : nullptr,
                             c.size ? &size : nullptr, c.mode),
              c.result);
    if (c.size_after) {
      EXPECT_EQ(size, *c.size_after);
    }
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(ConvertDevmode, ConvertsIntoTheOutputsOwnShape) {
  klm::testing::TempRoot root;
  Devmode in;
  InitDevmode(in, u"x", PaperCatalogue{}, InitInputs{});
  in.pub.dmPaperSize = 400;

  // Zeroed, so its own spec version is 0. A declared size of 188 then gets its spec version only
  // from CopyDevmode's size mapping.
  Devmode out = Devmode::Zeroed();
  out.pub.dmSize = 188;
  out.pub.dmDriverExtra = 276;
  std::int32_t size = 496;
  ASSERT_EQ(ConvertDevmode(nullptr, &in, &out, &size, CDM_CONVERT), 1);
  // Size becomes the output's declared extent, 188 + 276 = 464, though 496 bytes were offered.
  EXPECT_EQ(size, 188 + 276);
  EXPECT_EQ(out.pub.dmSpecVersion, 0x0320);
  EXPECT_EQ(out.pub.dmPaperSize, 400);

  // The output's own size must fit the size given.
  size = 400;
  SetLastError(0);
  out.pub.dmSize = 220;
  // 220 + 276 = 496 exceeds the 400 offered, so the call refuses and leaves size unchanged.
  EXPECT_EQ(ConvertDevmode(nullptr, &in, &out, &size, CDM_CONVERT), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(size, 400);

  // An input or an output whose dmSize is below the header cannot be converted.
  size = 496;
  out.pub.dmSize = 220;
  in.pub.dmSize = 0;
  const Devmode before = out;
  // The source header check fails before any store, so the memcmp shows the output untouched.
  EXPECT_EQ(ConvertDevmode(nullptr, &in, &out, &size, CDM_CONVERT), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
  in.pub.dmSize = 220;
  out.pub.dmSize = 40;
  // 40 + 276 fits within 496, so this refusal comes from the output's size being below the header.
  EXPECT_EQ(ConvertDevmode(nullptr, &in, &out, &size, CDM_CONVERT), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(ConvertDevmode, UnknownPrinterHasNoDriverDefault) {
  testing::ShippedMachine machine;
  std::vector<std::uint8_t> out(496);
  std::int32_t size = 496;
  // The error from the failed open is passed on.
  EXPECT_EQ(ConvertDevmode(u"No such printer", nullptr, out.data(), &size, CDM_DRIVER_DEFAULT), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

// Through the exported entry point of the built library, as the spooler calls it.
TEST(DrvConvertDevMode, DriverDefaultEqualsInitDevmode) {
  testing::ShippedMachine machine;
  // The library is loaded from the directory named by KLM71_BUILD_BIN.
  auto library = DriverLibrary::Load(std::filesystem::path(std::getenv("KLM71_BUILD_BIN")) / "KLM71ui.so");
  ASSERT_TRUE(library) << library.error().message;
  auto found = library->Entry(entry::DrvConvertDevMode);
  ASSERT_TRUE(found) << found.error().message;
  const auto convert = *found;

  // Filled with 0xEE so any byte the call leaves unwritten would differ from the expected DEVMODE.
  std::vector<std::uint8_t> out(496, 0xEE);
  std::int32_t size = 496;
  ASSERT_EQ(convert(u"LM-7100", nullptr, out.data(), &size, CDM_DRIVER_DEFAULT), 1);
  EXPECT_EQ(size, 496);

  Arena arena;
  auto catalogue = ReadCatalogue(arena, machine.data_file());
  ASSERT_TRUE(catalogue);
  Devmode expected;
  // Built as DriverDefault builds it, from the machine's data file and ReadInitInputs. The bytes
  // agree only if this driver name matches the one GetPrinter reports.
  InitDevmode(expected, u"Koravel LM-7100", *catalogue, ReadInitInputs());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.Bytes().begin()));
}

}  // namespace
}  // namespace klm::driver
