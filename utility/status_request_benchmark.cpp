// A status request against the simulator, as a ratio to its wire time: the
// 5 + 32 bytes of request and reply at ten bit times a byte. The simulator
// paces its replies at the line rate (--wire-time), as a real line would, so
// what the ratio shows beyond 1 is the request's own overhead. Goal: at most
// 1.2 times the wire time plus a small fixed delay.
// Counters: wire_ms, mean_ms, ratio (mean / wire) and over_ms (mean - wire).
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/ports.h"
#include "platform/testing/temp_root.h"
#include "utility/printer_requests.h"
#include "utility/serial_link.h"
#include "utility/testing/sim_process.h"

namespace {

namespace util = klm::utility;

constexpr double kWireBytes = 5 + 32;

void StatusRequest(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  klm::testing::TempRoot root;
  util::testing::SimOptions options;
  options.printer.baud_rate = rate;
  options.misbehaviour.wire_time = state.range(1) != 0;
  auto sim = util::testing::SimProcess::Start(options, "COM1:", "");
  if (!sim) {
    state.SkipWithError("the simulator did not start");
    return;
  }
  auto port = util::OpenTermiosChannel(*klm::platform::PortDevice("COM1:"));
  if (!port || !util::SetRequestTimeouts(**port)) {
    state.SkipWithError("the simulator's line cannot be opened");
    return;
  }
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = util::SerialStatusRequest(**port, rate, util::SystemClock()).ok();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) state.SkipWithError("no status reply");
    total_ms += ms;
    state.SetIterationTime(ms / 1000.0);
  }
  const double wire_ms = kWireBytes * 10 * 1000 / rate;
  const double mean_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["wire_ms"] = wire_ms;
  state.counters["mean_ms"] = mean_ms;
  state.counters["ratio"] = mean_ms / wire_ms;
  state.counters["over_ms"] = mean_ms - wire_ms;
}
// {rate, paced by the simulator}: the paced runs are the measure; the unpaced
// ones show the request's overhead alone.
BENCHMARK(StatusRequest)
    ->ArgNames({"baud", "wire_time"})
    ->Args({9600, 1})
    ->Args({115200, 1})
    ->Args({9600, 0})
    ->Args({115200, 0})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
