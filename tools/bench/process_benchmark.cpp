// Whole-process timings: the programs as a user, a script, the paper-format
// editor and the spooler's administrators start them, each run in turn with
// its floor in the same run (tools/bench/spawn.h); times are the processes'
// CPU time, ratios medians of the rounds' ratios, and peak memory stands
// beside the floor's where a row reports it.
//   Pipeline/N            KLM71pc then KLM71cv on a source of N formats
//                         (27: the shipped catalogue), as the editor runs them
//                         (their CPU time: waiting for the syncs of their
//                         durable writes is not in it). Floor: two spawns of
//                         /bin/true.
//   Klm71PrinterList/printers:N  `klm71 printer list --json` on a machine of
//                         N printers (1, 100, 1000). Floor: a C++ hello-world.
//   Klm71CapsPapers/printers:N   `klm71 caps LM-7100 DC_PAPERS` on the same
//                         machines: it names one printer, so no goal grows
//                         with N. Floor: the hello-world.
//   Klm71CapsPapers/papers:N     the same on one printer whose catalogue
//                         answers N papers: 28 (shipped), 51 (shipped and 23
//                         user formats), 128 (100 custom formats), 224 (100
//                         presets, 100 custom formats, 23 user formats).
//   Klm71Preferences, KLM71ctCancel: `klm71 preferences` and the paper-format
//                         editor shown under the offscreen platform, one
//                         screenshot, closed. Floor: a Qt Widgets program
//                         showing one dialog, one screenshot, closed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver-ui/core/user_formats.h"
#include "paper-data/qmd_compile.h"
#include "paper-data/qmd_file.h"
#include "paper-data/source_text.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "tools/bench/spawn.h"

namespace klm::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPrinter = "LM-7100";
constexpr const char* kDriver = "Koravel LM-7100";

fs::path Bin() {
  const char* env = std::getenv("KLM71_BUILD_BIN");
  return env ? env : KLM71_BENCH_BIN_DIR;
}

// The run's folder, removed when the program ends.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "klm71-process-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};
Folder& RunFolder() {
  static Folder folder;
  return folder;
}

void UseRoot(const fs::path& root) {
  setenv("KLM71_ROOT", root.c_str(), 1);
  setenv("KLM71_ADMIN", "1", 1);
}

// The shipped presets, read from the shipped source.
const std::vector<paperdata::SourcePaper>& Shipped(paperdata::SourceHeader& header) {
  static paperdata::SourceHeader h;
  static std::vector<paperdata::SourcePaper> papers = [] {
    std::vector<paperdata::SourcePaper> list;
    auto text = paperdata::SourceText::Load(fs::path(KLM71_SOURCE_DIR) / "data" / "klm71ad.txt", 1252);
    if (!text || !paperdata::ReadSourceHeader(*text, h)) return list;
    for (int k = 0;; ++k) {
      paperdata::SourcePaper p;
      if (!paperdata::ReadSourcePaper(*text, k, p, 0, 0).read) break;
      list.push_back(p);
    }
    return list;
  }();
  header = h;
  return papers;
}

// N formats made from the shipped ones, with ids from `first_id` and names
// of their own, as source text.
std::vector<paperdata::SourcePaper> Formats(int n, int first_id) {
  paperdata::SourceHeader header;
  const auto& shipped = Shipped(header);
  std::vector<paperdata::SourcePaper> papers;
  for (int i = 0; i < n && !shipped.empty(); ++i) {
    paperdata::SourcePaper p = shipped[static_cast<std::size_t>(i) % shipped.size()];
    p.head.nPaperSize = static_cast<std::int16_t>(first_id + i);
    const std::string name = "Label " + std::to_string(first_id + i);
    paperdata::CopyToField(std::u16string(name.begin(), name.end()), p.head.szPaperName_mm);
    paperdata::CopyToField(std::u16string(name.begin(), name.end()), p.head.szPaperName_inch);
    papers.push_back(p);
  }
  return papers;
}

Result<std::string> SourceOf(const std::vector<paperdata::SourcePaper>& papers) {
  paperdata::SourceHeader header;
  Shipped(header);
  return paperdata::FormatSource(header, papers, 1252);
}

bool WriteCompiled(const fs::path& file, int n, int first_id) {
  auto text = SourceOf(Formats(n, first_id));
  if (!text) return false;
  auto outcome = paperdata::CompileSource(paperdata::SourceText(*text, 1252), "benchmark");
  return outcome.qmd && platform::WriteFileAtomic(file, paperdata::SerializeQmd(*outcome.qmd));
}

bool WriteUserFormats(int n, int base_id) {
  std::vector<driver::UserFormat> formats(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    std::memset(&formats[i], 0, sizeof formats[i]);
    std::snprintf(formats[i].name, sizeof formats[i].name, "Format %zu", i + 1);
    formats[i].base_paper_id = base_id;
    formats[i].length_hundredth_mm = static_cast<std::uint32_t>(3000 + 100 * i);
  }
  return static_cast<bool>(driver::WriteUserFormats(formats));
}

// A machine root: the package installed by the built klm71, the printer
// "LM-7100" added by it, then `printers` - 1 more and the catalogue's
// extras written in-process.
struct Site {
  int printers = 1, presets = 0, customs = 0, user_formats = 0;
  bool operator<(const Site& o) const {
    return std::tie(printers, presets, customs, user_formats) <
           std::tie(o.printers, o.presets, o.customs, o.user_formats);
  }
};

struct Machine {
  fs::path root;
  bool ready = false;
};

const Machine& MachineFor(const Site& site) {
  static std::map<Site, Machine> machines;
  Machine& m = machines[site];
  if (m.root.empty()) {
    m.root = RunFolder().path / ("site-" + std::to_string(machines.size()));
    fs::create_directories(m.root);
    UseRoot(m.root);
    const std::string klm71 = (Bin() / "klm71").string();
    m.ready = Spawn({klm71, "-q", "install"}) && Spawn({klm71, "-q", "printer", "add", kPrinter, "--port", "COM1:"});
    for (int i = 2; m.ready && i <= site.printers; ++i)
      m.ready = static_cast<bool>(platform::AddPrinter({"Printer " + std::to_string(i), kDriver, "COM1:"}));
    const fs::path data = platform::DriverDataDirectory();
    if (m.ready && site.presets) m.ready = WriteCompiled(data / "klm71ad.qmd", site.presets, 613);
    if (m.ready && site.customs) m.ready = WriteCompiled(data / "klm71ed.qmd", site.customs, 513);
    if (m.ready && site.user_formats) {
      paperdata::SourceHeader header;
      const int base = site.presets ? 613 : Shipped(header).front().head.nPaperSize;
      m.ready = WriteUserFormats(site.user_formats, base);
    }
  }
  UseRoot(m.root);
  return m;
}

std::string Hello() { return (Bin() / "klm71_bench_hello").string(); }

std::vector<std::string> QtDialog();

// A short command beside the hello-world; with `memory`, its peak memory
// beside the bare Qt dialog's, whose fraction a command without a window
// stays under.
constexpr double kCommandMemoryGoal = 0.5;

void Klm71Row(benchmark::State& state, const Site& site, std::vector<std::string> args, double goal,
              bool memory = false) {
  const Machine& m = MachineFor(site);
  if (!m.ready) {
    state.SkipWithError("the machine could not be set up");
    return;
  }
  args.insert(args.begin(), (Bin() / "klm71").string());
  Pair pair{Command(args), Command({Hello()}), goal, 0};
  if (memory) pair.memory_goal = kCommandMemoryGoal, pair.row_program = args, pair.floor_program = QtDialog();
  RunInterleaved(state, pair);
}

// Printers on the machine: a command that lists them may grow with them,
// one that names a printer may not.
void BM_Row_Klm71PrinterList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Klm71Row(state, {n}, {"printer", "list", "--json"}, n == 1 ? 1.3 : 0);
  state.counters["printers"] = n;
}
BENCHMARK(BM_Row_Klm71PrinterList)->ArgName("printers")->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void BM_Row_Klm71CapsPapers(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Klm71Row(state, {n}, {"caps", kPrinter, "DC_PAPERS"}, 1.6, n == 1);
  state.counters["printers"] = n;
}
BENCHMARK(BM_Row_Klm71CapsPapers)->ArgName("printers")->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// The catalogue's size: arg is the answer's length.
void BM_Row_Klm71CapsCatalogue(benchmark::State& state) {
  const int papers = static_cast<int>(state.range(0));
  Site site;
  if (papers == 51) site.user_formats = 23;
  if (papers == 128) site.customs = 100;
  if (papers == 224) site.presets = 100, site.customs = 100, site.user_formats = 23;
  Klm71Row(state, site, {"caps", kPrinter, "DC_PAPERS"}, 1.6, papers == 224);
  state.counters["papers"] = papers;
}
BENCHMARK(BM_Row_Klm71CapsCatalogue)->ArgName("papers")->Arg(28)->Arg(51)->Arg(128)->Arg(224)->UseManualTime()->Unit(
    benchmark::kMillisecond);

// --- The pipeline ---

struct Pipeline {
  fs::path dir;
  std::vector<std::string> compiler, converter;

  // The two programs' CPU time: waiting for their durable writes' syncs is
  // not in it, and the disk's speed is no part of what the programs cost.
  bool Run(RunCost& cost) const {
    RunCost pc, cv;
    if (!Spawn(compiler, &pc) || !Spawn(converter, &cv)) return false;
    cost.seconds = pc.seconds + cv.seconds;
    return true;
  }
};

Result<Pipeline> MakePipeline(int formats) {
  const Machine& m = MachineFor({});
  if (!m.ready) return MakeError(ERROR_GEN_FAILURE, "the machine could not be set up");
  paperdata::SourceHeader header;
  std::vector<paperdata::SourcePaper> papers = Shipped(header);
  papers.resize(std::min<std::size_t>(papers.size(), static_cast<std::size_t>(formats)));
  if (formats > static_cast<int>(papers.size())) {
    // Numbers after the shipped ones: the compiler refuses a number given twice.
    int next = 0;
    for (const auto& p : papers) next = std::max(next, static_cast<int>(p.head.nPaperSize) + 1);
    auto more = Formats(formats - static_cast<int>(papers.size()), next);
    papers.insert(papers.end(), more.begin(), more.end());
  }
  auto source = SourceOf(papers);
  if (!source) return source.error();
  Pipeline p;
  p.dir = RunFolder().path / ("pipeline" + std::to_string(formats));
  fs::create_directories(p.dir);
  const auto* data = reinterpret_cast<const std::uint8_t*>(source->data());
  if (auto written = platform::WriteFileAtomic(p.dir / "KLM71ed.txt", std::span(data, source->size())); !written)
    return written.error();
  const std::string d = p.dir.string();
  const fs::path driver = platform::DriverDataDirectory();
  p.compiler = {(driver / "KLM71pc").string(), "/S", "/L=" + d + "/log.txt", d + "/KLM71ed.txt", d + "/KLM71ed.qmd"};
  p.converter = {(driver / "KLM71cv").string(), d + "/KLM71ed.qmd", d + "/pdt15.bin"};
  if (!Spawn(p.compiler) || !Spawn(p.converter)) return MakeError(ERROR_GEN_FAILURE, "the compiler or the converter failed");
  return p;
}

void BM_Row_Pipeline(benchmark::State& state) {
  auto pipeline = MakePipeline(static_cast<int>(state.range(0)));
  if (!pipeline) {
    state.SkipWithError(("no pipeline: " + pipeline.error().message).c_str());
    return;
  }
  const std::vector<std::string> yes{"/bin/true"};
  RunInterleaved(state, {[&](RunCost& cost) { return pipeline->Run(cost); },
                         [&](RunCost& cost) {
                           RunCost a, b;
                           if (!Spawn(yes, &a) || !Spawn(yes, &b)) return false;
                           cost.seconds = a.seconds + b.seconds;
                           return true;
                         },
                         3, 0});
}
BENCHMARK(BM_Row_Pipeline)->Arg(10)->Arg(27)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- Windows under the offscreen platform ---

// A window of the package may use half as much again as the bare dialog: it
// loads the driver, its resources and the catalogue besides Qt.
constexpr double kWindowMemoryGoal = 1.5;

fs::path ScriptFile(const std::string& name, const std::string& text) {
  const fs::path file = RunFolder().path / name;
  std::ofstream(file) << text;
  return file;
}

std::vector<std::string> QtDialog() {
  const fs::path shots = RunFolder().path / "floor-shots";
  fs::create_directories(shots);
  return {(Bin() / "klm71_bench_qt_dialog").string(), (shots / "dialog.png").string()};
}

// `klm71 preferences` as an application opens it, one screenshot, OK.
void BM_Row_Klm71Preferences(benchmark::State& state) {
  const Machine& m = MachineFor({});
  if (!m.ready) return state.SkipWithError("the machine could not be set up");
  const fs::path shots = RunFolder().path / "preferences-shots";
  const fs::path script = ScriptFile("preferences.txt", "click 1\n");
  const std::vector<std::string> row{(Bin() / "klm71").string(), "preferences", kPrinter, "--script", script.string(),
                                     "--screenshots", shots.string()};
  RunInterleaved(state, {Command(row), Command(QtDialog()), 0, kWindowMemoryGoal, row, QtDialog()});
}
BENCHMARK(BM_Row_Klm71Preferences)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// The paper-format editor opened on the machine's catalogue, one
// screenshot, closed.
void BM_Row_KLM71ctShown(benchmark::State& state) {
  const Machine& m = MachineFor({});
  if (!m.ready) return state.SkipWithError("the machine could not be set up");
  const fs::path shots = RunFolder().path / "editor-shots";
  const fs::path script = ScriptFile("editor.txt", "close\n");
  const std::vector<std::string> row{(platform::DriverDataDirectory() / "KLM71ct").string(), "/m", "--script",
                                     script.string(), "--screenshots", shots.string()};
  RunInterleaved(state, {Command(row), Command(QtDialog()), 0, kWindowMemoryGoal, row, QtDialog()});
}
BENCHMARK(BM_Row_KLM71ctShown)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace klm::bench

BENCHMARK_MAIN();
