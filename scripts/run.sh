#!/usr/bin/env bash
# Builds Velmora and starts it (under Wine on this system; on Windows run velmora.exe).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
. "$root/scripts/wine-env.sh"
trap velmora_wine_stop EXIT
wine "$root/build/win/shell/velmora.exe" "$@"
