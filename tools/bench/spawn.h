// Runs a program as the whole-process benchmarks do: posix_spawn, output to
// /dev/null, wait for its exit. Rows and their floors go through this one
// helper so that both pay the same spawn.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace klm::bench {

// What one run cost: the process's CPU seconds (user and system, as the
// kernel accounts them when it is reaped). On a machine whose cores are
// shared with other work, wall time mostly measures the wait for a core;
// the CPU a process uses is its own cost, and on a quiet machine a short
// command's wall time is about the same.
struct RunCost {
  double seconds = 0;
};

// argv[0] is the program's path. True when it ran and exited with 0.
bool Spawn(const std::vector<std::string>& argv, RunCost* cost = nullptr);

// One timed run of a row or a floor: fills in its cost, true when it worked.
using Runner = std::function<bool(RunCost&)>;

// A program run as Spawn runs it.
Runner Command(std::vector<std::string> argv);

// The peak resident memory of one run of a program, in KiB (0 when it
// failed), read through klm71_bench_peak so that the benchmark's own memory
// is not counted in.
long PeakKib(const std::vector<std::string>& argv);

// A row's run beside its floor's, with the goals of their ratios (0: none)
// and, for the memory line, the row's and the floor's program (none: no line).
struct Pair {
  Runner row, floor;
  double goal = 0, memory_goal = 0;
  std::vector<std::string> row_program = {}, floor_program = {};
};

// Runs the row and the floor in turn each iteration (the order swapped every
// round, so that a loaded machine's drift falls on both alike) and reports
// medians over the rounds: the iteration time is the row's run (use manual
// time), counters "row_s", "floor_s", "ratio" (the median of each round's
// row over floor), "goal", and with the programs "peak_kib",
// "floor_peak_kib" (the largest of three runs each, after the timed ones)
// and "memory_goal". scripts/bench.sh's table takes a row's floor and
// ratio from these counters where a row carries them.
void RunInterleaved(benchmark::State& state, const Pair& pair);

}  // namespace klm::bench
