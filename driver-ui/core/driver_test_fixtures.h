// Papers, models and a machine root with the shipped catalogue, shared by the
// driver core's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "driver-ui/core/fixed_text.h"
#include "driver-ui/core/paper_catalogue.h"
#include "platform/locale.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_root.h"

namespace klm::driver::testing {

// Builds a record with everything else zeroed. The image area is 30 tenths of a millimetre smaller
// than the paper, and dots come from 0.1 mm at 300 dpi as size * 300 / 254, so width 1016 gives
// 1200 dots. A length of 0 makes a continuous paper whose image length and image length dots stay
// 0.
inline PaperRecord Paper(std::int16_t id, std::int16_t width, std::int16_t length,
                         std::int16_t type = 11) {
  PaperRecord p;
  std::memset(&p, 0, sizeof p);
  auto& h = p.head;
  h.nType = type;
  h.nPaperSize = id;
  h.nPaperWidth = width;
  h.nImageAreaWidth = static_cast<std::int16_t>(width - 30);
  h.nPaperWidthRes = static_cast<std::int16_t>(width * 300 / 254);
  h.nImageAreaWidthRes = static_cast<std::int16_t>((width - 30) * 300 / 254);
  h.nPaperLength = length;
  h.nImageAreaLength = length ? static_cast<std::int16_t>(length - 30) : 0;
  h.nPaperLengthRes = static_cast<std::int16_t>(length * 300 / 254);
  h.nImageAreaLengthRes = length ? static_cast<std::int16_t>((length - 30) * 300 / 254) : 0;
  h.wPinOffsetLeft = 82;
  h.wPinOffsetRight = 49;
  return p;
}

// Series '5' is neither '0' nor '3', so MakeEntry never groups this model's papers.
inline ModelRecord Model(std::int16_t default_paper = 366) {
  ModelRecord m;
  std::memset(&m, 0, sizeof m);
  m.bySeriesCode = '5';
  m.byModelCode = '1';
  SetField(m.dmDeviceName, u"Koravel LM-7100");
  m.nDefaultPaperSize = default_paper;
  m.nDefaultPaperLength = 1528;
  m.nDefaultPaperLengthRes = 1805;
  m.wXResolution = 300;
  m.wYResolution = 300;
  return m;
}

inline const char* kDriverName = "Koravel LM-7100";
inline const char* kPrinterName = "LM-7100";

// A fresh machine root with a metric, code page 1252 user, the paper-data
// library and the shipped preset catalogue compiled into the driver's folder
// "3", the driver installed and printer "LM-7100" added.
class ShippedMachine {
 public:
  // The members are built before this body runs, so the temporary root and the admin variable are
  // already in place. The locale overrides are set before anything reads the locale.
  ShippedMachine() {
    (void)platform::SetLocaleOverride("measure", "0");
    (void)platform::SetLocaleOverride("country", "49");
    (void)platform::SetLocaleOverride("codepage", "1252");
    const auto dir = platform::DriverDataDirectory();
    std::filesystem::create_directories(dir);
    // The build's binary directory supplies the paper-data library and the KLM71pc compiler. The
    // compiler turns the text source into data_file_ inside the driver's folder.
    const std::filesystem::path bin = std::getenv("KLM71_BUILD_BIN");
    std::filesystem::copy_file(bin / "KLM71i6.so", dir / "KLM71i6.so");
    data_file_ = dir / "klm71ad.qmd";
    const std::string compile = "'" + (bin / "KLM71pc").string() + "' /S /L='" +
                                (root_.path() / "pc.log").string() + "' '" KLM71_DATA_SOURCE_DIR
                                "/klm71ad.txt' '" + data_file_.string() + "'";
    // Failures here are non-fatal expectations, so construction continues. A failed compile then
    // shows up in the tests that read data_file_.
    EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
    // Registers data_file_ as the driver's data file; ReadCatalogueStandalone later finds it
    // through the printer.
    EXPECT_TRUE(platform::AddPrinterDriver(platform::DriverInfo{
        kDriverName, "Windows x64", (dir / "KLM71.so").string(), data_file_.string(),
        (dir / "KLM71ui.so").string(), "", {}}));
    EXPECT_TRUE(platform::AddPrinter({kPrinterName, kDriverName, "COM1:", platform::PRINTER_ATTRIBUTE_LOCAL}));
  }
  const std::filesystem::path& data_file() const { return data_file_; }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  // Declared first, so the temporary root exists before the other members and the constructor body
  // use it, and it is torn down last.
  klm::testing::TempRoot root_;
  klm::testing::ScopedEnv admin_{"KLM71_ADMIN", "1"};
  std::filesystem::path data_file_;
};

// Little-endian field reads over raw bytes, independent of the structures.
inline std::uint32_t ReadLe(const std::uint8_t* p, int width) {
  // Byte i is shifted by 8 * i, so the result does not depend on host byte order. Width 2 over
  // {0x35, 0x31} gives 0x3135; width must not exceed 4.
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}

}  // namespace klm::driver::testing
