#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix; CTest uses it as emulator.
# The program's output goes through a file: Wine's service processes, when the program is
# the first to start them, inherit its output handles and would hold a pipe open forever.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() {
  wine "$@" >"$out" 2>&1 </dev/null
}
run "$@"
rc=$?
# Every test program prints before its first test and a crash prints its backtrace, so a
# failure with no output at all means Wine could not start the program (on a busy machine
# its loader can, rarely, give up with its messages silenced). That start is tried once more.
if [ $rc -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run: $1 ended with code $rc before printing anything; starting it once more"
  run "$@"
  rc=$?
fi
cat "$out"
exit $rc
