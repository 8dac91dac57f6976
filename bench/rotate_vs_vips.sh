#!/usr/bin/env bash
# Rotates the same 6000 x 4000 photograph-like image by 17 degrees with bilinear sampling,
# with Velmora (free rotation, expanded canvas) and with libvips' `vips similarity`, and
# prints the ratio of their times.
# Usage: rotate_vs_vips.sh path/to/velmora-bench
# libvips is timed through its command line: start-up, reading its mapped input and writing
# the result are included, and also reported separately (a plain copy of the input), so that
# the ratio is given both raw and with that overhead taken off libvips' time.
set -euo pipefail

. "$(dirname "$0")/peer_common.sh"

w=6000 h=4000
peer_start rotate rotate-peer "${1:-}"
ours=$(peer_ours ms)
peer_raw_to_vips "$dir/photo.raw" "$dir/photo.v" $w $h

vips_ms=$(median_ms vips similarity "$dir/photo.v" "$dir/out.v" --angle 17 --interpolate bilinear)
io_ms=$(median_ms vips copy "$dir/photo.v" "$dir/copy.v")

awk -v o="$ours" -v v="$vips_ms" -v io="$io_ms" 'BEGIN {
    printf "vips similarity 17 deg bilinear 6000x4000: %.1f ms (a plain vips copy of the input: %.1f ms)\n", v, io
    printf "velmora free rotate 17 deg bilinear 6000x4000: %.1f ms\n", o
    printf "ratio vips / velmora: %.2fx (%.2fx with the vips copy time taken off)\n", v / o, (v - io) / o
}'
