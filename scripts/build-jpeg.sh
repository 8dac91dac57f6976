#!/usr/bin/env bash
# Builds the static libjpeg of libjpeg-turbo (the libjpeg API only, with its SIMD code) for
# Windows (MinGW-w64) from Debian's source package with every patch of the distribution
# applied, installed into BUILD_DIR/deps/jpeg (lib/libjpeg.a and the four public headers).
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

built() {
  [ -f "$out/lib/libjpeg.a" ] || return 1
  local h
  for h in "${headers[@]}"; do [ -f "$out/include/$h" ] || return 1; done
}
built && exit 0

work="$build/deps/jpeg-src"
rm -rf "$work" "$out"
mkdir -p "$work"
debian_source libjpeg-turbo "$work"
if ! grep -q 'if (simd_support == ~0U)' "$work/src/simd/x86_64/jsimd.c"; then
  echo "libjpeg-turbo source lacks the fix that sets up the SIMD dispatch before every use" >&2
  exit 1
fi

# The libjpeg API alone: neither the TurboJPEG API nor arithmetic coding is built.
cmake -S "$work/src" -B "$work/build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$out" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_ARITH_ENC=OFF -DWITH_ARITH_DEC=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON >/dev/null
# The library alone: the package's tools and tests are not needed.
cmake --build "$work/build" --target jpeg-static >/dev/null
mkdir -p "$out/lib" "$out/include"
cp "$work/build/libjpeg.a" "$out/lib/"
for h in jpeglib.h jerror.h jmorecfg.h; do cp "$work/src/$h" "$out/include/"; done
cp "$work/build/jconfig.h" "$out/include/"
rm -rf "$work"
echo "libjpeg-turbo built into $out"
