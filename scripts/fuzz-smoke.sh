#!/usr/bin/env bash
# Builds the libFuzzer targets (native clang with ASan and UBSan, in build/fuzz) and runs each
# one briefly, seeded with the test files, printing how many inputs it executed. Exits non-zero
# when a target finds a crash, a leak or a broken round trip; the input is kept under
# build/fuzz/artifacts.
#
# Environment: FUZZ_RUNS (default 20000) and FUZZ_SECONDS (default 10) bound each target; the
# smoke run uses a fixed seed so that a test run is repeatable.
#
# A longer run, e.g. an hour of the PSD reader on 4 cores with a corpus kept between runs:
#   scripts/fuzz-smoke.sh --build-only
#   mkdir -p build/fuzz/corpus/psd && cp tests/data/psd/*.psd build/fuzz/corpus/psd/
#   ASAN_OPTIONS=allocator_may_return_null=1 build/fuzz/fuzz/fuzz_psd build/fuzz/corpus/psd \
#     -max_total_time=3600 -jobs=4 -workers=4 -rss_limit_mb=4096
# (the same for fuzz_hdr, fuzz_layered, fuzz_exif, fuzz_webp, fuzz_clipboard and fuzz_image_header
# with their own seeds).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The WebP target links a native libwebp built with the same sanitizers and coverage.
scripts/build-webp.sh build/fuzz --fuzz || exit 1
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON \
  >/dev/null || exit 1
cmake --build build/fuzz -j"$(nproc)" >/dev/null || { cmake --build build/fuzz; exit 1; }
[ "${1:-}" = --build-only ] && exit 0

runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seeds are copied: the fuzzer adds what it finds to its corpus folder.
seed() {
  local target=$1
  shift
  mkdir -p "$work/$target"
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$work/$target/"
  done
  return 0
}
# Files that declare far more than they hold: a PSD layer record of 60,000 x 6,666 pixels on a
# small canvas, a PSD canvas of 1024 x 1024 (any size the format allows is tried), and 200
# layered layers of 1000 x 1000; and small files of every structure the header walk follows.
scripts/make-hostile-files.pl --seeds "$work/hostile" || exit 1
seed psd tests/data/psd/*.psd "$work"/hostile/*.psd
seed hdr tests/data/hdr/*.hdr
seed exif tests/data/codecs/*.jpg
seed webp tests/data/codecs/*.webp tests/data/batch/*.webp "$work"/hostile/header-*.webp
seed image_header tests/data/codecs/* tests/data/batch/* tests/data/fileops/*.ico tests/data/fileops/*.tif tests/data/psd/*.psd \
  "$work"/hostile/header-* tests/data/header-fuzz/*

# Layered seeds: one small file of each version, with several runs and layers.
mkdir -p "$work/layered"
perl - "$work/layered" <<'PERL'
use strict;
my $dir = shift;
my %header = (1 => 216, 2 => 288, 3 => 312, 4 => 340);
sub layer {
    my ($version, $name, @runs) = @_;
    my $n = pack('v*', map { ord } split //, $name);
    $n .= "\0" x (128 - length $n);
    my $words = ($header{$version} - 128) / 4;
    my @w = (1, 200, 3, 0, (1, 5, 0xFFFB, 8, 0x112233, 60) x 3);
    push @w, 0 while @w < $words;
    return $n . pack('V*', @w[0 .. $words - 1]) . pack('V*', @runs);
}
sub file {
    my ($path, $version, $w, $h, $active, @layers) = @_;
    open my $f, '>:raw', "$dir/$path" or die;
    print $f "VLL$version", pack('V6', $w, $h, 72, 16777216, scalar @layers, $active), @layers;
    close $f;
}
file('v1.vly', 1, 2, 1, 0, layer(1, 'A', 2, 0xFF000000));
file('v2.vly', 2, 3, 2, 1, layer(2, 'Bottom', 6, 0xFFFFFFFF),
     layer(2, 'Top', 1, 0x80FF0000, 4, 0, 1, 0x7F00FF00));
file('v3.vly', 3, 4, 1, 0, layer(3, 'S', 1, 1, 1, 2, 1, 3, 1, 4));
file('v4.vly', 4, 2, 2, 5, layer(4, 'X', 4, 0x01020304), layer(4, 'Y', 3, 0, 1, 9));
PERL
cp "$work"/hostile/*.vly "$work/layered/"

# Clipboard seeds: a bottom-up BI_BITFIELDS block as Copy writes it and a top-down BI_RGB block
# with a two-entry colour table, both 2 x 2.
perl - "$work/clipboard" <<'PERL'
use strict;
my $dir = shift;
mkdir $dir;
sub dib {
    my ($path, $h, $compression, @table) = @_;
    my $header = pack('V l< l< v v V V l< l< V V', 124, 2, $h, 1, 32, $compression, 16,
                      2835, 2835, scalar @table, 0);
    $header .= pack('V4', 0xFF0000, 0xFF00, 0xFF, 0xFF000000) . 'BGRs' . "\0" x 48 . pack('V4', 4, 0, 0, 0);
    open my $f, '>:raw', "$dir/$path" or die;
    print $f $header, pack('V*', @table), pack('V4', 0x80102030, 0xFF405060, 0x00708090, 0x7FA0B0C0);
    close $f;
}
dib('bottom-up.dib', 2, 3);
dib('top-down-table.dib', -2, 0, 0x11223344, 0x55667788);
PERL

status=0
mkdir -p build/fuzz/artifacts
for target in psd hdr layered exif webp clipboard image_header; do
  exe=build/fuzz/fuzz/fuzz_$target
  [ -x "$exe" ] || continue
  log="$work/$target.log"
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$exe" "$work/$target" -seed=1 -runs="$runs" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$target-" >"$log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz_$target: ${execs:-?} executions"
  if [ $rc -ne 0 ]; then
    echo "fuzz_$target FAILED (exit $rc):"
    tail -40 "$log"
    status=1
  fi
done
exit $status
