#!/usr/bin/env bash
# Renders every interface icon at 16, 24 and 48 pixels in the light and the dark theme into
# build/ui-sheet/icons.png, the splash card into build/ui-sheet/splash.png and the manual
# window into build/ui-sheet/manual-*.png (both themes, 144 DPI, the narrowest width), the
# canvas with a layered document at fit, 100 % and 800 % with rulers, grid and selection
# outline into build/ui-sheet/canvas-*.png (both themes, 144 DPI), every dialog into
# build/ui-sheet/dialogs/, the main window with every panel around a layered document into
# build/ui-sheet/main-*.png, the main window empty and with a document (both themes, 96
# and 144 DPI, and at the window's smallest size), the Browse tab on a folder of pictures (both themes, 96 and 144 DPI)
# and the window as a theme switch and a switch to the Browse tab leave the screen (switched-*) into
# build/ui-sheet/main/, and the capture's region picker and the full-screen
# view into build/ui-sheet/capture-*.png and fullview.png, for a visual check. Builds the Windows tree
# (build/win, or the folder given as the first argument) first.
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

# The splash, the manual and the dialogs are real windows: they need a display, and
# wine-env.sh starts a private one when none is given.
. "$root/scripts/wine-env.sh"
trap velmora_wine_stop EXIT
timeout 600 wine "$build/tests/render_ui_sheet.exe" "$(winepath -w "$out")"
echo "$out/icons.png"
echo "$out/splash.png"
ls "$out"/manual-*.png "$out"/canvas-*.png
echo "$out/dialogs/ (every dialog in the light and dark theme and at 144 DPI)"
ls "$out"/main/*.png
ls "$out"/main-*.png
ls "$out"/capture-*.png "$out"/fullview.png
