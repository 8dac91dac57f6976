#!/bin/sh
# Regenerates tests/data/codecs/ with independent tools: ImageMagick's convert, exiftool and
# cwebp / img2webp from the webp package. Every file is a few KB at most.
set -eu
cd "$(dirname "$0")/../tests/data/codecs"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 32 x 16 with four flat quadrants (red, lime / blue, white) so that an orientation shows in
# the pixels; 4:4:4 sampling keeps the quadrant centres close to their colours.
convert -size 16x8 xc:red -size 16x8 xc:lime +append \
        \( -size 16x8 xc:blue -size 16x8 xc:white +append \) -append \
        -quality 95 -sampling-factor 1x1 "$tmp/quad.jpg"
for order in II MM; do
    for o in 1 2 3 4 5 6 7 8; do
        cp "$tmp/quad.jpg" "orient-$o-$order.jpg"
        exiftool -q -overwrite_original -ExifByteOrder=$order -Orientation#=$o "orient-$o-$order.jpg"
    done
done
cp "$tmp/quad.jpg" no-exif.jpg

# Resolution: 300 dpi, an implausible 5 dpi, and no pHYs chunk at all.
convert -size 8x8 xc:teal -units PixelsPerInch -density 300 -define png:exclude-chunks=date,tIME png-300dpi.png
convert -size 8x8 xc:teal -units PixelsPerInch -density 5 -define png:exclude-chunks=date,tIME png-5dpi.png
convert -size 8x8 xc:teal -define png:exclude-chunks=pHYs,date,tIME png-nodpi.png

# 24-bit (no alpha) and 32-bit with a half-transparent column.
convert -size 8x4 xc:orange -type TrueColor BMP3:rgb24.bmp
convert -size 2x4 xc:'rgba(255,0,0,0.5)' -size 6x4 xc:'rgba(0,0,255,1)' +append PNG32:rgba.png

# Thumbnail sources: 100 x 50 (never enlarged) and 640 x 480 (scaled in the decoder).
convert -size 100x50 gradient:yellow-navy -quality 80 small-100x50.jpg
convert -size 640x480 gradient:red-blue -quality 40 large-640x480.jpg

# WebP: lossless with colour under fully transparent pixels (left column alpha 0, RGB kept
# by -exact), a lossy still image, and a two-frame animation (red with alpha, then blue).
convert -size 1x4 xc:'rgba(250,20,90,0)' -size 3x4 xc:'rgba(10,200,30,1)' +append \
        PNG32:"$tmp/transparent.png"
cwebp -quiet -lossless -exact "$tmp/transparent.png" -o lossless-alpha.webp
convert -size 64x32 gradient:green-white "$tmp/still.png"
cwebp -quiet -q 80 "$tmp/still.png" -o still-64x32.webp
convert -size 16x8 xc:'rgba(255,0,0,0.5)' PNG32:"$tmp/f1.png"
convert -size 16x8 xc:'rgba(0,0,255,1)' PNG32:"$tmp/f2.png"
img2webp -loop 0 -lossless -d 100 "$tmp/f1.png" "$tmp/f2.png" -o animated-16x8.webp

# Box averaging of animation thumbnails: 4 x 2 with one opaque red pixel at the top left and
# every other pixel transparent, then a second frame.
convert -size 4x2 xc:none -fill red -draw 'point 0,0' PNG32:"$tmp/box.png"
convert -size 4x2 xc:blue PNG32:"$tmp/box2.png"
img2webp -loop 0 -lossless -d 100 "$tmp/box.png" "$tmp/box2.png" -o animated-box-4x2.webp

# A GIF with a transparent colour: GDI+ presents it as 8-bit indexed, its palette carrying
# the transparency.
convert -size 4x2 xc:none -fill red -draw 'rectangle 2,0 3,1' transparent.gif

# A 300 x 300 animation of one flat colour: reduced to 1 pixel its box holds 90,000 pixels,
# more than 32-bit alpha-weighted sums can hold.
convert -size 300x300 xc:'rgb(200,100,50)' PNG32:"$tmp/flat.png"
convert -size 300x300 xc:white PNG32:"$tmp/flat2.png"
img2webp -loop 0 -lossless -d 100 "$tmp/flat.png" "$tmp/flat2.png" -o animated-flat-300.webp

# A 1 x 1 lossless WebP whose prefix codes overrun the decoder's fixed Huffman tables: four
# valid codes of the largest table sizes (654, 630, 630, 630 entries), then an incomplete
# distance code whose second-level tables reach 542 entries where 410 remain. Decoders without
# the fix of CVE-2023-4863 write past their heap block; fixed ones refuse the file. No tool
# writes such a file, so the bit stream is put together here.
perl - > huffman-overflow.webp <<'PERL'
use strict;
my @bits;
sub put { my ($v, $n) = @_; push @bits, ($v >> $_) & 1 for 0 .. $n - 1; }
sub code { my ($c, $n) = @_; push @bits, ($c >> $_) & 1 for reverse 0 .. $n - 1; }
sub prefix_code {
    my ($alphabet, %count) = @_;
    my @lengths = map { ($_) x ($count{$_} // 0) } 1 .. 15;
    push @lengths, (0) x ($alphabet - @lengths);
    put(0, 1);                      # a normal code, not a simple one
    put(15, 4);                     # all 19 code-length code lengths follow
    put($_ < 16 ? 4 : 0, 3) for 17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15;
    put(0, 1);                      # lengths for the whole alphabet
    code($_, 4) for @lengths;       # lengths 0..15 have the 4-bit codes 0..15
}
put(0x2F, 8); put(0, 14); put(0, 14); put(0, 1); put(0, 3);   # 1 x 1, version 0
put(0, 1); put(0, 1); put(0, 1);    # no transform, no colour cache, one group of codes
prefix_code(280, 1 => 1, 2 => 1, 9 => 119, 10 => 9, 11 => 1, 12 => 17, 13 => 1, 14 => 1, 15 => 130);
prefix_code(256, 1 => 1, 2 => 1, 9 => 119, 10 => 1, 11 => 1, 12 => 33, 13 => 33, 14 => 65, 15 => 2) for 1 .. 3;
prefix_code(40, 9 => 31, 10 => 1, 11 => 1, 12 => 1, 13 => 1, 14 => 1, 15 => 4);
push @bits, (0) x 64;
push @bits, 0 while @bits % 16;
my $data = pack('b*', join '', @bits);
my $chunk = 'VP8L' . pack('V', length $data) . $data;
print 'RIFF', pack('V', 4 + length $chunk), 'WEBP', $chunk;
PERL
