#!/usr/bin/env bash
# Builds the benchmarks in their own Release folder (build/bench) and runs
# every one, then prints one table: operation, time, the floor measured in
# the same run, their ratio, the goal and whether it is met. Not part of CI.
#   scripts/bench.sh            build, run, print the table
#   BENCH_MIN_TIME=0.5 ...      seconds per benchmark (default 0.2)
#   BENCH_BUILD=build/default   measure an existing build folder instead (its
#                               own build type kept, benchmarks switched on):
#                               saves a Release build where one is at hand
# JSON of the run stays in the build folder's results/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# What the benchmarks need beyond the package's own build.
packages=(build-essential cmake ninja-build pkg-config libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev zlib1g-dev qt6-base-dev libgl-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root once, or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null || true
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

build=${BENCH_BUILD:-build/bench}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ -n "${BENCH_BUILD:-}" ] && [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DKLM71_BENCHMARKS=ON >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLM71_BENCHMARKS=ON "${launcher[@]}" >/dev/null
fi

benchmarks=(driver_capabilities_benchmark paperdata_benchmark utility_status_request_benchmark
            utility_silent_printer_benchmark klm71ct_benchmark driver_preferences_benchmark klm71_process_benchmark)
# A benchmark that needs Qt is not there when the build has no Qt.
# The target list is read once: grep -q on the pipe would end it early, and
# pipefail would then drop targets at random.
known=$(cmake --build "$build" --target help)
targets=()
for b in "${benchmarks[@]}"; do
  grep -q "^$b:" <<<"$known" && targets+=("$b")
done
nice cmake --build "$build" --target "${targets[@]}" klm71_bench_table

results=$build/results
rm -rf "$results"
mkdir -p "$results"
export KLM71_BUILD_BIN=$(cd "$build/bin" && pwd) QT_QPA_PLATFORM=offscreen
for b in "${targets[@]}"; do
  echo "== $b" >&2
  "$build/bin/$b" --benchmark_format=json --benchmark_out_format=json --benchmark_out="$results/$b.json" \
    --benchmark_min_time="${BENCH_MIN_TIME:-0.2}" >/dev/null || echo "$b failed" >&2
done
echo "$(date -u +%Y-%m-%d), $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg), $(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2) build"
"$build/bin/klm71_bench_table" "$results"/*.json
