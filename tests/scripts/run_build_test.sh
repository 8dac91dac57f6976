#!/usr/bin/env bash
# The build step of the run script: it builds only the program; the build folder is configured
# by the first start alone, with the toolchain (later starts leave configuring to the build,
# which does it when a CMake file changes); two starts side by side never build at the same
# time, and the second finds the folder configured; the build for the tests still builds
# everything. The project's scripts run in a tree of their own, where cmake and wine are
# stand-ins that note how they were called, so nothing is built or started.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin"
cp "$src/scripts/run.sh" "$src/scripts/build.sh" "$src/scripts/debian-source.sh" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup-deps.sh"
for s in build-webp.sh build-jpeg.sh; do cp "$tree/scripts/setup-deps.sh" "$tree/scripts/$s"; done
# The run script's Wine set-up, without a prefix or a display.
printf 'velmora_run_leave() { :; }\n' >"$tree/scripts/wine-env.sh"
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
# Notes the call; a configure leaves a cache and a build file in its build folder, as CMake
# does, and takes a moment, as does a build, whose start and end are noted.
echo "cmake $*" >>"$CALLS"
previous=
for a in "$@"; do
  if [ "$previous" = -B ]; then
    sleep 0.3
    mkdir -p "$a" && touch "$a/CMakeCache.txt" "$a/build.ninja"
  fi
  previous=$a
done
if [ "$1" = --build ]; then
  echo "build $2 starts" >>"$CALLS"
  sleep 0.5
  echo "build $2 ends" >>"$CALLS"
fi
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
configure "$again" && fail "a later start configures the build folder again: $again"
for calls in "$first" "$again"; do
  [ "$(builds "$calls" | wc -l)" -eq 1 ] && builds "$calls" | grep -q -- '--target velmora$' ||
    fail "a start builds more than the program: $calls"
  grep -q '^wine .*/build/win/shell/velmora\.exe' <<<"$calls" || fail "a start does not start the program: $calls"
done
configure "$tests" && fail "the build for the tests configures the Windows build folder again: $tests"
builds "$tests" | grep -q -- '--target' && fail "the build for the tests does not build everything: $tests"
grep -q -- '-S \. -B build/host' <<<"$tests" || fail "the build for the tests does not configure the host build: $tests"
grep -q -- '--build build/host' <<<"$tests" || fail "the build for the tests leaves out the host build: $tests"

# Two starts side by side on a new tree: one configures, and their builds follow each other.
rm -rf "$tree/build"
: >"$CALLS"
(cd "$tree" && scripts/run.sh) >/dev/null 2>&1 &
one=$!
(cd "$tree" && scripts/run.sh) >/dev/null 2>&1 &
two=$!
wait "$one" || fail "the first of two starts side by side failed"
wait "$two" || fail "the second of two starts side by side failed"
side=$(cat "$CALLS")
[ "$(configure "$side" | wc -l)" -eq 1 ] || fail "starts side by side configured $(configure "$side" | wc -l) times: $side"
[ "$(grep -c '^wine ' <<<"$side")" -eq 2 ] || fail "starts side by side did not both start the program: $side"
# The builds' starts and ends in the order they came: one build, then the other.
order=$(sed -n 's/^build build\/win \(starts\|ends\)$/\1/p' <<<"$side" | tr '\n' ' ')
[ "$order" = "starts ends starts ends " ] || fail "starts side by side built at the same time ($order): $side"

if [ "$failed" -gt 0 ]; then
  echo "0 passed, $failed failed"
  exit 1
fi
echo "1 passed, 0 failed"
