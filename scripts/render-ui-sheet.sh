#!/usr/bin/env bash
# Renders every interface icon at 16, 24 and 48 pixels in the light and the dark theme into
# build/ui-sheet/icons.png, the splash card into build/ui-sheet/splash.png and the manual
# window into build/ui-sheet/manual-*.png (both themes, 144 DPI, the narrowest width), for a
# visual check. Builds the Windows tree (build/win, or the folder given as the first
# argument) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/win}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target render_ui_sheet
out="$root/build/ui-sheet"
mkdir -p "$out"

export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
xvfb=
if [ -z "${DISPLAY:-}" ]; then
  # The splash is a real window: it needs a display, so start a private one.
  n=90
  while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=:$n
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
fi
timeout 120 wine "$build/tests/render_ui_sheet.exe" "$(winepath -w "$out")"
echo "$out/icons.png"
echo "$out/splash.png"
ls "$out"/manual-*.png
