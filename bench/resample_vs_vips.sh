#!/usr/bin/env bash
# Resamples the same 6000 x 4000 four-band image down to 1500 x 1000 and up to 12000 x 8000
# with Velmora (ImgResample) and with libvips' `vips resize` using the same kernel (lanczos3,
# and cubic for bicubic; --gap 0 turns off libvips' shrink-on-load shortcut), and prints the
# ratios. Usage: resample_vs_vips.sh path/to/velmora-bench
# libvips is timed through its command line: start-up, reading its mapped input and writing
# the result are included, and also reported separately (plain copies of an image of the
# source and of the target size), so the ratio is given both raw and with that overhead
# taken off libvips' time.
set -euo pipefail

. "$(dirname "$0")/peer_common.sh"

w=6000 h=4000
peer_start resample resample-peer "${1:-}"
ours() { peer_ours "$1_ms"; }
peer_raw_to_vips "$dir/source.raw" "$dir/source.v" $w $h

# I/O baselines: a copy of the source (reading it) and a nearest-neighbour 2x enlargement
# (reading the source and writing a target-sized file with almost no arithmetic).
io_down=$(median_ms vips copy "$dir/source.v" "$dir/copy.v")
rm -f "$dir/copy.v"
io_up=$(median_ms vips zoom "$dir/source.v" "$dir/zoom.v" 2 2)
rm -f "$dir/zoom.v"
echo "vips I/O baselines: copy of the source $io_down ms, 2x zoom to 12000x8000 $io_up ms"

compare() {
    local key=$1 scale=$2 kernel=$3 io=$4
    local v
    v=$(median_ms vips resize "$dir/source.v" "$dir/out.v" "$scale" --kernel "$kernel" --gap 0)
    rm -f "$dir/out.v"
    awk -v k="$key" -v v="$v" -v o="$(ours "$key")" -v io="$io" 'BEGIN {
        printf "%-13s vips %8.1f ms, velmora %8.1f ms, ratio vips / velmora %.2fx (%.2fx without the I/O baseline)\n", k, v, o, v / o, (v - io) / o
    }'
}
compare down_lanczos 0.25 lanczos3 "$io_down"
compare down_bicubic 0.25 cubic "$io_down"
compare up_lanczos 2 lanczos3 "$io_up"
compare up_bicubic 2 cubic "$io_up"
touch_ms=$(ours touch)
awk -v t="$touch_ms" -v a="$(ours up_lanczos)" -v b="$(ours up_bicubic)" 'BEGIN {
    printf "first touch of the fresh 384 MB target: %.1f ms (%.0f%% of the Lanczos and %.0f%% of the bicubic enlargement)\n", t, 100 * t / a, 100 * t / b
}'
