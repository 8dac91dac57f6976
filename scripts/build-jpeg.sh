#!/usr/bin/env bash
# Builds the static libjpeg of libjpeg-turbo (the libjpeg API only, with its SIMD code) for
# Windows (MinGW-w64) from Debian's source package with every patch of the distribution
# applied, installed into BUILD_DIR/deps/jpeg (lib/libjpeg.a and the four public headers), with
# the version it was built from in BUILD_DIR/deps/jpeg/debian-version. A library already there
# is kept until Debian offers another version (scripts/debian-source.sh).
#
#   scripts/build-jpeg.sh BUILD_DIR
#
# The distribution's patches carry the fixes made after the packaged release; among them the
# x86 SIMD dispatchers set up their CPU test before every use, without which a compress begun
# on one thread and written on another may run AVX2 code on a processor without it. The
# sources are checked for that fix before building. The SIMD code is required: NASM assembles
# it (scripts/setup-deps.sh installs it), and a library without it is not built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debian-source.sh"
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
mkdir -p "$1"
build=$(cd "$1" && pwd)
out="$build/deps/jpeg"
headers=(jpeglib.h jerror.h jmorecfg.h jconfig.h)

source_fixed() {
  grep -q 'if (simd_support == ~0U)' "$1/simd/x86_64/jsimd.c" 2>/dev/null && return 0
  echo "libjpeg-turbo source lacks the fix that sets up the SIMD dispatch before every use" >&2
  return 1
}

# The libjpeg API alone: neither the TurboJPEG API nor arithmetic coding, nor the package's tools
# and tests.
build_library() {
  local src=$1 work=$2 stage=$3
  cmake -S "$src" -B "$work" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$out" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_ARITH_ENC=OFF -DWITH_ARITH_DEC=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON &&
    cmake --build "$work" --target jpeg-static &&
    mkdir -p "$stage/lib" "$stage/include" &&
    cp "$work/libjpeg.a" "$stage/lib/" &&
    cp "$src/jpeglib.h" "$src/jerror.h" "$src/jmorecfg.h" "$work/jconfig.h" "$stage/include/"
}

built() {
  [ -f "$1/lib/libjpeg.a" ] || return 1
  local h
  for h in "${headers[@]}"; do [ -f "$1/include/$h" ] || return 1; done
}

debian_library libjpeg-turbo "$out" source_fixed build_library built
