// What a capability query costs against its floor, measured in the same run:
// reading and checking the compiled files and building the paper list, with
// nothing loaded or looked up (the files read by name, parsed with their
// checksum, the catalogue built, the user formats read and the list made).
// Rows (scripts/bench.sh pairs BM_Row_X with BM_Floor_X):
// - CapsPapers/N: DC_PAPERS answering N papers when nothing changed since the
//   last call; goal: below the floor.
// - CapsPapersChanged/N: the same right after the preset file was replaced
//   (rename over it, alternating two versions of equal size); goal: 1.3x.
// - Threads_CapsPapers: the nothing-changed query from 1 and 2 threads.
// N is the answer's length: 28 (the shipped catalogue), 128 (with 100
// custom formats) and 224 (a preset file and a custom file of 100 papers
// each, the most the compiled format holds, and 23 user formats, the most
// the user-format file holds).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "driver-ui/core/capabilities.h"
#include "driver-ui/core/paper_catalogue.h"
#include "driver-ui/core/user_formats.h"
#include "paper-data/paper_data_install.h"
#include "paper-data/qmd_compile.h"
#include "paper-data/qmd_file.h"
#include "paper-data/test_fixtures.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"

namespace klm::driver {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> CompiledSource(int papers, int first_id, char16_t tag) {
  std::vector<paperdata::SourcePaper> list;
  for (int i = 0; i < papers; ++i) {
    list.push_back(paperdata::testing::SamplePaper(
        std::u16string(1, tag) + u" " + std::u16string(1, u'A' + i % 26) + std::u16string(1, u'a' + i / 26),
        static_cast<std::int16_t>(first_id + i)));
  }
  auto text = paperdata::FormatSource(paperdata::testing::SampleHeader(), list, 1252);
  if (!text) std::abort();
  auto outcome = paperdata::CompileSource(paperdata::SourceText(*text, 1252), "benchmark");
  if (!outcome.qmd) std::abort();
  return paperdata::SerializeQmd(*outcome.qmd);
}

// The run's temporary folder, removed when the program ends so that no
// benchmark run leaves a folder behind.
class BenchmarkFolder {
 public:
  BenchmarkFolder() {
    std::string pattern = (fs::temp_directory_path() / "klm71-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchmarkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  BenchmarkFolder(const BenchmarkFolder&) = delete;
  BenchmarkFolder& operator=(const BenchmarkFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One machine root per answer length, each with the resource library and a
// printer "LM-7100" whose data file is the preset file.
struct Install {
  fs::path root;
  fs::path data;
  platform::PrinterHandle* printer = nullptr;
  // Two versions of the preset file, equal in size, for the changed rows.
  std::vector<std::uint8_t> preset_versions[2];
  int next_version = 0;
};

void UseRoot(const Install& install) { setenv("KLM71_ROOT", install.root.c_str(), 1); }

Install MakeInstall(const fs::path& root, int papers) {
  Install in;
  in.root = root;
  UseRoot(in);
  const char* env_bin = std::getenv("KLM71_BUILD_BIN");
  const fs::path bin = env_bin ? env_bin : KLM71_TEST_BIN_DIR;
  in.data = platform::DriverDataDirectory();
  if (!paperdata::InstallPaperData(in.data, bin, fs::path(KLM71_SOURCE_DIR) / "data")) std::abort();
  fs::copy_file(bin / "KLM71r.dll", in.data / "KLM71r.dll", fs::copy_options::overwrite_existing);
  const auto preset = in.data / "klm71ad.qmd";
  if (papers > 28) {
    if (!platform::WriteFileAtomic(in.data / "klm71ed.qmd", CompiledSource(100, 513, u'c'))) std::abort();
  }
  if (papers > 128) {
    if (!platform::WriteFileAtomic(preset, CompiledSource(100, 613, u'p'))) std::abort();
    std::vector<UserFormat> formats(kMaxUserFormatsRead);
    for (std::size_t i = 0; i < formats.size(); ++i) {
      std::memset(&formats[i], 0, sizeof formats[i]);
      std::snprintf(formats[i].name, sizeof formats[i].name, "Format %zu", i + 1);
      formats[i].base_paper_id = 613 + static_cast<int>(i);
      formats[i].length_hundredth_mm = static_cast<std::uint32_t>(3000 + 100 * i);
    }
    if (!WriteUserFormats(formats)) std::abort();
  }
  // The second version differs in one byte of a paper name, checksum fixed.
  in.preset_versions[0] = *platform::ReadWholeFile(preset);
  auto parsed = paperdata::ParseQmd(in.preset_versions[0]);
  if (!parsed) std::abort();
  parsed->papers[0].record.head.szPaperName_mm[0] ^= 1;
  in.preset_versions[1] = paperdata::SerializeQmd(*parsed);
  if (in.preset_versions[1].size() != in.preset_versions[0].size()) std::abort();

  platform::DriverInfo driver;
  driver.name = "Koravel LM-7100";
  driver.data_file = preset.string();
  driver.config_file = (in.data / "KLM71ui.so").string();
  if (!platform::AddPrinterDriver(driver) ||
      !platform::AddPrinter({"LM-7100", driver.name, "COM1:", platform::PRINTER_ATTRIBUTE_LOCAL})) {
    std::abort();
  }
  in.printer = *platform::OpenPrinter("LM-7100");
  return in;
}

Install& InstallFor(int papers) {
  static BenchmarkFolder folder;
  static std::map<int, std::unique_ptr<Install>> installs;
  setenv("KLM71_ADMIN", "1", 1);
  auto& slot = installs[papers];
  if (!slot) slot = std::make_unique<Install>(MakeInstall(folder.path() / std::to_string(papers), papers));
  UseRoot(*slot);
  return *slot;
}

// Replaces the preset file as a compiler does (a new file renamed over it),
// without the durable write's sync, which would only measure the disk.
void ReplacePreset(Install& in) {
  const auto& bytes = in.preset_versions[in.next_version ^= 1];
  const fs::path preset = in.data / "klm71ad.qmd";
  const fs::path temp = in.data / ".klm71ad.qmd.bench";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  if (::rename(temp.c_str(), preset.c_str()) != 0) std::abort();
}

std::vector<std::uint16_t> Buffer(Install& in) {
  const std::int32_t count = DeviceCapabilities(in.printer, u"LM-7100", DC_PAPERS, nullptr, {});
  return std::vector<std::uint16_t>(count > 0 ? static_cast<std::size_t>(count) : 0);
}

// The floor's work: the files read and checked, the catalogue and the list
// built; answers the list's length.
int FloorWork(const Install& in, std::span<std::uint16_t> ids) {
  std::vector<PaperRecord> records;
  ModelRecord model{};
  for (const char* name : {"klm71ad.qmd", "klm71ed.qmd"}) {
    auto bytes = platform::ReadWholeFile(in.data / name);
    if (!bytes) continue;
    auto qmd = paperdata::ParseQmd(*bytes);
    if (!qmd) return -1;
    if (records.empty()) model = qmd->model;
    for (const auto& p : qmd->papers) records.push_back(p.record);
  }
  Arena arena;
  auto catalogue = BuildCatalogue(arena, model, records);
  if (!catalogue) return -1;
  std::vector<UserFormat> formats;
  if (auto bytes = platform::ReadWholeFile(in.data / "KLM71v.dat")) formats = ParseUserFormats(*bytes);
  return ListPapers(*catalogue, formats, nullptr, PaperListOut{{}, ids, {}});
}

void Check(benchmark::State& state, int answered, std::size_t expected) {
  if (answered < 0 || static_cast<std::size_t>(answered) != expected) state.SkipWithError("wrong answer");
}

void BM_Row_CapsPapers(benchmark::State& state) {
  Install& in = InstallFor(static_cast<int>(state.range(0)));
  auto ids = Buffer(in);
  for (auto _ : state) {
    Check(state, DeviceCapabilities(in.printer, u"LM-7100", DC_PAPERS, ids.data(), {}), ids.size());
  }
  state.counters["papers"] = static_cast<double>(ids.size());
  state.counters["goal"] = 1.0;
}

void BM_Floor_CapsPapers(benchmark::State& state) {
  Install& in = InstallFor(static_cast<int>(state.range(0)));
  auto ids = Buffer(in);
  for (auto _ : state) Check(state, FloorWork(in, ids), ids.size());
  state.counters["papers"] = static_cast<double>(ids.size());
}

// Changed rows time only the call after each replacement (manual time), so
// the replacement itself counts in neither the row nor its floor.
template <typename Work>
void AfterEachReplacement(benchmark::State& state, Install& in, Work work) {
  for (auto _ : state) {
    ReplacePreset(in);
    const auto start = std::chrono::steady_clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_Row_CapsPapersChanged(benchmark::State& state) {
  Install& in = InstallFor(static_cast<int>(state.range(0)));
  auto ids = Buffer(in);
  AfterEachReplacement(state, in, [&] {
    Check(state, DeviceCapabilities(in.printer, u"LM-7100", DC_PAPERS, ids.data(), {}), ids.size());
  });
  state.counters["papers"] = static_cast<double>(ids.size());
  state.counters["goal"] = 1.3;
}

void BM_Floor_CapsPapersChanged(benchmark::State& state) {
  Install& in = InstallFor(static_cast<int>(state.range(0)));
  auto ids = Buffer(in);
  AfterEachReplacement(state, in, [&] { Check(state, FloorWork(in, ids), ids.size()); });
  state.counters["papers"] = static_cast<double>(ids.size());
}

void PaperCounts(benchmark::internal::Benchmark* b) {
  b->Arg(28)->Arg(128)->Arg(224)->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Row_CapsPapers)->Apply(PaperCounts);
BENCHMARK(BM_Floor_CapsPapers)->Apply(PaperCounts);
BENCHMARK(BM_Row_CapsPapersChanged)->Apply(PaperCounts)->UseManualTime();
BENCHMARK(BM_Floor_CapsPapersChanged)->Apply(PaperCounts)->UseManualTime();

// A print server's threads asking at once; only the first thread sets up
// (the start of the loop waits for every thread).
void BM_Threads_CapsPapers(benchmark::State& state) {
  static Install* in = nullptr;
  if (state.thread_index() == 0) in = &InstallFor(128);
  std::vector<std::uint16_t> ids(128);
  for (auto _ : state) {
    Check(state, DeviceCapabilities(in->printer, u"LM-7100", DC_PAPERS, ids.data(), {}), ids.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Threads_CapsPapers)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The other paper-data indexes and the bare catalogue read, for the profile.
void BM_ReadCatalogueStandalone(benchmark::State& state) {
  Install& in = InstallFor(128);
  for (auto _ : state) {
    auto catalogue = ReadCatalogueStandalone(in.printer);
    if (!catalogue || (*catalogue)->catalogue.count != 127) state.SkipWithError("catalogue not read");
    benchmark::DoNotOptimize(catalogue);
  }
}
BENCHMARK(BM_ReadCatalogueStandalone)->Unit(benchmark::kMicrosecond);

// Arg 0: the index; arg 1: with a buffer.
void BM_DeviceCapabilities(benchmark::State& state) {
  Install& in = InstallFor(224);
  const auto index = static_cast<std::uint16_t>(state.range(0));
  const bool buffered = state.range(1) != 0;
  const std::int32_t count = DeviceCapabilities(in.printer, u"LM-7100", index, nullptr, {});
  if (count < 0) {
    state.SkipWithError("capability failed");
    return;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count) * kPaperNameChars * sizeof(char16_t) + 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        DeviceCapabilities(in.printer, u"LM-7100", index, buffered ? buffer.data() : nullptr, {}));
  }
  state.counters["papers"] = count;
}
BENCHMARK(BM_DeviceCapabilities)
    ->Args({DC_PAPERS, 0})
    ->Args({DC_PAPERSIZE, 1})
    ->Args({DC_PAPERNAMES, 1})
    ->Args({DC_SIZE, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace klm::driver

BENCHMARK_MAIN();
