#!/bin/sh
# Writes the hostile test data into the folder given (scripts/make-hostile-files.pl: files
# that declare far more than they hold or whose structure costs the decoders far more than
# their headers declare), and beside them files as ImageMagick and exiftool write them, which
# keep opening. All are made at build time and never kept in the repository.
set -eu
out=${1:?usage: make-hostile-test-data.sh OUTPUT-FOLDER}
mkdir -p "$out"
perl "$(dirname "$0")/make-hostile-files.pl" "$out"

# ---- Files as real programs write them, which keep opening ----
# ImageMagick: an animated GIF of 300 frames of 96 x 64 (made from a palette image, which spares
# quantising every frame), TIFFs of three pages, of strips of 16 rows, of 64 x 64 tiles and in
# BigTIFF form, progressive JPEGs of three and four components and an icon of five sizes (the
# largest stored as a PNG). exiftool: a PNG given the generator's display profile (display.icc)
# and XMP; ImageMagick then writes that PNG again with profiles of its own.
convert -size 96x64 gradient:red-blue -colors 64 "$out/frame.gif"
convert "$out/frame.gif" -duplicate 299 -delay 4 -loop 0 "$out/legit-anim-300.gif"
rm -f "$out/frame.gif"
convert -size 200x100 -depth 8 gradient:red-blue gradient:green-yellow gradient:white-black "$out/legit-pages.tif"
convert -size 300x200 -depth 8 gradient:red-blue -define tiff:rows-per-strip=16 -compress lzw "$out/legit-strips.tif"
convert -size 300x200 -depth 8 gradient:red-blue -define tiff:tile-geometry=64x64 -compress zip "$out/legit-tiles.tif"
convert -size 300x200 -depth 8 gradient:red-blue -compress zip "TIFF64:$out/legit-bigtiff.tif"
convert -size 640x480 gradient:red-blue -interlace Plane -quality 90 "$out/legit-progressive.jpg"
convert -size 640x480 gradient:red-blue -colorspace CMYK -interlace Plane -quality 90 "$out/legit-progressive-cmyk.jpg"
convert -size 256x256 gradient:red-blue -define icon:auto-resize=256,64,48,32,16 "$out/legit-icon.ico"
convert -size 64x48 -depth 8 gradient:red-blue "png24:$out/legit-profile.png"
exiftool -q -q -overwrite_original "-ICC_Profile<=$out/display.icc" -XMP-dc:Title=Velmora "$out/legit-profile.png"
convert "$out/legit-profile.png" "$out/legit-profile-im.png"

# Long animations as ImageMagick writes them, whole frames each: a ten-second clip of 480 x 270
# and 300 frames, and 1000 frames of 640 x 480. GIFs for the first frame's pixels: a still
# image, one whose frame lies inside a larger screen, one with a transparent colour, an
# interlaced one, an animation whose first frame is offset and partly transparent, one whose
# frames are interlaced and the second has a colour table of its own, and that first animation
# with its first frame's colours in a table of the frame's own.
convert -size 480x270 gradient:red-blue +dither -colors 64 "$out/frame.gif"
convert "$out/frame.gif" -duplicate 299 -delay 3 -loop 0 "$out/legit-anim-480x270-300.gif"
convert -size 640x480 gradient:green-yellow +dither -colors 64 "$out/frame.gif"
convert "$out/frame.gif" -duplicate 999 -delay 4 -loop 0 "$out/legit-anim-640x480-1000.gif"
rm -f "$out/frame.gif"
convert -size 40x30 gradient:red-blue -colors 16 "$out/gif-still.gif"
convert -size 30x20 gradient:red-blue -colors 16 -repage 60x50+10+5 "$out/gif-offset.gif"
convert -size 40x30 xc:none -fill red -draw "circle 20,15 20,5" "$out/gif-transparent.gif"
convert -size 40x30 gradient:red-blue -colors 16 -interlace GIF "$out/gif-interlaced.gif"
convert \( -size 30x20 xc:none -fill blue -draw "circle 15,10 15,2" -repage 60x50+10+5 \) \
        \( -size 60x50 gradient:green-yellow -colors 8 -repage 60x50+0+0 \) -delay 10 "$out/gif-anim-offset.gif"
convert -size 40x30 gradient:green-yellow -colors 16 \( -size 40x30 gradient:red-blue -colors 8 \) -delay 10 \
        -interlace GIF "$out/gif-anim-local.gif"
perl -e '
  local $/; my $b = <STDIN>;
  my $flags = ord substr($b, 10, 1); my $n = 3 << (($flags & 7) + 1);
  my $table = substr($b, 13, $n, "");
  substr($b, 10, 1) = chr($flags & 0x70);
  my $p = 13;
  while (substr($b, $p, 1) eq "!") { $p += 2; $p += 1 + ord substr($b, $p, 1) while ord substr($b, $p, 1); $p++ }
  substr($b, $p + 9, 1) = chr(0x80 | ($flags & 7) | (ord(substr($b, $p + 9, 1)) & 0x40));
  substr($b, $p + 10, 0) = $table;
  print $b' <"$out/gif-anim-offset.gif" >"$out/gif-first-local.gif"

# GIFs of every minimum code size as ImageMagick writes them (2 to 256 colours: code sizes 2 to
# 8), and uncompressed GIFs as netpbm's pamtogif writes them (-nolzw: every pixel a code of its
# own, and a clear code as often as the narrowest codes need: every other code at code size 2,
# every 254th at 8). A TIFF whose tiles of 512 x 512 reach well past its 300 x 200 pixels.
for c in 2 4 8 16 32 64 128 256; do
  convert -size 320x240 -seed 9 plasma:fractal +dither -colors $c "$out/legit-gif-colors-$c.gif"
done
convert -size 640x480 -seed 9 plasma:fractal +dither -colors 4 ppm:- | pamtogif -quiet -nolzw >"$out/legit-gif-nolzw-2.gif"
convert -size 640x480 -seed 9 plasma:fractal +dither -colors 256 ppm:- | pamtogif -quiet -nolzw >"$out/legit-gif-nolzw-8.gif"
convert -size 300x200 -depth 8 gradient:red-blue -define tiff:tile-geometry=512x512 -compress zip "$out/legit-tiles-512.tif"

# ---- TIFF entries, JPEG scans and BMP pixel data: real files that keep to the walk's rules ----
# Progressive JPEGs of 4096 x 4096 with 33, 40 and 64 scans (cjpeg with the scripts written
# above) and the same image in one baseline scan; a photo of 1200 x 800, baseline and
# progressive, and each cut at 70% of its bytes; an RLE8 bitmap as ImageMagick writes it; a TIFF
# with an ICC profile, XMP, and EXIF tags exiftool added.
convert -size 1024x1024 -seed 7 plasma:fractal -resize 4096x4096 -depth 8 "ppm:$out/scans.ppm"
for n in 33 40 64; do
  cjpeg -quality 90 -scans "$out/scans-$n.txt" -outfile "$out/legit-scans-$n.jpg" "$out/scans.ppm"
  rm -f "$out/scans-$n.txt"
done
cjpeg -quality 90 -outfile "$out/legit-baseline-4096.jpg" "$out/scans.ppm"
# Arithmetic-coded JPEGs as cjpeg writes them: that image, sequential and progressive, one colour
# at 1024 x 1024, and one colour at 4096 x 4096 progressive (whose DC refinement holds a bit a
# block), which keep opening; and one colour at 4000 x 4000 and, in grey, at 15000 x 15000, which
# the coding holds in a few bytes and whose decode costs what a photograph of that size costs.
cjpeg -arithmetic -quality 90 -outfile "$out/legit-arith-4096.jpg" "$out/scans.ppm"
cjpeg -arithmetic -progressive -quality 90 -outfile "$out/legit-arith-progressive-4096.jpg" "$out/scans.ppm"
rm -f "$out/scans.ppm"
flat() {  # width height grey: a portable pixmap of one colour, or a grey map when grey is 1
  perl -e 'my ($w, $h, $g) = @ARGV; print $g ? "P5\n$w $h\n255\n" : "P6\n$w $h\n255\n";
           my $row = ($g ? "\x80" : "\x64\x96\xC8") x $w; print $row for 1 .. $h' "$@"
}
flat 1024 1024 0 | cjpeg -arithmetic -outfile "$out/legit-arith-flat-1024.jpg"
flat 4096 4096 0 | cjpeg -arithmetic -progressive -outfile "$out/legit-arith-flat-progressive-4096.jpg"
flat 4000 4000 0 | cjpeg -arithmetic -outfile "$out/jpeg-arith-flat-4000.jpg"
flat 15000 15000 1 | cjpeg -arithmetic -grayscale -outfile "$out/jpeg-arith-flat-15000.jpg"
# An A4 page scanned at 300 dpi, white with a signature and a page number, arithmetic-coded at
# quality 85: some 8 KB for 8.7 megapixels, nearly all of them white.
convert -size 2480x3508 xc:white -fill none -stroke black -strokewidth 4 \
        -draw "path 'M 300,3000 C 400,2850 500,3150 650,2980 S 800,3050 900,2950'" -stroke none -fill black \
        -pointsize 40 -draw "text 1220,3400 '1'" -colorspace gray -depth 8 pgm:- |
  cjpeg -arithmetic -quality 85 -outfile "$out/legit-arith-a4.jpg"
# Small files cut short, damaged rather than costly: a 64 x 64 bitmap at 24 bits holding a third
# of its rows, and an icon of 32 x 32 at 32 bits holding 10 of its 32 colour rows.
convert -size 64x64 gradient:red-blue "bmp3:$out/frame.bmp"
head -c 4086 "$out/frame.bmp" >"$out/bmp-third-64.bmp"
convert -size 32x32 gradient:red-blue -define icon:auto-resize=32 "ICO:$out/frame.ico"
head -c $((6 + 16 + 40 + 10 * 128)) "$out/frame.ico" >"$out/ico-rows-10-of-32.ico"
rm -f "$out/frame.bmp" "$out/frame.ico"
# PSDs as ImageMagick writes them: a picture of 376 x 282 (647 KB, its one layer and the merged
# image), and 20 layers over a canvas of 1600 x 1200: a gradient, and above it at offsets
# plasma rectangles and discs fading into transparency, the first image the flattened
# composite. (ImageMagick 6 writes the blend key of a layer made from xc: byte-swapped, which
# makes it a layer no reader shows as it is.)
convert -size 376x282 -seed 5 plasma:fractal -depth 8 -compress RLE "$out/legit-photo-376x282.psd"
set --
for i in $(seq 1 19); do
  w=$((200 + i * 37)) h=$((150 + i * 23))
  if [ $((i % 2)) = 0 ]; then
    set -- "$@" "(" -seed "$i" -size "${w}x$h" plasma:fractal -repage "+$((i * 61))+$((i * 43))" ")"
  else
    set -- "$@" "(" -size "${w}x$h" "radial-gradient:#$(printf %02x%02x5a $((i * 12)) $((200 - i * 5)))-none" \
      -repage "+$((i * 61))+$((i * 43))" ")"
  fi
done
convert "(" -size 1600x1200 gradient:white-skyblue ")" "$@" "(" -clone 0--1 -background none -flatten ")" \
  -insert 0 -type TrueColorAlpha -depth 8 -compress RLE "$out/legit-layers-20.psd"
set --
convert -size 1200x800 -seed 11 plasma:fractal -quality 90 "$out/legit-photo.jpg"
convert "$out/legit-photo.jpg" -interlace Plane -quality 90 "$out/legit-photo-progressive.jpg"
for f in legit-photo legit-photo-progressive; do
  head -c $(($(stat -c %s "$out/$f.jpg") * 7 / 10)) "$out/$f.jpg" >"$out/$f-cut70.jpg"
done
convert -size 300x200 gradient:red-blue -colors 200 -compress RLE "bmp3:$out/legit-rle8.bmp"
convert -size 300x200 -depth 8 gradient:red-blue -compress lzw "$out/legit-exif.tif"
exiftool -q -q -overwrite_original "-ICC_Profile<=$out/display.icc" -XMP-dc:Title=Velmora -Artist=Velmora \
  -Make=Velmora -Model=Velmora -DateTimeOriginal="2024:01:01 12:00:00" -UserComment=Velmora "$out/legit-exif.tif"

# ---- PNG image data as the encoders that expand it most write it, within what its image needs ----
# ImageMagick over noise: stored (zlib level 0) RGB, and stored, interlaced RGBA of 16 bits.
convert -size 256x192 xc: -seed 3 +noise Random -define png:compression-level=0 "png24:$out/legit-noise-stored.png"
convert -size 120x90 xc: -seed 4 +noise Random \( -size 120x90 xc: -seed 5 +noise Random -colorspace gray \) \
        -compose CopyOpacity -composite -depth 16 -interlace PNG -define png:compression-level=0 \
        "png64:$out/legit-noise-rgba16-interlaced.png"

# ---- PNGs of many chunks: what the decoders are handed is the still image alone ----
# The animated PNG the generator writes (100 frames of 320 x 240), read back by ImageMagick,
# which decodes its default image as every decoder without animation does: its size must be
# the frames', and its pixels are what the tests compare the program's with. Still images of
# every kind of chunk that changes how their pixels look, as ImageMagick writes them (a palette
# with a transparent colour, gamma and chromaticities; a resolution of 300 dpi; grey with alpha
# and RGBA at 16 bits; interlaced): the tests add chunks to them by the hundred.
[ "$(identify -format %wx%h "$out/legit-apng-320x240-100.png")" = 320x240 ]
convert "$out/legit-apng-320x240-100.png" -depth 8 "rgba:$out/legit-apng-320x240-100.rgba"
convert -size 40x30 gradient:red-blue -colors 16 \( -size 40x30 xc:white -fill black -draw "rectangle 0,0 9,9" \) \
        -alpha off -compose CopyOpacity -composite "png8:$out/png-still-palette.png"
convert -size 40x30 gradient:green-yellow -units PixelsPerInch -density 300 "png24:$out/png-still-dpi.png"
convert -size 40x30 gradient:white-black \( -size 40x30 gradient:black-white \) -compose CopyOpacity -composite \
        -colorspace Gray -define png:color-type=4 "$out/png-still-grey-alpha.png"
convert -size 40x30 gradient:red-blue \( -size 40x30 gradient:black-white \) -compose CopyOpacity -composite \
        "png64:$out/png-still-rgba16.png"
convert -size 40x30 gradient:red-blue -interlace PNG "png24:$out/png-still-interlaced.png"

# ---- WebP as cwebp and img2webp write it, which keeps opening ----
# A photograph of 1200 x 800, lossy and lossless; one of 640 x 480 with an alpha channel, lossy
# (an ALPH chunk beside its VP8 bitstream, after VP8X); one colour at 4000 x 4000, lossless at
# the default effort (some 660 bytes), at the fastest (38 bytes, whose pixels no data covers)
# and lossy; an 8000 x 6000 white page with a line of text and a rule, lossless (some 2 KB: the
# most pixels a byte cwebp gives an image that is not of one colour); and animations of three
# frames of 320 x 240 that differ in a corner, which img2webp stores as smaller frames offset on
# the canvas, lossy and lossless.
convert -size 1200x800 -seed 11 plasma:fractal "png24:$out/frame.png"
cwebp -quiet -q 80 "$out/frame.png" -o "$out/legit-webp-photo.webp"
cwebp -quiet -lossless -z 1 "$out/frame.png" -o "$out/legit-webp-photo-lossless.webp"
convert -size 640x480 -seed 12 plasma:fractal \( -size 640x480 gradient:white-black \) -compose CopyOpacity \
        -composite "png32:$out/frame.png"
cwebp -quiet -q 80 "$out/frame.png" -o "$out/legit-webp-alpha.webp"
flat 4000 4000 0 >"$out/frame.ppm"
cwebp -quiet -lossless "$out/frame.ppm" -o "$out/legit-webp-flat-4000.webp"
cwebp -quiet -lossless -z 0 "$out/frame.ppm" -o "$out/legit-webp-flat-fast-4000.webp"
cwebp -quiet -q 75 "$out/frame.ppm" -o "$out/legit-webp-flat-lossy-4000.webp"
perl -e 'my ($w, $h) = (8000, 6000); print "P6\n$w $h\n255\n"; my $white = "\xFF" x (3 * $w);
         my $rule = $white; substr($rule, 3 * 400, 3 * 7200) = "\0" x (3 * 7200);
         for my $y (0 .. $h - 1) {
             if ($y >= 3000 && $y < 3012) { print $rule; next }
             if ($y < 500 || $y >= 540) { print $white; next }
             my $row = $white;
             for (my $x = 400; $x < 3000; $x += 9) { substr($row, 3 * $x, 12) = "\0" x 12 if ($x * 7 + $y * 3) % 5 < 3 }
             print $row;
         }' >"$out/frame.ppm"
cwebp -quiet -lossless "$out/frame.ppm" -o "$out/legit-webp-page-8000x6000.webp"
rm -f "$out/frame.ppm"
convert -size 320x240 -seed 13 plasma:fractal "png24:$out/frame1.png"
convert "$out/frame1.png" -fill red -draw "rectangle 250,10 300,60" "png24:$out/frame2.png"
convert "$out/frame2.png" -fill blue -draw "circle 40,200 40,180" "png24:$out/frame3.png"
img2webp -loop 0 -d 100 -lossy -q 80 "$out/frame1.png" "$out/frame2.png" "$out/frame3.png" -o "$out/legit-webp-anim.webp" >/dev/null 2>&1
img2webp -loop 0 -d 100 -lossless "$out/frame1.png" "$out/frame2.png" "$out/frame3.png" \
         -o "$out/legit-webp-anim-lossless.webp" >/dev/null 2>&1
rm -f "$out/frame.png" "$out/frame1.png" "$out/frame2.png" "$out/frame3.png"
