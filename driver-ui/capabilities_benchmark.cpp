// What a capability query costs on the shipped catalogue with 100 custom
// formats and 20 user formats, and how much of that is the bare catalogue
// read (loading the paper-data library, reading, unloading).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "driver-ui/capabilities.h"
#include "driver-ui/paper_catalogue.h"
#include "driver-ui/user_formats.h"
#include "paper-data/paper_data_install.h"
#include "paper-data/qmd_compile.h"
#include "paper-data/test_fixtures.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

// The 100 papers get ids 513 to 612; i % 26 picks the capital letter and i / 26 the small one, so
// i = 27 gives "custom Bb", and the small letter only runs from a to d.
std::string CustomSource() {
  std::vector<paperdata::SourcePaper> papers;
  for (int i = 0; i < 100; ++i) {
    papers.push_back(paperdata::testing::SamplePaper(
        u"custom " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26),
        static_cast<std::int16_t>(513 + i)));
  }
  return *paperdata::FormatSource(paperdata::testing::SampleHeader(), papers, 1252);
}

// The run's own machine root, removed when the program ends so that no
// benchmark run leaves a folder behind.
class BenchmarkRoot {
 public:
  // mkdtemp replaces the XXXXXX in place, so the pattern then holds the created folder's path. Any
  // failure aborts, since no benchmark can run without a root.
  BenchmarkRoot() {
    std::string pattern = (fs::temp_directory_path() / "klm71-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    setenv("KLM71_ROOT", path_.c_str(), 1);
  }
  // The error_code overload keeps a failed removal at exit from throwing out of the destructor.
  ~BenchmarkRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted so only one object removes the folder.
  BenchmarkRoot(const BenchmarkRoot&) = delete;
  BenchmarkRoot& operator=(const BenchmarkRoot&) = delete;

 private:
  fs::path path_;
};

// One machine root for the run: the shipped catalogue, 100 custom formats,
// the resource library, 20 user formats and a printer "LM-7100".
platform::PrinterHandle* Printer() {
  // The setup runs once, on the first call from any benchmark, and every later call gets the same
  // handle. The root is constructed first, so KLM71_ROOT is set before any store or file access
  // below.
  static platform::PrinterHandle* printer = [] {
    static BenchmarkRoot root;
    setenv("KLM71_ADMIN", "1", 1);
    // KLM71_BUILD_BIN overrides the compiled-in directory of built binaries.
    const char* env_bin = std::getenv("KLM71_BUILD_BIN");
    const fs::path bin = env_bin ? env_bin : KLM71_TEST_BIN_DIR;
    const fs::path data = platform::DriverDataDirectory();
    // Any failed setup step aborts rather than time a half-built machine root.
    if (!paperdata::InstallPaperData(data, bin, fs::path(KLM71_SOURCE_DIR) / "data")) std::abort();
    auto outcome = paperdata::CompileSource(paperdata::SourceText(CustomSource(), 1252), "custom");
    // The compiled custom catalogue is written atomically as klm71ed.qmd beside the shipped data.
    if (!outcome.qmd || !platform::WriteFileAtomic(data / "klm71ed.qmd", paperdata::SerializeQmd(*outcome.qmd))) {
      std::abort();
    }
    fs::copy_file(bin / "KLM71r.dll", data / "KLM71r.dll", fs::copy_options::overwrite_existing);
    std::vector<UserFormat> formats(20);
    for (std::size_t i = 0; i < formats.size(); ++i) {
      // Each record is zeroed first, so the bytes after each name are zero.
      std::memset(&formats[i], 0, sizeof formats[i]);
      std::snprintf(formats[i].name, sizeof formats[i].name, "Format %zu", i + 1);
      // Odd indices use base paper 345 and even ones 366; lengths run from 3000 to 4900 hundredths
      // of a millimetre.
      formats[i].base_paper_id = i % 2 ? 345 : 366;
      formats[i].length_hundredth_mm = static_cast<std::uint32_t>(3000 + 100 * i);
    }
    if (!WriteUserFormats(formats)) std::abort();
    platform::DriverInfo driver;
    driver.name = "Koravel LM-7100";
    driver.data_file = (data / "klm71ad.qmd").string();
    driver.config_file = (data / "KLM71ui.so").string();
    if (!platform::AddPrinterDriver(driver) ||
        !platform::AddPrinter({"LM-7100", driver.name, "COM1:", platform::PRINTER_ATTRIBUTE_LOCAL})) {
      std::abort();
    }
    return *platform::OpenPrinter("LM-7100");
  }();
  return printer;
}

void BM_ReadCatalogueStandalone(benchmark::State& state) {
  for (auto _ : state) {
    auto catalogue = ReadCatalogueStandalone(Printer());
    // A catalogue with fewer than 120 entries counts as unread, so a broken setup is reported
    // rather than timed.
    if (!catalogue || (*catalogue)->catalogue.count < 120) state.SkipWithError("catalogue not read");
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_ReadCatalogueStandalone)->Unit(benchmark::kMicrosecond);

// Arg 0: the index; arg 1: with a buffer.
void BM_DeviceCapabilities(benchmark::State& state) {
  const auto index = static_cast<std::uint16_t>(state.range(0));
  const bool buffered = state.range(1) != 0;
  // The unbuffered query outside the loop gives the count that sizes the buffer. For DC_SIZE that
  // answer is the DEVMODE size, not a paper count, but that case passes no buffer.
  const std::int32_t count = DeviceCapabilities(Printer(), u"LM-7100", index, nullptr, {});
  if (count < 0) {
    state.SkipWithError("capability failed");
    return;
  }
  // The buffer is sized for a names answer plus 64 bytes of slack.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * kPaperNameChars * sizeof(char16_t) + 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DeviceCapabilities(Printer(), u"LM-7100", index, buffered ? buffer.data() : nullptr, {}));
  }
  // The counter records the first answer, the paper count for the list indices.
  state.counters["papers"] = count;
}
// Each pair is an index and whether a buffer is passed: papers without and with a buffer, names
// with one, and the DEVMODE size without.
BENCHMARK(BM_DeviceCapabilities)
    ->Args({DC_PAPERS, 0})
    ->Args({DC_PAPERS, 1})
    ->Args({DC_PAPERNAMES, 1})
    ->Args({DC_SIZE, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace klm::driver

BENCHMARK_MAIN();
