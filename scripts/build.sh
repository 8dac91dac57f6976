#!/usr/bin/env bash
# Configures and builds the Windows product (build/win) and, with --host, the native
# sanitizer build of the engine and parsers (build/host).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup-deps.sh
scripts/build-webp.sh build/win
jobs=$(nproc)
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$jobs"
if [ "${1:-}" = --host ]; then
  cmake -S . -B build/host -G Ninja -DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/host -j "$jobs"
fi
