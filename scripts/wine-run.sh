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

# Wine's loader ends a process it could not start with the low byte of the failure's status as
# its exit code, with its messages silenced (WINEDEBUG): 53 for STATUS_DLL_NOT_FOUND
# (0xC0000135: the program or a DLL it imports is missing or unreadable) and 66 for
# STATUS_DLL_INIT_FAILED (0xC0000142: a DLL's start-up failed, as Wine's own can, rarely, on a
# busy machine). The program itself has then run nothing and printed nothing.
loader_failure() {
  case $1 in
  53) echo "a DLL it needs could not be loaded" ;;
  66) echo "a DLL it needs failed to start" ;;
  *) return 1 ;;
  esac
}

run "$@"
rc=$?
# Only a start that Wine's loader gave up is tried once more. Every other silent failure is the
# program's own and stands: an abort (std::terminate, abort) or the out-of-memory exit both end
# with code 3 and print nothing.
if [ ! -s "$out" ] && why=$(loader_failure "$rc"); then
  echo "wine-run: Wine could not start $1 (exit code $rc: $why); starting it once more"
  run "$@"
  rc=$?
fi
cat "$out"
# A program that crashed ends with whatever exit status Wine's debugger left it, at times 0: it
# has failed all the same. The debugger's report on the output marks the crashed process (D) in
# its list of processes; a crash of another program the test started is the test's to judge.
crashed() {
  awk -v exe="$(basename "$1")" '{ sub(/\r$/, "") }
    $2 == "(D)" { n = split($0, part, /\\/); if (part[n] == exe) found = 1 }
    END { exit !found }' "$out"
}
if [ "$rc" -eq 0 ] && crashed "$1"; then
  echo "wine-run: $1 crashed; Wine's debugger ended it with exit code 0"
  rc=1
fi
exit $rc
