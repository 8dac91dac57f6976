#!/usr/bin/env bash
# Runs a Windows program under Wine with the project's prefix; CTest uses it as emulator.
# The program's output goes through a file: Wine's service processes, when the program is
# the first to start them, inherit its output handles and would hold a pipe open forever.
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
out=$(mktemp)
wine "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
