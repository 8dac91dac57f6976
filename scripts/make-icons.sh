#!/usr/bin/env bash
# Draws the program icon and the layered-document icon with ImageMagick and writes them as
# multi-size .ico files into resources/. The results are committed; run again after changes.
set -euo pipefail
cd "$(dirname "$0")/../resources"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# Program icon: a rounded violet tile with two overlapping layer sheets and a brush stroke.
convert -size 256x256 xc:none \
  -fill '#5B3FD0' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill '#7C63F0' -draw 'roundrectangle 8,8 247,140 48,48' \
  -fill '#FFFFFF' -stroke '#2A1A80' -strokewidth 6 -draw 'polygon 60,110 150,70 200,120 110,160' \
  -fill '#FFC94A' -draw 'polygon 60,150 150,110 200,160 110,200' \
  -stroke none -fill '#FF6B8B' -draw 'circle 176,76 196,76' \
  "$tmp/app.png"
# Document icon: a page with a folded corner and the same two sheets.
convert -size 256x256 xc:none \
  -fill '#FFFFFF' -stroke '#6A6A7A' -strokewidth 6 -draw 'polygon 40,12 170,12 222,64 222,244 40,244' \
  -fill '#DADAE6' -draw 'polygon 170,12 170,64 222,64' \
  -stroke '#2A1A80' -strokewidth 5 -fill '#7C63F0' -draw 'polygon 70,120 140,90 190,130 120,160' \
  -fill '#FFC94A' -draw 'polygon 70,160 140,130 190,170 120,200' \
  "$tmp/doc.png"
for n in app doc; do
  args=()
  for s in 16 24 32 48 64 256; do
    convert "$tmp/$n.png" -resize ${s}x${s} "$tmp/$n-$s.png"; args+=("$tmp/$n-$s.png")
  done
  convert "${args[@]}" "$tmp/$n.ico"
done
cp "$tmp/app.ico" velmora.ico
cp "$tmp/doc.ico" velmora_doc.ico
