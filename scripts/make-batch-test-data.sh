#!/usr/bin/env bash
# Writes tests/data/batch/: one 64 x 48 picture of four flat quadrants (red, lime / blue, and
# white or half-transparent black) in every format a batch reads, made by ImageMagick and
# cwebp. The files are committed; run this again only to change them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/data/batch"
mkdir -p "$out"
cd "$out"
# The real ImageMagick, not a wrapper of the same name that might change pixels.
im=$(command -v magick || command -v convert-im6.q16 || command -v convert)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quads() {  # $1: colour of the bottom-right quadrant
  "$im" -size 32x24 xc:red -size 32x24 xc:lime +append \
    \( -size 32x24 xc:blue -size 32x24 "xc:$1" +append \) -append "$2"
}
quads 'rgba(0,0,0,0.5)' PNG32:"$work/alpha.png"
quads white PNG24:"$work/opaque.png"
"$im" "$work/alpha.png" -define png:exclude-chunks=date,tIME,vpAg,caNv PNG32:quad-png.png
"$im" "$work/opaque.png" -quality 95 -sampling-factor 1x1 quad-jpeg.jpg
"$im" "$work/opaque.png" -type TrueColor BMP3:quad-bmp.bmp
"$im" "$work/opaque.png" quad-gif.gif
"$im" "$work/opaque.png" -type TrueColor -compress None quad-tiff.tif
cwebp -quiet -lossless "$work/opaque.png" -o quad-webp.webp
