#!/usr/bin/env bash
# Configures and builds the Windows product (build/win) and, with --host, the native
# sanitizer build of the engine and parsers (build/host). With --program only velmora.exe and
# what it needs are built (no tests or benchmarks).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup-deps.sh
scripts/build-webp.sh build/win
scripts/build-jpeg.sh build/win
jobs=$(nproc)
# The toolchain is read on the first configure only: CMake keeps it in the cache and warns that
# it is unused when it is given again.
win=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
[ -f build/win/CMakeCache.txt ] || win+=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B build/win "${win[@]}" >/dev/null
if [ "${1:-}" = --program ]; then
  cmake --build build/win -j "$jobs" --target velmora
  exit 0
fi
cmake --build build/win -j "$jobs"
if [ "${1:-}" = --host ]; then
  cmake -S . -B build/host -G Ninja -DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/host -j "$jobs"
fi
