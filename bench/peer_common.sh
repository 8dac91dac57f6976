# Sourced by the *_vs_vips.sh scripts. peer_start NAME GROUP [BENCH]: skips (exit 0) when
# vips is missing, makes a scratch folder $dir (in memory when possible) removed on exit, runs
# velmora-bench's GROUP with its inputs dumped there, prints its report and keeps it in
# $report. libvips is timed through its command line, so each script also times a plain copy
# to give the ratio both raw and with libvips' start-up and file I/O taken off.
peer_start() {
    local name=$1 group=$2 bench=${3:-velmora-bench}
    if ! command -v vips >/dev/null 2>&1; then
        echo "$name: vips is not installed; peer comparison skipped"
        exit 0
    fi
    if ! command -v "$bench" >/dev/null 2>&1 && [ ! -x "$bench" ]; then
        echo "$name: no velmora-bench at '$bench'" >&2
        exit 1
    fi
    local base=/dev/shm
    [ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
    dir=$(mktemp -d "$base/vl$name.XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    report=$(VELMORA_BENCH_DUMP="$dir" "$bench" "$group")
    echo "$report"
}

# The value of "velmora_KEY=" in the report; fails the script when it is missing.
peer_ours() {
    local v
    v=$(sed -n "s/^velmora_$1=//p" <<<"$report")
    if [ -z "$v" ]; then
        echo "velmora-bench gave no time for $1" >&2
        exit 1
    fi
    echo "$v"
}

# peer_raw_to_vips RAW OUT W H [keep]: a raw BGRA dump as a libvips sRGB image; the raw file
# is removed unless "keep" is given.
peer_raw_to_vips() {
    vips rawload "$1" "$dir/raw.v" "$3" "$4" 4
    vips copy "$dir/raw.v" "$2" --interpretation srgb
    rm -f "$dir/raw.v"
    [ "${5:-}" = keep ] || rm -f "$1"
}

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
