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
