#!/usr/bin/env bash
# Builds velmora-bench natively (optimised, no sanitizers) and runs it; an argument picks
# one group. Set VELMORA_BENCH_WINE=1 to run the Windows build under Wine as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target velmora-bench -j "$(nproc)" >/dev/null
build/bench/bench/velmora-bench "$@"
if [ "${VELMORA_BENCH_WINE:-0}" = 1 ]; then
  scripts/build.sh >/dev/null
  . scripts/wine-env.sh
  trap velmora_wine_stop EXIT
  wine build/win/bench/velmora-bench.exe "$@"
fi
