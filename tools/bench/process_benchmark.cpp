// Whole-process timings: the programs as the paper-format editor and the
// spooler's administrators start them, each beside a trivial program
// spawned the same way in the same run.
//   BM_Row_Pipeline/N     KLM71pc then KLM71cv on a source of N formats
//                         (27: the shipped catalogue), as the editor runs them.
//                         Its time leaves out the durable writes' syncs: the
//                         same three files written and synced in the same
//                         folder, measured after each run (counters
//                         pipeline_ms, syncs_ms). Floor: two trivial spawns.
//   BM_Row_Klm71PrinterList, BM_Row_Klm71CapsPapers: `klm71 printer list
//                         --json` and `klm71 caps PRINTER DC_PAPERS` on an
//                         installed printer. Floor: one trivial spawn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "paper-data/source_text.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "tools/bench/spawn.h"

namespace klm::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrinter = "LM-7100";

// One machine root for the run: the package installed by the built klm71,
// a printer added, and a source of each size beside the programs.
struct Machine {
  fs::path root, bin, driver, temp, trivial;
  bool ready = false;

  Machine() {
    std::string pattern = (fs::temp_directory_path() / "klm71-process-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    setenv("KLM71_ROOT", root.c_str(), 1);
    setenv("KLM71_ADMIN", "1", 1);
    const char* env = std::getenv("KLM71_BUILD_BIN");
    bin = env ? env : KLM71_BENCH_BIN_DIR;
    trivial = bin / "klm71_bench_trivial";
    temp = root / "temp";
    fs::create_directories(temp);
    const std::string klm71 = (bin / "klm71").string();
    ready = Spawn({klm71, "-q", "install"}) && Spawn({klm71, "-q", "printer", "add", kPrinter, "--port", "COM1:"});
    driver = platform::DriverDataDirectory();
  }
  ~Machine() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// The shipped presets as N custom formats: repeated past the 27 with ids and
// names of their own, as a user's list would hold them.
Result<std::string> SourceOf(int formats) {
  auto text = paperdata::SourceText::Load(fs::path(KLM71_SOURCE_DIR) / "data" / "klm71ad.txt", 1252);
  if (!text) return text.error();
  paperdata::SourceHeader header;
  if (!paperdata::ReadSourceHeader(*text, header)) return MakeError(ERROR_INVALID_DATA, "shipped header");
  std::vector<paperdata::SourcePaper> shipped;
  for (int k = 0;; ++k) {
    paperdata::SourcePaper p;
    if (!paperdata::ReadSourcePaper(*text, k, p, 0, 0).read) break;
    shipped.push_back(p);
  }
  if (shipped.empty()) return MakeError(ERROR_INVALID_DATA, "shipped papers");
  std::vector<paperdata::SourcePaper> papers;
  for (int i = 0; i < formats; ++i) {
    paperdata::SourcePaper p = shipped[static_cast<std::size_t>(i) % shipped.size()];
    if (i >= static_cast<int>(shipped.size())) {
      p.head.nPaperSize = static_cast<std::int16_t>(317 + i);
      const std::string name = "Label " + std::to_string(i);
      paperdata::CopyToField(std::u16string(name.begin(), name.end()), p.head.szPaperName_mm);
    }
    papers.push_back(p);
  }
  return paperdata::FormatSource(header, papers, 1252);
}

struct Pipeline {
  fs::path dir, sync_dir;
  std::vector<std::string> compiler, converter;
  std::map<std::string, std::vector<std::uint8_t>> outputs;  // file name -> bytes of a run

  bool Run() const { return Spawn(compiler) && Spawn(converter); }
  // The durable writes the two programs make, without the programs.
  bool Syncs() const {
    for (const auto& [name, bytes] : outputs)
      if (!platform::WriteFileAtomic(sync_dir / name, bytes)) return false;
    return true;
  }
};

Result<Pipeline> MakePipeline(Machine& m, int formats) {
  Pipeline p;
  p.dir = m.temp / ("pipeline" + std::to_string(formats));
  p.sync_dir = p.dir / "syncs";
  fs::create_directories(p.sync_dir);
  auto source = SourceOf(formats);
  if (!source) return source.error();
  const auto* data = reinterpret_cast<const std::uint8_t*>(source->data());
  if (auto written = platform::WriteFileAtomic(p.dir / "KLM71ed.txt", std::span(data, source->size())); !written)
    return written.error();
  const std::string d = p.dir.string();
  p.compiler = {(m.driver / "KLM71pc").string(), "/S", "/L=" + d + "/log.txt", d + "/KLM71ed.txt", d + "/KLM71ed.qmd"};
  p.converter = {(m.driver / "KLM71cv").string(), d + "/KLM71ed.qmd", d + "/pdt15.bin"};
  if (!p.Run()) return MakeError(ERROR_GEN_FAILURE, "the compiler or the converter failed");
  for (const char* name : {"log.txt", "KLM71ed.qmd", "pdt15.bin"}) {
    auto bytes = platform::ReadWholeFile(p.dir / name);
    if (!bytes) return MakeError(ERROR_FILE_NOT_FOUND, std::string(name) + " was not written");
    p.outputs[name] = std::move(*bytes);
  }
  return p;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_Row_Pipeline(benchmark::State& state) {
  Machine& m = TheMachine();
  auto pipeline = m.ready ? MakePipeline(m, static_cast<int>(state.range(0))) : MakeError(ERROR_GEN_FAILURE, "");
  if (!pipeline) {
    state.SkipWithError(("no pipeline: " + pipeline.error().message).c_str());
    return;
  }
  double run_s = 0, sync_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool ran = pipeline->Run();
    const auto t1 = Clock::now();
    const bool synced = pipeline->Syncs();
    const auto t2 = Clock::now();
    if (!ran || !synced) state.SkipWithError("a run failed");
    run_s += Seconds(t1 - t0);
    sync_s += Seconds(t2 - t1);
    state.SetIterationTime(std::max(0.0, Seconds((t1 - t0) - (t2 - t1))));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pipeline_ms"] = run_s * 1000 / n;
  state.counters["syncs_ms"] = sync_s * 1000 / n;
  state.counters["goal"] = 3;
}
BENCHMARK(BM_Row_Pipeline)->Arg(10)->Arg(27)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Floor_Pipeline(benchmark::State& state) {
  Machine& m = TheMachine();
  for (auto _ : state)
    if (!Spawn({m.trivial.string()}) || !Spawn({m.trivial.string()})) state.SkipWithError("the trivial program failed");
}
BENCHMARK(BM_Floor_Pipeline)->Arg(10)->Arg(27)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void Klm71(benchmark::State& state, const std::vector<std::string>& args, double goal) {
  Machine& m = TheMachine();
  if (!m.ready) {
    state.SkipWithError("the package could not be installed");
    return;
  }
  std::vector<std::string> argv{(m.bin / "klm71").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  for (auto _ : state)
    if (!Spawn(argv)) state.SkipWithError("klm71 failed");
  state.counters["goal"] = goal;
}

void BM_Row_Klm71PrinterList(benchmark::State& state) { Klm71(state, {"printer", "list", "--json"}, 1.5); }
BENCHMARK(BM_Row_Klm71PrinterList)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Row_Klm71CapsPapers(benchmark::State& state) { Klm71(state, {"caps", kPrinter, "DC_PAPERS"}, 2); }
BENCHMARK(BM_Row_Klm71CapsPapers)->UseRealTime()->Unit(benchmark::kMillisecond);

void TrivialSpawn(benchmark::State& state) {
  Machine& m = TheMachine();
  for (auto _ : state)
    if (!Spawn({m.trivial.string()})) state.SkipWithError("the trivial program failed");
}
void BM_Floor_Klm71PrinterList(benchmark::State& state) { TrivialSpawn(state); }
BENCHMARK(BM_Floor_Klm71PrinterList)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_Floor_Klm71CapsPapers(benchmark::State& state) { TrivialSpawn(state); }
BENCHMARK(BM_Floor_Klm71CapsPapers)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace klm::bench

BENCHMARK_MAIN();
