#!/usr/bin/env bash
# The build step of the run script: it builds only the program, and a later start configures
# the existing build folder without the toolchain (CMake warns that a toolchain given to an
# existing cache is unused); the build for the tests still builds everything. The project's
# scripts run in a tree of their own, where cmake and wine are stand-ins that note how they
# were called, so nothing is built or started.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin"
cp "$src/scripts/run.sh" "$src/scripts/build.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup-deps.sh"
for s in build-webp.sh build-jpeg.sh; do cp "$tree/scripts/setup-deps.sh" "$tree/scripts/$s"; done
# The run script's Wine set-up, without a prefix or a display.
printf 'velmora_run_leave() { :; }\n' >"$tree/scripts/wine-env.sh"
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
# Notes the call; a configure leaves a cache in its build folder, as CMake does.
echo "cmake $*" >>"$CALLS"
previous=
for a in "$@"; do
  if [ "$previous" = -B ]; then mkdir -p "$a" && touch "$a/CMakeCache.txt"; fi
  previous=$a
done
EOF
printf '#!/bin/sh\necho "wine $*" >>"$CALLS"\n' >"$work/bin/wine"
chmod +x "$tree/scripts/"*.sh "$work/bin/"*
export CALLS=$work/calls PATH=$work/bin:$PATH

failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# The calls of one step, with the build folder's cache present or not beforehand.
calls_of() {
  : >"$CALLS"
  (cd "$tree" && "$@") >/dev/null 2>&1 || echo "$* ended with status $?" >>"$CALLS"
  cat "$CALLS"
}

first=$(calls_of scripts/run.sh)
again=$(calls_of scripts/run.sh)
tests=$(calls_of scripts/build.sh --host)
for calls in "$first" "$again" "$tests"; do
  grep ' ended with status ' <<<"$calls" && fail "a step failed"
done
configure() { grep -- '-S \. -B build/win' <<<"$1"; }
builds() { grep -- '--build build/win' <<<"$1"; }

configure "$first" | grep -q 'CMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake' ||
  fail "the first start does not configure with the toolchain: $first"
configure "$again" | grep -q 'CMAKE_TOOLCHAIN_FILE' && fail "a later start gives the toolchain again: $again"
for calls in "$first" "$again"; do
  [ "$(builds "$calls" | wc -l)" -eq 1 ] && builds "$calls" | grep -q -- '--target velmora$' ||
    fail "a start builds more than the program: $calls"
  grep -q '^wine .*/build/win/shell/velmora\.exe' <<<"$calls" || fail "a start does not start the program: $calls"
done
builds "$tests" | grep -q -- '--target' && fail "the build for the tests does not build everything: $tests"
grep -q -- '--build build/host' <<<"$tests" || fail "the build for the tests leaves out the host build: $tests"
if [ "$failed" -gt 0 ]; then
  echo "0 passed, $failed failed"
  exit 1
fi
echo "1 passed, 0 failed"
