#!/usr/bin/env bash
# Composites the same ten 6000 x 4000 layers (alternating over and multiply, real alpha) with
# Velmora and with libvips' `vips composite`, and prints the ratio of their times.
# Usage: composite_vs_vips.sh path/to/velmora-bench
# libvips is timed through its command line: start-up, reading its mapped input and writing
# the result are included, and also reported separately (a plain copy of one layer), so that
# the ratio is given both raw and with that overhead taken off libvips' time.
set -euo pipefail

bench=${1:-velmora-bench}
if ! command -v vips >/dev/null 2>&1; then
    echo "composite_vs_vips: vips is not installed; peer comparison skipped"
    exit 0
fi
if ! command -v "$bench" >/dev/null 2>&1 && [ ! -x "$bench" ]; then
    echo "composite_vs_vips: no velmora-bench at '$bench'" >&2
    exit 1
fi

base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
dir=$(mktemp -d "$base/vlcomposite.XXXXXX")
trap 'rm -rf "$dir"' EXIT

w=6000 h=4000 n=10
report=$(VELMORA_BENCH_DUMP="$dir" "$bench" composite-peer)
echo "$report"
ours=$(sed -n 's/^velmora_ms=//p' <<<"$report")
if [ -z "$ours" ]; then
    echo "composite_vs_vips: velmora-bench gave no time" >&2
    exit 1
fi

inputs=""
for ((i = 0; i < n; i++)); do
    vips rawload "$dir/layer$i.raw" "$dir/raw$i.v" $w $h 4
    vips copy "$dir/raw$i.v" "$dir/layer$i.v" --interpretation srgb
    rm -f "$dir/layer$i.raw" "$dir/raw$i.v"
    inputs="$inputs $dir/layer$i.v"
done
# Layer 0 is the base; the others join alternately with multiply (14) and over (2).
modes=""
for ((i = 1; i < n; i++)); do
    if ((i % 2)); then modes="$modes 14"; else modes="$modes 2"; fi
done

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

vips_ms=$(median_ms vips composite "${inputs# }" "$dir/out.v" "${modes# }")
io_ms=$(median_ms vips copy "$dir/layer0.v" "$dir/copy.v")

awk -v o="$ours" -v v="$vips_ms" -v io="$io_ms" 'BEGIN {
    printf "vips composite 10 layers 6000x4000: %.1f ms (a plain vips copy of one layer: %.1f ms)\n", v, io
    printf "velmora composite 10 layers 6000x4000: %.1f ms\n", o
    printf "ratio vips / velmora: %.2fx (%.2fx with the vips copy time taken off)\n", v / o, (v - io) / o
}'
