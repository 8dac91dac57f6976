#!/usr/bin/env bash
# Composites the same ten 6000 x 4000 layers (alternating over and multiply, real alpha) with
# Velmora and with libvips' `vips composite`, and prints the ratio of their times.
# Usage: composite_vs_vips.sh path/to/velmora-bench
# libvips is timed through its command line: start-up, reading its mapped input and writing
# the result are included, and also reported separately (a plain copy of one layer), so that
# the ratio is given both raw and with that overhead taken off libvips' time.
set -euo pipefail

. "$(dirname "$0")/peer_common.sh"

w=6000 h=4000 n=10
peer_start composite composite-peer "${1:-}"
ours=$(peer_ours ms)

inputs=""
for ((i = 0; i < n; i++)); do
    peer_raw_to_vips "$dir/layer$i.raw" "$dir/layer$i.v" $w $h
    inputs="$inputs $dir/layer$i.v"
done
# Layer 0 is the base; the others join alternately with multiply (14) and over (2).
modes=""
for ((i = 1; i < n; i++)); do
    if ((i % 2)); then modes="$modes 14"; else modes="$modes 2"; fi
done

vips_ms=$(median_ms vips composite "${inputs# }" "$dir/out.v" "${modes# }")
io_ms=$(median_ms vips copy "$dir/layer0.v" "$dir/copy.v")

awk -v o="$ours" -v v="$vips_ms" -v io="$io_ms" 'BEGIN {
    printf "vips composite 10 layers 6000x4000: %.1f ms (a plain vips copy of one layer: %.1f ms)\n", v, io
    printf "velmora composite 10 layers 6000x4000: %.1f ms\n", o
    printf "ratio vips / velmora: %.2fx (%.2fx with the vips copy time taken off)\n", v / o, (v - io) / o
}'
