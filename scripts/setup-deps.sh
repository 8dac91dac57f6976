#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine. Safe to run again:
# only missing packages are installed.
set -euo pipefail
want=(cmake ninja-build g++ clang libclang-rt-14-dev googletest g++-mingw-w64-x86-64-posix
      mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64 xvfb xauth fonts-wine dpkg-dev
      imagemagick webp libjpeg-turbo-progs libimage-exiftool-perl ghostscript perl x11-utils nasm netpbm)
# The in-process peer comparison of velmora-bench (group "peers") builds against these.
[ "${VELMORA_WITH_PEERS:-0}" = 1 ] && want+=(pkg-config libopencv-core-dev libopencv-imgproc-dev libvips-dev)
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
