#!/usr/bin/env bash
# Builds libwebp (with demux) from Debian's source package with every patch of the
# distribution applied, as static libraries installed into BUILD_DIR/deps/webp, with the
# version it was built from in BUILD_DIR/deps/webp/debian-version. A library already there is
# kept until Debian offers another version (scripts/debian-source.sh).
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
case "$mode" in win | --fuzz) ;; *) echo "unknown mode $mode" >&2; exit 2 ;; esac
out="$build/deps/webp"
fixed_symbol=VP8LHuffmanTablesAllocate
nm=nm; [ "$mode" = win ] && nm=x86_64-w64-mingw32-nm

source_fixed() {
  grep -q "$fixed_symbol" "$1/src/dec/vp8l_dec.c" 2>/dev/null && return 0
  echo "libwebp source lacks the fix of the lossless Huffman table overflow (CVE-2023-4863)" >&2
  return 1
}

build_library() {
  local src=$1 work=$2 stage=$3
  local common=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
    -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_USE_THREAD=ON)
  if [ "$mode" = win ]; then
    cmake -S "$src" -B "$work" -G Ninja "${common[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" || return 1
  else
    # Coverage feedback reaches into the library, so the fuzzer learns its branches too.
    CC=clang cmake -S "$src" -B "$work" -G Ninja "${common[@]}" \
      -DCMAKE_C_FLAGS_RELEASE="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link" ||
      return 1
  fi
  cmake --build "$work" && cmake --install "$work" --prefix "$stage"
}

has_fix() {
  [ -f "$1/lib/libwebp.a" ] && [ -f "$1/lib/libwebpdemux.a" ] &&
    "$nm" -g --defined-only "$1/lib/libwebp.a" 2>/dev/null | grep " T $fixed_symbol\$" >/dev/null && return 0
  # Quiet while looking at a library kept from before; said when a new build lacks it.
  [ "$1" = "$out" ] || echo "built libwebp lacks $fixed_symbol (the fixed lossless decoder)" >&2
  return 1
}

debian_library libwebp "$out" source_fixed build_library has_fix
