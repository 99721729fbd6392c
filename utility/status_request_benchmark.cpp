// A status request against the simulator, as a ratio to its wire time: the
// 5 + 32 bytes of request and reply at ten bit times a byte. The simulator
// paces its replies at the line rate (--wire-time), as a real line would, so
// what the ratio shows beyond 1 is the request's own overhead. Goal: at most
// 1.2 times the wire time plus a small fixed delay.
// Counters: wire_ms, mean_ms, ratio (mean / wire) and over_ms (mean - wire).
// The floor is the same exchange with the simulator done by hand on the open
// line: the request's bytes written, the reply's bytes read as they come.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/ports.h"
#include "platform/testing/temp_root.h"
#include "utility/printer_commands.h"
#include "utility/printer_requests.h"
#include "utility/serial_link.h"
#include "utility/testing/sim_process.h"

namespace {

namespace util = klm::utility;

constexpr double kWireBytes = 5 + 32;

// The simulator on COM1: at `rate`, its replies paced at the line rate or not.
struct PacedLine {
  klm::testing::TempRoot root;
  std::unique_ptr<util::testing::SimProcess> sim;
  std::unique_ptr<util::SerialChannel> port;

  PacedLine(std::uint32_t rate, bool wire_time) {
    util::testing::SimOptions options;
    options.printer.baud_rate = rate;
    options.misbehaviour.wire_time = wire_time;
    sim = util::testing::SimProcess::Start(options, "COM1:", "");
    if (!sim) return;
    auto opened = util::OpenTermiosChannel(*klm::platform::PortDevice("COM1:"));
    if (opened && util::SetRequestTimeouts(**opened)) port = std::move(*opened);
  }
};

void BM_Row_StatusRequest(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  PacedLine line(rate, state.range(1) != 0);
  if (!line.port) {
    state.SkipWithError("the simulator's line cannot be opened");
    return;
  }
  auto port = &line.port;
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
  // 1.2 x wire time + 1 ms, for the paced line; the unpaced runs only show.
  if (state.range(1) != 0) state.counters["goal"] = (1.2 * wire_ms + 1) / wire_ms;
}

void BM_Floor_StatusRequest(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  PacedLine line(rate, state.range(1) != 0);
  if (!line.port || !util::ConfigureLine(*line.port, std::to_string(rate))) {
    state.SkipWithError("the simulator's line cannot be opened");
    return;
  }
  std::array<std::uint8_t, 64> reply{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = line.port->Write(util::kSwitchCommandMode).ok() && line.port->Write(util::kStatusRequest).ok();
    std::size_t got = 0;
    while (ok && got < util::kReplySize) {
      auto n = line.port->Read(std::span(reply).subspan(got, util::kReplySize - got));
      ok = n.ok();
      if (ok) got += *n;
      if (ok && *n == 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) ok = false;
    }
    if (!ok) state.SkipWithError("no status reply");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
// {rate, paced by the simulator}: the paced runs are the measure; the unpaced
// ones show the request's overhead alone.
void StatusRequestRuns(benchmark::internal::Benchmark* b) {
  b->ArgNames({"baud", "wire_time"})
      ->Args({9600, 1})
      ->Args({115200, 1})
      ->Args({9600, 0})
      ->Args({115200, 0})
      ->Iterations(20)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Row_StatusRequest)->Apply(StatusRequestRuns);
BENCHMARK(BM_Floor_StatusRequest)->Apply(StatusRequestRuns);

}  // namespace

BENCHMARK_MAIN();
