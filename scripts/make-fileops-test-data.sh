#!/usr/bin/env bash
# Writes tests/data/fileops/: files for opening and saving made by tools independent of
# Velmora (ImageMagick, and perl for the layered format), plus damaged and hostile files.
# The files are committed; run this again only to change them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/data/fileops"
mkdir -p "$out"
cd "$out"
# The real ImageMagick, not a wrapper of the same name that might change pixels.
im=$(command -v magick || command -v convert-im6.q16 || command -v convert)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 6 x 4 picture: white, red at (0,0), lime at (5,0), blue at (0,3), half-transparent black
# at (5,3); the PNG keeps the alpha, the others are opaque.
"$im" -size 6x4 xc:white -fill red -draw 'point 0,0' -fill lime -draw 'point 5,0' \
  -fill blue -draw 'point 0,3' -fill black -draw 'point 5,3' -alpha set \
  -region 1x1+5+3 -channel A -evaluate set 50% +channel +region \
  -define png:exclude-chunks=date,tIME PNG32:pattern.png
"$im" pattern.png -background white -alpha remove -type TrueColor -compress None pattern.tif
"$im" pattern.png -background white -alpha remove -type TrueColor BMP3:pattern.dib
# An icon of one 16 x 16 image: red with a transparent top-left quarter.
"$im" -size 16x16 xc:red \( -size 8x8 xc:none \) -geometry +0+0 -compose Copy -composite \
  PNG32:"$work/icon.png"
"$im" "$work/icon.png" icon.ico

# The layered format written byte by byte: a 3 x 2 canvas of version 2 with an opaque white
# "Background" and a half-transparent red "Top" (Multiply, opacity 128) over its left column.
perl - "$out/two-layers.vly" <<'PERL'
use strict;
my $path = shift;
sub layer {
    my ($name, $visible, $opacity, $blend, $background, @runs) = @_;
    my $n = pack('v*', map { ord } split //, $name);
    $n .= "\0" x (128 - length $n);
    # visible, opacity, blend, background, then three effect blocks of 6 words and the rest
    # of the 288-byte header as zeros.
    my @w = ($visible, $opacity, $blend, $background, (0) x 18);
    push @w, 0 while @w < (288 - 128) / 4;
    return $n . pack('V*', @w) . pack('V*', @runs);
}
open my $f, '>:raw', $path or die;
print $f 'VLL2', pack('V6', 3, 2, 96, 16777216, 2, 1),
    layer('Background', 1, 255, 0, 1, 6, 0xFFFFFFFF),
    layer('Top', 1, 128, 1, 0, 1, 0x80FF0000, 2, 0, 1, 0x80FF0000, 2, 0);
close $f;
PERL

# Damaged and hostile files: a PNG cut short, bytes that are no image under an image name, and
# a layered header claiming a thousand layers of 30000 x 30000 pixels.
head -c 60 pattern.png > truncated.png
printf 'this is not an image at all' > not-an-image.jpg
perl -e 'print "VLL2", pack("V6", 30000, 30000, 72, 16777216, 1000, 0), "\0" x 64' > huge.vly
