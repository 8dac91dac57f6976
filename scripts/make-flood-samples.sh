#!/bin/sh
# Writes the real files that the decode bounds' flood check starts from, into the folder given:
# small ordinary images of every format the program reads, as ImageMagick, libjpeg's cjpeg and
# jpegtran, cwebp and img2webp and exiftool write them, and real files of the kinds a structure
# walk has refused before (progressive JPEGs of many scans, pages, metadata), with an ordinary
# file of the same size beside each, and the photograph from which the check makes the ordinary
# files it holds each case to. The check repeats, enlarges and breaks their records itself; all
# of this is made at build time and never kept in the repository.
set -eu
out=${1:?usage: make-flood-samples.sh OUTPUT-FOLDER}
mkdir -p "$out"
cd "$out"
profile=/usr/share/color/icc/ghostscript/srgb.icc

# PNG: true colour with ImageMagick's own text chunks, a palette with transparency, one that
# carries a profile, XMP, EXIF and a comment, and a frame of 320 x 240 for animations of that
# size.
convert -size 64x48 gradient:red-blue png24:png.png
convert -size 320x240 gradient:red-blue png24:png-320x240.png
convert -size 64x48 gradient:red-blue -colors 16 -transparent-color white -alpha set png8:png-palette.png
convert -size 64x48 gradient:green-yellow -profile "$profile" png24:png-meta.png
exiftool -q -q -overwrite_original -XMP-dc:Title=Velmora -EXIF:Artist=Velmora -PNG:Comment=Velmora png-meta.png

# JPEG: baseline, progressive, with restart markers every row, and one with EXIF, XMP and a
# profile; arithmetic-coded, one grey block of 8 x 8 (the least such a file holds) and a flat
# grey image of 1024 x 1024 in colour (the least data a real encoder spends on a block of that
# coding).
convert -size 64x48 gradient:red-blue ppm:photo.ppm
cjpeg -quality 90 photo.ppm >jpeg.jpg
cjpeg -quality 90 -progressive photo.ppm >jpeg-progressive.jpg
cjpeg -quality 90 -restart 1 photo.ppm >jpeg-restart.jpg
convert -size 8x8 xc:gray50 ppm:flat.ppm
cjpeg -quality 90 -grayscale -arithmetic flat.ppm >jpeg-arithmetic.jpg
convert -size 1024x1024 xc:gray50 ppm:flat.ppm
cjpeg -quality 90 -arithmetic flat.ppm >jpeg-arithmetic-flat.jpg
rm -f flat.ppm
cp jpeg.jpg jpeg-meta.jpg
exiftool -q -q -overwrite_original "-ICC_Profile<=$profile" -XMP-dc:Title=Velmora -EXIF:Artist=Velmora jpeg-meta.jpg
convert -size 64x48 gradient:red-blue -colorspace CMYK -interlace Plane -quality 90 jpeg-cmyk.jpg

# Progressive JPEGs of 4096 x 4096 whose scans split the coefficients into many bands (33, 40
# and 64 scans, as encoders tuned for size write them), made losslessly from a baseline one of
# the same size, which the check compares them with.
convert -size 4096x4096 gradient:red-blue ppm:large.ppm
cjpeg -quality 85 large.ppm >jpeg-4096.jpg
rm -f large.ppm photo.ppm
# A scan script of one DC scan and n - 1 spectral bands of the 63 AC coefficients, shared out
# between the three components.
scans() {
  echo "0,1,2: 0-0, 0, 0;"
  for c in 0 1 2; do
    bands=$((($1 - 1) / 3 + (c < ($1 - 1) % 3 ? 1 : 0)))
    lo=1
    for b in $(seq 1 "$bands"); do
      hi=$((b * 63 / bands))
      echo "$c: $lo-$hi, 0, 0;"
      lo=$((hi + 1))
    done
  done
}
for n in 33 40 64; do
  scans "$n" >scans.txt
  jpegtran -scans scans.txt jpeg-4096.jpg >"jpeg-4096-scans-$n.jpg"
done
rm -f scans.txt

# GIF: one frame, and a short animation whose frames the check repeats into long ones; a frame
# of 640 x 480 for animations of that size, with an ordinary single frame of each size.
convert -size 64x48 gradient:red-blue -colors 64 gif.gif
convert -size 64x48 gradient:red-blue -colors 64 \( +clone -flip \) \( +clone -flop \) -delay 4 -loop 0 gif-anim.gif
convert -size 480x270 gradient:red-blue -colors 64 gif-480x270.gif
convert -size 640x480 gradient:red-blue -colors 64 gif-640x480.gif

# BMP: 24-bit and 8-bit run-length encoded.
convert -size 64x48 gradient:red-blue bmp3:bmp.bmp
convert -size 64x48 gradient:red-blue -colors 200 -compress RLE bmp3:bmp-rle8.bmp

# TIFF: strips, tiles, BigTIFF, and twenty pages.
convert -size 64x48 -depth 8 gradient:red-blue -define tiff:rows-per-strip=16 -compress lzw tiff.tif
convert -size 64x48 -depth 8 gradient:red-blue -define tiff:tile-geometry=16x16 -compress zip tiff-tiles.tif
convert -size 64x48 -depth 8 gradient:red-blue -compress zip TIFF64:tiff-big.tif
convert -size 64x48 -depth 8 gradient:red-blue -duplicate 19 tiff-pages.tif

# ICO: bitmap entries of four sizes, and one of 256 stored as a PNG.
convert -size 64x64 gradient:red-blue -define icon:auto-resize=64,48,32,16 ico.ico
convert -size 256x256 gradient:red-blue -define icon:auto-resize=256,32 ico-png.ico

# WebP as cwebp and img2webp write it: lossy, lossless, and an animation of three frames.
convert -size 64x48 gradient:red-blue png24:frame-1.png
convert frame-1.png -flip png24:frame-2.png
convert frame-1.png -flop png24:frame-3.png
cwebp -quiet -q 90 frame-1.png -o webp.webp
cwebp -quiet -lossless frame-1.png -o webp-lossless.webp
img2webp -loop 0 -d 40 -lossy frame-1.png frame-2.png frame-3.png -o webp-anim.webp >/dev/null
rm -f frame-1.png frame-2.png frame-3.png

# PSD as ImageMagick writes it: one image, and twenty layers over their merged image.
convert -size 64x48 -depth 8 gradient:red-blue psd.psd
convert -size 64x48 -depth 8 gradient:red-blue \( +clone -flip \) -duplicate 19 psd-layers-20.psd

# Radiance HDR as ImageMagick writes it (run-length scanlines).
convert -size 64x48 gradient:red-blue hdr.hdr

# The image of the layered document the check writes with the program's own writer.
convert -size 64x48 -depth 8 gradient:red-blue ppm:vly-seed.ppm

# The photograph the check's ordinary files are made from, at the size and format of each case
# they are held beside: a seeded plasma, blurred, of 1024 x 1024, which each ordinary file
# resizes to its own size and overlays with fine noise.
convert -seed 7 -size 1024x1024 plasma:fractal -blur 0x1 -depth 8 ppm:ordinary-photo.ppm
