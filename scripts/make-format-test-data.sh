#!/usr/bin/env bash
# Writes the PSD and Radiance HDR test files under tests/data/psd and tests/data/hdr with
# writers independent of Velmora: ImageMagick and the npm package ag-psd (scripts/psd-gen).
# The files are committed; run this again only to change them. Needs node, npm and
# ImageMagick 6 or 7.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
psd="$root/tests/data/psd"
hdr="$root/tests/data/hdr"
mkdir -p "$psd" "$hdr"

# The real ImageMagick, not a wrapper of the same name that might change pixels.
im=$(command -v magick || command -v convert-im6.q16 || command -v convert)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- PSD written by ag-psd: layers, blend modes, names, groups, masks, limits ----
(cd "$root/scripts/psd-gen" && npm ci --silent --no-audit --no-fund && node gen.js "$psd")

# ---- PSD written by ImageMagick: compressions, depths, colour modes, resolution ----
# A 6 x 4 picture: white, with red at (0,0), lime at (5,0), blue at (0,3) and black at (5,3).
"$im" -size 6x4 xc:white -fill red -draw 'point 0,0' -fill lime -draw 'point 5,0' \
  -fill blue -draw 'point 0,3' -fill black -draw 'point 5,3' "$work/pattern.png"
"$im" "$work/pattern.png" -type TrueColor -depth 8 -compress RLE "$psd/im-rgb-rle.psd"
"$im" "$work/pattern.png" -type TrueColor -depth 8 -compress None "$psd/im-rgb-raw.psd"
"$im" "$work/pattern.png" -type Palette -depth 8 -compress RLE "$psd/im-indexed.psd"
"$im" "$work/pattern.png" -depth 8 -colorspace CMYK -compress RLE "$psd/im-cmyk.psd"
# 16 bits per channel: 0x1234, 0x5678, 0x9ABC everywhere, so the high bytes are 0x12 0x56 0x9A.
"$im" -size 5x3 'xc:#123456789ABC' -depth 16 -compress RLE "$psd/im-rgb16.psd"
# Grayscale: a ramp of 0, 51, 102, 153, 204, 255 along x.
"$im" -size 1x2 xc:black 'xc:rgb(51,51,51)' 'xc:rgb(102,102,102)' 'xc:rgb(153,153,153)' \
  'xc:rgb(204,204,204)' xc:white +append -colorspace Gray -depth 8 -compress RLE "$psd/im-gray.psd"
# Bitmap mode, 1 bit per pixel: 10 x 3 white with black at (0,0) and (9,2).
"$im" -size 10x3 xc:white -fill black -draw 'point 0,0' -draw 'point 9,2' -type Bilevel \
  -depth 1 "$psd/im-bitmap.psd"
# 118.11 pixels per centimetre: stored as 300 pixels per inch with the centimetre unit.
"$im" "$work/pattern.png" -type TrueColor -depth 8 -units PixelsPerCentimeter -density 118.11 "$psd/im-ppcm.psd"
# A large opaque white picture: its thumbnail at a small size averages boxes of more than
# 66,051 pixels.
"$im" -size 1300x1300 xc:white -depth 8 -compress RLE "$psd/im-white-1300.psd"

# ---- Radiance HDR written by ImageMagick ----
# 9 x 4 (run-length scanlines) of white, red, lime, blue and black; a 7 x 4 crop of it is
# written with flat scanlines. White is stored as (128, 128, 128, 129), black with exponent 0.
"$im" -size 9x4 xc:white -fill red -draw 'point 0,0' -fill lime -draw 'point 8,0' \
  -fill blue -draw 'point 0,3' -fill black -draw 'point 6,3' "$work/hdr.png"
"$im" "$work/hdr.png" "$hdr/im-rle.hdr"
"$im" "$work/hdr.png" -crop 7x4+0+0 +repage "$hdr/im-flat.hdr"
# The same flat pixels with the orientation flags changed (the lines have the same length).
perl -0777 -pe 's/-Y 4 \+X 7\n/+Y 4 +X 7\n/' "$hdr/im-flat.hdr" > "$hdr/im-flat-plus-y.hdr"
perl -0777 -pe 's/-Y 4 \+X 7\n/-Y 4 -X 7\n/' "$hdr/im-flat.hdr" > "$hdr/im-flat-minus-x.hdr"

ls -l "$psd" "$hdr"
