#!/usr/bin/env bash
# Two copies of the program started by scripts/run.sh on one display, as a user starts a second
# one with another file: ending the second leaves the first running, and the first then closes
# normally. Runs with the test environment's DISPLAY and WINEPREFIX; $1 is velmora.exe.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
exe=${1:?velmora.exe}
: "${DISPLAY:?a display}" "${WINEPREFIX:?a Wine prefix}"
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do pkill -TERM -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "0 passed, 1 failed"; exit 1; }

# Polls cond (a command) every 50 ms for at most seconds; false when it never held.
poll() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.05
  done
}

# A tree of its own per copy (the settings file sits beside the executable), with the project's
# run scripts and a build step that finds the program built.
make_tree() {
  local t=$work/$1
  mkdir -p "$t/scripts" "$t/build/win/shell"
  cp "$src/scripts/run.sh" "$src/scripts/wine-env.sh" "$t/scripts/"
  printf '#!/bin/sh\nexit 0\n' >"$t/scripts/build.sh"
  chmod +x "$t/scripts/"*.sh
  cp "$exe" "$t/build/win/shell/velmora.exe"
  printf '[View]\r\nStartBrowse=0\r\n' >"$t/build/win/shell/velmora.ini"
  echo "$t"
}

# The program of a copy: the run script's child process.
program_of() { pgrep -P "$1" -f 'velmora[.]exe' | head -n 1; }
# The start-up has written the settings file (the theme is written back on every first read).
started() { grep -q 'Theme' "$1/build/win/shell/velmora.ini" 2>/dev/null && [ -n "$(program_of "$2")" ]; }

first=$(make_tree first)
second=$(make_tree second)
"$first/scripts/run.sh" >"$work/first.log" 2>&1 &
a=$!
pids+=("$a")
poll 60 started "$first" "$a" || fail "the first copy did not start: $(cat "$work/first.log")"
"$second/scripts/run.sh" >"$work/second.log" 2>&1 &
b=$!
pids+=("$b")
poll 60 started "$second" "$b" || fail "the second copy did not start: $(cat "$work/second.log")"

# The second copy ends; its run script runs its exit steps.
kill -TERM "$(program_of "$b")"
wait "$b"
kill -0 "$a" 2>/dev/null || fail "the first copy ended with the second"
pa=$(program_of "$a")
[ -n "$pa" ] || fail "the first copy's program is gone"

# The first copy is still there to be closed as a user does (WM_CLOSE, no save prompt).
wine taskkill /im velmora.exe >/dev/null 2>&1 </dev/null
poll 30 bash -c "! kill -0 $a 2>/dev/null" || fail "the first copy did not close"
wait "$a"
rc=$?
[ "$rc" -eq 0 ] || fail "the first copy ended with status $rc, not by closing: $(cat "$work/first.log")"
echo "1 passed, 0 failed"
