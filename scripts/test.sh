#!/usr/bin/env bash
# Builds everything and runs every test: the Windows suite under Wine, the host suite with
# ASan and UBSan, and a short smoke run of each fuzz target. Exits non-zero on any failure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/build.sh" --host || exit 1
jobs=$(nproc)
status=0

. "$root/scripts/wine-env.sh"
trap velmora_wine_stop EXIT
echo "== Windows suite (Wine)"
# A Wine program can, rarely, hang while Wine itself starts; a test that times out runs once
# more before it counts as failed (a test that hangs for a reason of its own fails both runs).
ctest --test-dir build/win --output-on-failure -j "$jobs" --repeat after-timeout:2 || status=1

if [ -x "$root/scripts/fuzz-smoke.sh" ]; then
  echo "== Fuzz smoke runs"
  "$root/scripts/fuzz-smoke.sh" || status=1
fi

echo "== Host suite (ASan, UBSan)"
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/host --output-on-failure -j "$jobs" || status=1
exit $status
