#!/usr/bin/env bash
# Rotates the same 6000 x 4000 photograph-like image by 17 degrees with bilinear sampling,
# with Velmora (free rotation, expanded canvas) and with libvips' `vips similarity`, and
# prints the ratio of their times.
# Usage: rotate_vs_vips.sh path/to/velmora-bench
# libvips is timed through its command line: start-up, reading its mapped input and writing
# the result are included, and also reported separately (a plain copy of the input), so that
# the ratio is given both raw and with that overhead taken off libvips' time.
set -euo pipefail

bench=${1:-velmora-bench}
if ! command -v vips >/dev/null 2>&1; then
    echo "rotate_vs_vips: vips is not installed; peer comparison skipped"
    exit 0
fi
if ! command -v "$bench" >/dev/null 2>&1 && [ ! -x "$bench" ]; then
    echo "rotate_vs_vips: no velmora-bench at '$bench'" >&2
    exit 1
fi

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
dir=$(mktemp -d "$base/vlrotate.XXXXXX")
trap 'rm -rf "$dir"' EXIT

w=6000 h=4000
report=$(VELMORA_BENCH_DUMP="$dir" "$bench" rotate-peer)
echo "$report"
ours=$(sed -n 's/^velmora_ms=//p' <<<"$report")
if [ -z "$ours" ]; then
    echo "rotate_vs_vips: velmora-bench gave no time" >&2
    exit 1
fi

vips rawload "$dir/photo.raw" "$dir/raw.v" $w $h 4
vips copy "$dir/raw.v" "$dir/photo.v" --interpretation srgb
rm -f "$dir/photo.raw" "$dir/raw.v"

# Median wall time in milliseconds of five runs of a command.
median_ms() {
    local times=()
    for ((r = 0; r < 5; r++)); do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null
        t1=$(date +%s%N)
        times+=($(((t1 - t0) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{printf "%.3f", $1 / 1000}'
}

vips_ms=$(median_ms vips similarity "$dir/photo.v" "$dir/out.v" --angle 17 --interpolate bilinear)
io_ms=$(median_ms vips copy "$dir/photo.v" "$dir/copy.v")

awk -v o="$ours" -v v="$vips_ms" -v io="$io_ms" 'BEGIN {
    printf "vips similarity 17 deg bilinear 6000x4000: %.1f ms (a plain vips copy of the input: %.1f ms)\n", v, io
    printf "velmora free rotate 17 deg bilinear 6000x4000: %.1f ms\n", o
    printf "ratio vips / velmora: %.2fx (%.2fx with the vips copy time taken off)\n", v / o, (v - io) / o
}'
