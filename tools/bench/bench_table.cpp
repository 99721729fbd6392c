// Prints one table from the JSON output of Google Benchmark programs
// (--benchmark_format=json): operation, time, floor, ratio, goal, met.
//   BM_Row_<Op>[/args]     paired with BM_Floor_<Op>[/args] of the same file;
//                          ratio = row time / floor time, goal from the row's
//                          "goal" counter (met: ratio <= goal).
//                          A row that carries counters "floor_s" and "ratio"
//                          (its floor run in turn with it, tools/bench/spawn.h)
//                          takes them instead: time "row_s", the floor, the
//                          median of the rounds' ratios; with "peak_kib" and
//                          "floor_peak_kib" a second line gives peak memory,
//                          goal "memory_goal".
//   BM_Threads_<Op>        threads:2 items per second over threads:1 (goal
//                          1.8, met: ratio >= goal).
//   anything else          listed with its time alone.
// Usage: klm71_bench_table FILE.json...
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// One iteration run read from a file. name has been through Normalise, seconds is real time
// converted to seconds, and counters holds only the counters main copies.
struct Entry {
  std::string name;  // normalised: no time-mode, iteration or thread parts
  int threads = 1;
  double seconds = 0;
  double items_per_second = 0;
  std::optional<double> goal;
  std::string error;
  std::map<std::string, double> counters;  // of those the table reads
  // An absent counter reads 0, which callers treat as not given by testing for values above 0.
  double Counter(const std::string& counter) const {
    auto it = counters.find(counter);
    return it == counters.end() ? 0 : it->second;
  }
};

// Google Benchmark time units; any other unit, including "s", counts as seconds.
double UnitSeconds(const std::string& unit) {
  if (unit == "ns") return 1e-9;
  if (unit == "us") return 1e-6;
  if (unit == "ms") return 1e-3;
  return 1;
}

// "BM_Row_X/28/manual_time" and "BM_Floor_X/28/real_time" must pair, so the
// parts a benchmark adds for how it was timed or run are dropped.
std::string Normalise(const std::string& full, int& threads) {
  // Splits on '/', drops time-mode and run parts, and moves a "threads:N" value into threads:
  // "BM_Threads_X/threads:2/real_time" gives "BM_Threads_X" with threads 2. The loop runs while
  // start <= size so the part after the last slash is also read.
  std::string out;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t slash = full.find('/', start);
    if (slash == std::string::npos) slash = full.size();
    const std::string part = full.substr(start, slash - start);
    start = slash + 1;
    if (part == "real_time" || part == "manual_time" || part == "process_time") continue;
    if (part.rfind("iterations:", 0) == 0 || part.rfind("min_time:", 0) == 0 || part.rfind("repeats:", 0) == 0)
      continue;
    if (part.rfind("threads:", 0) == 0) {
      // substr(8) skips "threads:"; stoi throws on a value that is not a number.
      threads = std::stoi(part.substr(8));
      continue;
    }
    out += out.empty() ? part : "/" + part;
  }
  return out;
}

// Picks the largest unit the value reaches: 0.0042 gives "4.200 ms", 2.5e-7 gives "250 ns".
std::string Time(double seconds) {
  char buffer[32];
  if (seconds >= 1) std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
  else if (seconds >= 1e-3) std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1e3);
  else if (seconds >= 1e-6) std::snprintf(buffer, sizeof buffer, "%.2f us", seconds * 1e6);
  else std::snprintf(buffer, sizeof buffer, "%.0f ns", seconds * 1e9);
  return buffer;
}

std::string Number(double v, const char* format) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

std::string Mebibytes(double kib) { return Number(kib / 1024, "%.1f MiB"); }

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  if (auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

struct Row {
  std::string operation, time, floor, ratio, goal, met;
};

std::vector<Row> RowsOf(const std::string& file, const std::vector<Entry>& entries) {
  std::map<std::string, const Entry*> by_name;
  std::map<std::string, std::map<int, const Entry*>> by_threads;
  for (const Entry& e : entries) {
    if (e.name.rfind("BM_Threads_", 0) == 0) by_threads[e.name][e.threads] = &e;
    else by_name[e.name] = &e;
  }
  std::vector<Row> rows;
  // The program is the file's base name without ".json": "out/a.json" gives "a". Without a slash,
  // find_last_of gives npos and npos + 1 wraps to 0, so the whole name is kept.
  std::string program = file.substr(file.find_last_of('/') + 1);
  program = program.substr(0, program.rfind(".json"));
  for (const Entry& e : entries) {
    // Floor runs appear only through their rows and threads runs only in the pairs below, so
    // neither gets a line of its own.
    if (e.name.rfind("BM_Floor_", 0) == 0 || e.name.rfind("BM_Threads_", 0) == 0) continue;
    Row r{program + ": " + e.name, Time(e.seconds), "-", "-", "-", "-"};
    if (!e.error.empty()) {
      r.time = "error: " + e.error;
    } else if (e.name.rfind("BM_Row_", 0) == 0 && e.Counter("floor_s") > 0 && e.Counter("ratio") > 0) {
      r.operation = program + ": " + e.name.substr(7);
      const double ratio = e.Counter("ratio");
      r.time = Time(e.Counter("row_s"));
      r.floor = Time(e.Counter("floor_s"));
      r.ratio = Number(ratio, "%.2fx");
      if (e.goal) {
        r.goal = Number(*e.goal, "<= %.2fx");
        r.met = ratio <= *e.goal ? "yes" : "NO";
      }
      rows.push_back(r);
      // The memory line appears only when both peaks are positive; a memory_goal of 0 or none
      // leaves goal and met as "-".
      const double peak = e.Counter("peak_kib"), floor_peak = e.Counter("floor_peak_kib");
      if (peak > 0 && floor_peak > 0) {
        Row m{r.operation + " (peak memory)", Mebibytes(peak), Mebibytes(floor_peak),
              Number(peak / floor_peak, "%.2fx"), "-", "-"};
        if (const double goal = e.Counter("memory_goal"); goal > 0) {
          m.goal = Number(goal, "<= %.2fx");
          m.met = peak / floor_peak <= goal ? "yes" : "NO";
        }
        rows.push_back(m);
      }
      // The row was already pushed ahead of its memory line so the two stay adjacent; continue
      // skips the push at the end of the loop.
      continue;
    } else if (e.name.rfind("BM_Row_", 0) == 0) {
      r.operation = program + ": " + e.name.substr(7);
      // The floor is found by swapping the prefix in the normalised name, so arguments such as
      // "/28" must match too. A missing, failed or zero-time floor leaves floor, ratio, goal and
      // met as "-".
      const auto floor = by_name.find(Replace(e.name, "BM_Row_", "BM_Floor_"));
      if (floor != by_name.end() && floor->second->error.empty() && floor->second->seconds > 0) {
        const double ratio = e.seconds / floor->second->seconds;
        r.floor = Time(floor->second->seconds);
        r.ratio = Number(ratio, "%.2fx");
        if (e.goal) {
          r.goal = Number(*e.goal, "<= %.2fx");
          r.met = ratio <= *e.goal ? "yes" : "NO";
        }
      }
    }
    rows.push_back(r);
  }
  // Threads rows come after all others, in name order. A ratio needs both the one- and two-thread
  // runs and a positive one-thread rate; otherwise only the fixed 1.8 goal is shown.
  for (const auto& [name, runs] : by_threads) {
    const auto one = runs.find(1), two = runs.find(2);
    Row r{program + ": " + name.substr(11) + " (2 threads / 1)", "-", "-", "-", ">= 1.80x", "-"};
    if (one != runs.end() && two != runs.end() && one->second->items_per_second > 0) {
      const double ratio = two->second->items_per_second / one->second->items_per_second;
      r.time = Number(two->second->items_per_second, "%.0f/s");
      r.floor = Number(one->second->items_per_second, "%.0f/s");
      r.ratio = Number(ratio, "%.2fx");
      r.met = ratio >= 1.8 ? "yes" : "NO";
    }
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Row> rows;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    // With no callback and exceptions off, input that is not JSON yields a discarded value instead
    // of throwing, so the file is reported, the exit status becomes 1, and the other files still
    // print.
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("benchmarks")) {
      std::fprintf(stderr, "%s: not the JSON output of a benchmark program\n", argv[i]);
      status = 1;
      continue;
    }
    std::vector<Entry> entries;
    for (const json& b : doc["benchmarks"]) {
      // Only per-run entries are read; aggregate entries from repetitions are skipped, and an
      // entry without run_type counts as a run.
      if (b.value("run_type", "iteration") != "iteration") continue;
      Entry e;
      e.name = Normalise(b.value("name", ""), e.threads);
      e.seconds = b.value("real_time", 0.0) * UnitSeconds(b.value("time_unit", "ns"));
      e.items_per_second = b.value("items_per_second", 0.0);
      if (b.contains("goal") && b["goal"].is_number()) e.goal = b["goal"].get<double>();
      for (const char* c : {"row_s", "floor_s", "ratio", "peak_kib", "floor_peak_kib", "memory_goal"})
        if (b.contains(c) && b[c].is_number()) e.counters[c] = b[c].get<double>();
      if (b.value("error_occurred", false)) e.error = b.value("error_message", "failed");
      entries.push_back(e);
    }
    for (Row& r : RowsOf(argv[i], entries)) rows.push_back(std::move(r));
  }
  const Row head{"operation", "time", "floor", "ratio", "goal", "met?"};
  // Column widths are the widest cell of the header and every row, found before printing so all
  // lines align.
  std::size_t w[6] = {};
  auto widen = [&](const Row& r) {
    const std::string* cells[] = {&r.operation, &r.time, &r.floor, &r.ratio, &r.goal, &r.met};
    for (int c = 0; c < 6; ++c) w[c] = std::max(w[c], cells[c]->size());
  };
  widen(head);
  for (const Row& r : rows) widen(r);
  auto print = [&](const Row& r) {
    const std::string* cells[] = {&r.operation, &r.time, &r.floor, &r.ratio, &r.goal, &r.met};
    std::string line = "|";
    // Each cell is padded with spaces to its column's width between pipe separators.
    for (int c = 0; c < 6; ++c) line += " " + *cells[c] + std::string(w[c] - cells[c]->size(), ' ') + " |";
    std::puts(line.c_str());
  };
  print(head);
  std::string rule = "|";
  // Each column's rule is its width plus the two spaces around the cell.
  for (std::size_t c : w) rule += std::string(c + 2, '-') + "|";
  std::puts(rule.c_str());
  for (const Row& r : rows) print(r);
  // 1 if any file could not be read as benchmark JSON, else 0; a goal marked NO leaves it
  // unchanged.
  return status;
}
