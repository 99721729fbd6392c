// One Add of the paper-format editor, from the dialog's Add to the driver
// reading the new format, next to what it cannot avoid: running the
// compiler and the converter by hand on the same source. The ratio of the
// two is the editor's overhead (write the source, check, place three files,
// read back); the parts are measured on their own to show where it goes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdlib>
#include <filesystem>

#include "paper-data/paper_data_install.h"
#include "paper-data/paper_data_reader.h"
#include "paper-size-tool/editor_session.h"
#include "paper-size-tool/paper_derivation.h"
#include "paper-size-tool/pipeline.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/process.h"

namespace klm::ct {
namespace {

namespace fs = std::filesystem;

// One machine for the run: the shipped catalogue installed, the built
// programs beside each other, a session holding the presets and one label.
struct Bench {
  fs::path bin, data, temp;
  EditorSession session;
  SourcePaper label;

  Bench() {
    std::string pattern = (fs::temp_directory_path() / "klm71-ct-bench-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    setenv("KLM71_ROOT", root.c_str(), 1);
    const char* env = std::getenv("KLM71_BUILD_BIN");
    bin = env ? env : KLM71_BENCH_BIN_DIR;
    data = platform::DriverDataDirectory();
    temp = root / "temp";
    fs::create_directories(temp);
    if (!paperdata::InstallPaperData(data, bin, fs::path(KLM71_SOURCE_DIR) / "data")) std::abort();
    session.files = {"KLM71", bin, data};
    session.pipeline.program_folder = bin;
    session.pipeline.prefix = "KLM71";
    session.pipeline.temp_folder = temp;
    session.pipeline.code_page = 1252;
    bool refused = false;
    auto list = LoadPaperList(session.files.preset_source(), session.files.custom_source(), Unit::Millimetres, 1252,
                              refused);
    if (!list) std::abort();
    session.list = std::move(*list);
    label = session.list.papers.front();
    label.preset = 0;
    label.head.nPaperSize = 513;
  }
  PaperInput Input() const {
    PaperInput in;
    in.name = "Shelf 62x29";
    in.width = 62000, in.length = 29000, in.roll_margin = 1500, in.gap = 3000, in.side_margin = 1500,
    in.end_margin = 1500;
    return in;
  }
};

Bench& Machine() {
  static Bench bench;
  return bench;
}

bool Run(const std::string& line) {
  auto p = platform::StartProcess(line);
  return p && platform::WaitForProcess(*p, platform::kInfinite);
}

// Add as the dialog does it: derive, check, register, and the driver's
// paper-data library reading the catalogue with the new format.
bool EditorAdd(Bench& b) {
  SourcePaper paper = b.label;
  const PaperInput in = b.Input();
  if (!ApplyInput(in, paper, 1252) || CheckInput(in, paper, b.session.list.papers, -1, {}, '.', 1252)) return false;
  std::vector<SourcePaper> papers = b.session.list.papers;
  papers.push_back(paper);
  if (!RegisterFormats(b.session.pipeline, b.session.list.header, papers, b.data)) return false;
  const std::uint32_t levels[] = {5};
  auto read = paperdata::ReadPaperDataW(b.data / "KLM71i6.dll", u"klm71ad.qmd", levels);
  return read && read->levels[0].count == papers.size();
}

// The same source compiled and converted by hand: the two processes alone.
struct ByHand {
  std::string compiler, converter;
  explicit ByHand(Bench& b) {
    SourcePaper paper = b.label;
    (void)ApplyInput(b.Input(), paper, 1252);
    std::vector<SourcePaper> papers = b.session.list.papers;
    papers.push_back(paper);
    const fs::path dir = b.temp / "hand";
    fs::create_directories(dir);
    if (!paperdata::WriteSource(dir / "KLM71ed.txt", b.session.list.header, papers, 1252)) std::abort();
    const std::string d = dir.string();
    compiler = "\"" + (b.bin / "KLM71pc.exe").string() + "\" /S \"/L=" + d + "/log.txt\" \"" + d +
               "/KLM71ed.txt\" \"" + d + "/KLM71ed.qmd\"";
    converter = "\"" + (b.bin / "KLM71cv.exe").string() + "\" \"" + d + "/KLM71ed.qmd\" \"" + d + "/pdt15.bin\"";
  }
  bool operator()() const { return Run(compiler) && Run(converter); }
};

// Row: the Add; floor: the compiler and the converter by hand.
void BM_Row_EditorAdd(benchmark::State& state) {
  Bench& b = Machine();
  for (auto _ : state)
    if (!EditorAdd(b)) state.SkipWithError("the Add failed or the driver does not see it");
}
BENCHMARK(BM_Row_EditorAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Floor_EditorAdd(benchmark::State& state) {
  ByHand hand(Machine());
  for (auto _ : state)
    if (!hand()) state.SkipWithError("a program did not run");
}
BENCHMARK(BM_Floor_EditorAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// CPU seconds used so far by this process and the children it has waited
// for: both sides start their programs and wait for them, so the difference
// over one side is what that side cost, whatever else the machine runs.
double CpuSeconds() {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// Both in turn, the order swapped every round, each side's CPU time: `ratio`
// is the median of the rounds' Add over their hand run (1.0 would be no
// overhead); scripts/bench.sh's table takes it, with "row_s" and "floor_s",
// as this row's figures.
void BM_Row_AddOverByHand(benchmark::State& state) {
  Bench& b = Machine();
  ByHand hand(b);
  std::vector<double> adds, hands, ratios;
  bool add_first = true;
  for (auto _ : state) {
    double add = 0, by_hand = 0;
    bool ok = true;
    for (int part = 0; part < 2; ++part) {
      const bool do_add = (part == 0) == add_first;
      const double t0 = CpuSeconds();
      ok = (do_add ? EditorAdd(b) : hand()) && ok;
      (do_add ? add : by_hand) = CpuSeconds() - t0;
    }
    add_first = !add_first;
    if (!ok) state.SkipWithError("a run failed");
    adds.push_back(add);
    hands.push_back(by_hand);
    if (by_hand > 0) ratios.push_back(add / by_hand);
    state.SetIterationTime(add);
  }
  state.counters["row_s"] = Median(adds);
  state.counters["floor_s"] = Median(hands);
  state.counters["ratio"] = Median(ratios);
  state.counters["goal"] = 1.2;
}
BENCHMARK(BM_Row_AddOverByHand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// Where the rest goes: the source text written, and the driver's read.
void BM_WriteSource(benchmark::State& state) {
  Bench& b = Machine();
  const fs::path source = b.temp / "write" / "KLM71ed.txt";
  fs::create_directories(source.parent_path());
  for (auto _ : state)
    if (!paperdata::WriteSource(source, b.session.list.header, b.session.list.papers, 1252))
      state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteSource)->Unit(benchmark::kMicrosecond);

// The three files copied into a folder through synced temporary files.
void BM_PlaceThreeFiles(benchmark::State& state) {
  Bench& b = Machine();
  const fs::path out = b.temp / "place";
  fs::create_directories(out);
  for (auto _ : state)
    for (const char* name : {"klm71ed.txt", "klm71ed.qmd", "klm71ad.qmd"})
      if (!platform::CopyFileReplace(platform::ResolveCaseInsensitive(b.data / name), out / name))
        state.SkipWithError("copy failed");
}
BENCHMARK(BM_PlaceThreeFiles)->Unit(benchmark::kMicrosecond);

void BM_DriverReadsCatalogue(benchmark::State& state) {
  Bench& b = Machine();
  const std::uint32_t levels[] = {5};
  for (auto _ : state) benchmark::DoNotOptimize(paperdata::ReadPaperDataW(b.data / "KLM71i6.dll", u"klm71ad.qmd", levels));
}
BENCHMARK(BM_DriverReadsCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace klm::ct

BENCHMARK_MAIN();
