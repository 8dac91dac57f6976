#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine. Safe to run again:
# only missing packages are installed.
set -euo pipefail
want=(cmake ninja-build g++ clang libclang-rt-14-dev googletest g++-mingw-w64-x86-64-posix
      mingw-w64-tools binutils-mingw-w64-x86-64 wine wine64 xvfb xauth fonts-wine dpkg-dev
      imagemagick webp libjpeg-turbo-progs libimage-exiftool-perl ghostscript perl x11-utils nasm netpbm)
# The in-process peer comparison of velmora-bench (group "peers") builds against these.
[ "${VELMORA_WITH_PEERS:-0}" = 1 ] && want+=(pkg-config libopencv-core-dev libopencv-imgproc-dev libvips-dev)
# One query for all of them: the status of each package that dpkg knows.
declare -A status
while read -r name state; do
  if [ "$state" = "install ok installed" ]; then status[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${want[@]}" 2>/dev/null || true)
missing=()
for p in "${want[@]}"; do
  [ -n "${status[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
