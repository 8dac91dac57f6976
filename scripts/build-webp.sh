#!/usr/bin/env bash
# Builds libwebp (with demux) from Debian's source package with every patch of the
# distribution applied, as static libraries installed into BUILD_DIR/deps/webp.
#
#   scripts/build-webp.sh BUILD_DIR           cross-compiled for Windows (MinGW-w64), the product
#   scripts/build-webp.sh BUILD_DIR --fuzz    native clang with ASan, UBSan and fuzzer coverage,
#                                             for the fuzz targets
#
# The distribution's patches carry the security fixes of the packaged release, among them the
# heap overflow in the lossless decoder's Huffman tables (CVE-2023-4863). The fixed code keeps
# those tables in growable segments (VP8LHuffmanTablesAllocate); the sources are checked for it
# before building and the built library after, and a library without it is rebuilt. CMake
# checks the same symbol when it configures (files/CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-source.sh"
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [--fuzz]" >&2; exit 2; }
mkdir -p "$1"
build=$(cd "$1" && pwd)
mode=${2:-win}
out="$build/deps/webp"
fixed_symbol=VP8LHuffmanTablesAllocate
nm=nm; [ "$mode" = win ] && nm=x86_64-w64-mingw32-nm

has_fix() {
  [ -f "$out/lib/libwebp.a" ] && [ -f "$out/lib/libwebpdemux.a" ] &&
    "$nm" -g --defined-only "$out/lib/libwebp.a" 2>/dev/null | grep " T $fixed_symbol\$" >/dev/null
}
has_fix && exit 0

work="$build/deps/webp-src"
rm -rf "$work" "$out"
mkdir -p "$work"
debian_source libwebp "$work"
if ! grep -q "$fixed_symbol" "$work/src/src/dec/vp8l_dec.c"; then
  echo "libwebp source lacks the fix of the lossless Huffman table overflow (CVE-2023-4863)" >&2
  exit 1
fi

common=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_USE_THREAD=ON)
case "$mode" in
  win)
    cmake -S "$work/src" -B "$work/build" -G Ninja "${common[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null ;;
  --fuzz)
    # Coverage feedback reaches into the library, so the fuzzer learns its branches too.
    flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link"
    CC=clang cmake -S "$work/src" -B "$work/build" -G Ninja "${common[@]}" \
      -DCMAKE_C_FLAGS_RELEASE="$flags" >/dev/null ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" >/dev/null
rm -rf "$work"
if ! has_fix; then
  echo "built libwebp lacks $fixed_symbol (the fixed lossless decoder)" >&2
  exit 1
fi
echo "libwebp built into $out"
