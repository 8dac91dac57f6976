#!/usr/bin/env bash
# Configures and builds the Windows product (build/win) and, with --host, the native
# sanitizer build of the engine and parsers (build/host). With --program only velmora.exe and
# what it needs are built (no tests or benchmarks).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# One build of this tree at a time: a second start (run.sh side by side, or the tests) waits
# for the first and then finds its work done. The lock goes with this script's end.
mkdir -p build
exec 9>build/build.lock
if ! flock -n 9; then
  echo "Waiting for another build of this tree to finish..." >&2
  flock 9
fi
scripts/setup-deps.sh
# The libraries' scripts run only when something they look at changed.
. scripts/debian-source.sh
debian_library_current build/win/deps/webp scripts/build-webp.sh || scripts/build-webp.sh build/win
debian_library_current build/win/deps/jpeg scripts/build-jpeg.sh || scripts/build-jpeg.sh build/win
jobs=$(nproc)
# A build folder is configured once: afterwards the build itself configures it again when a
# CMake file, a folder's list of sources or one of the libraries above changes. The toolchain is
# read on the first configure only, which an existing cache keeps.
configure() {
  local dir=$1
  shift
  [ -f "$dir/build.ninja" ] && return 0
  [ -f "$dir/CMakeCache.txt" ] || set -- "$@" "${toolchain[@]}"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
configure build/win -DCMAKE_BUILD_TYPE=Release
if [ "${1:-}" = --program ]; then
  cmake --build build/win -j "$jobs" --target velmora
  exit 0
fi
cmake --build build/win -j "$jobs"
if [ "${1:-}" = --host ]; then
  toolchain=()
  configure build/host -DVELMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build/host -j "$jobs"
fi
