#!/usr/bin/env bash
# Builds Velmora and starts it (under Wine on this system; on Windows run velmora.exe). Copies
# started side by side share the prefix and the display; ending one leaves the others running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --program
velmora_run_copy=1
. "$root/scripts/wine-env.sh"
trap velmora_run_leave EXIT
trap 'exit 130' INT TERM HUP
wine "$root/build/win/shell/velmora.exe" "$@" &
velmora_run_program=$!
rc=0
wait "$velmora_run_program" || rc=$?
velmora_run_program=
exit "$rc"
