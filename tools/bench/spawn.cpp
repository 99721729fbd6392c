/*
 * Runs programs as child processes and measures them. Spawn starts a program with posix_spawn,
 * sends its stdout and stderr to /dev/null, and reaps it with wait4, which also gives the kernel's
 * CPU accounting for that one child. PeakKib runs the program through the klm71_bench_peak helper,
 * which writes the peak to a file that is then read back. Command wraps an argv into a Runner.
 * RunInterleaved alternates a row's Runner with its floor's on every iteration, reports each row's
 * CPU time as the iteration time, and only after the timed loop takes the optional peak-memory
 * readings.
 */
#include "tools/bench/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// The child gets the environment as it stands, so anything set with setenv before the call (such
// as KLM71_ROOT) reaches it.
extern char** environ;

namespace klm::bench {

bool Spawn(const std::vector<std::string>& argv, RunCost* cost) {
  std::vector<char*> args;
  // posix_spawn takes char* const*; the pointers stay valid because `argv` outlives the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Open /dev/null as fd 1 first, then duplicate it onto fd 2: swapping the two actions would
  // point stderr at the parent's stdout.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: args[0] must be a path, since PATH is not searched.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, because it returns the rusage of this child alone.
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (cost) {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    // User plus system time, e.g. 0.012 s user and 0.003 s system gives 0.015 s. It is filled in
    // even when the exit status is nonzero.
    cost->seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  // A child killed by a signal, or one that exits with any status other than 0, counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {
// Takes a copy so that sorting leaves the caller's samples alone. For {3, 1, 2, 4}, sorting gives
// 1 2 3 4 and the result is (2+3)/2 = 2.5. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

long PeakKib(const std::vector<std::string>& argv) {
  const char* bin = std::getenv("KLM71_BUILD_BIN");
  const std::filesystem::path helper = std::filesystem::path(bin ? bin : KLM71_BENCH_BIN_DIR) / "klm71_bench_peak";
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() / ("klm71-bench-peak-" + std::to_string(getpid()));
  std::vector<std::string> args{helper.string(), report.string()};
  args.insert(args.end(), argv.begin(), argv.end());
  long kib = 0;
  // The helper exits with the program's own status, so a failing program leaves kib at 0 even if a
  // peak was written.
  if (Spawn(args)) std::ifstream(report) >> kib;
  std::error_code ignored;
  std::filesystem::remove(report, ignored);
  return kib;
}

Runner Command(std::vector<std::string> argv) {
  // The Runner owns its own argv, moved into the lambda.
  return [argv = std::move(argv)](RunCost& cost) { return Spawn(argv, &cost); };
}

void RunInterleaved(benchmark::State& state, const Pair& pair) {
  std::vector<double> rows, floors, ratios;
  long peak = 0, floor_peak = 0;
  bool row_first = true;
  for (auto _ : state) {
    RunCost row, floor;
    // `&&` short-circuits, so when the first run fails the second is not run in that round.
    const bool ok = row_first ? pair.row(row) && pair.floor(floor) : pair.floor(floor) && pair.row(row);
    row_first = !row_first;
    if (!ok) {
      state.SkipWithError("a row's or a floor's run failed");
      break;
    }
    // The reported time is CPU time, not wall time, which is why each benchmark that uses this
    // sets UseManualTime.
    state.SetIterationTime(row.seconds);
    rows.push_back(row.seconds);
    floors.push_back(floor.seconds);
    // A floor that reads 0 CPU seconds is left out of the ratios, so `ratios` can hold fewer
    // entries than `rows`.
    if (floor.seconds > 0) ratios.push_back(row.seconds / floor.seconds);
  }
  // These counters are written even after a failed round ends the loop early; they cover only the
  // rounds recorded so far.
  state.counters["row_s"] = Median(rows);
  state.counters["floor_s"] = Median(floors);
  state.counters["ratio"] = Median(ratios);
  if (!pair.row_program.empty() && !pair.floor_program.empty()) {
    // Three runs of each program after the timed loop, keeping the largest peak of each.
    for (int i = 0; i < 3; ++i) {
      peak = std::max(peak, PeakKib(pair.row_program));
      floor_peak = std::max(floor_peak, PeakKib(pair.floor_program));
    }
    // The memory counters appear only when both peaks were read; a 0 from a failed run suppresses
    // both.
    if (peak > 0 && floor_peak > 0) {
      state.counters["peak_kib"] = static_cast<double>(peak);
      state.counters["floor_peak_kib"] = static_cast<double>(floor_peak);
    }
  }
  if (pair.goal > 0) state.counters["goal"] = pair.goal;
  if (pair.memory_goal > 0) state.counters["memory_goal"] = pair.memory_goal;
}

}  // namespace klm::bench
