#!/usr/bin/env bash
# Builds libwebp (with demux) once from Debian's source package, cross-compiled as static
# MinGW-w64 libraries, into build/deps/webp. Later runs find the result and return at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/deps/webp"
[ -f "$out/lib/libwebp.a" ] && [ -f "$out/lib/libwebpdemux.a" ] && exit 0
work="$root/build/deps/webp-src"
rm -rf "$work"; mkdir -p "$work"
SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
if ! (cd "$work" && apt-get source -qq --download-only libwebp >/dev/null 2>&1); then
  # No deb-src entry: derive one from the machine's own binary sources.
  srcfile=/etc/apt/sources.list.d/velmora-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$srcfile" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/velmora-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
  (cd "$work" && apt-get source -qq --download-only libwebp >/dev/null)
fi
(cd "$work" && dpkg-source -x --skip-patches ./*.dsc src >/dev/null 2>&1 || dpkg-source -x ./*.dsc src >/dev/null)
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF \
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF \
  -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
  -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_USE_THREAD=ON >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" >/dev/null
rm -rf "$work"
echo "libwebp built into build/deps/webp"
