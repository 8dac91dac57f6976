#!/usr/bin/env bash
# The scripts that build libjpeg-turbo and libwebp from Debian's source packages: a library is
# built when there is none, kept while Debian offers the version it was built from and it passes
# its check, and built again after an update that brings another version, when it names no
# version, or when its check fails; a compile error is shown and leaves the library that was
# there; a source without the fix is refused. A library found good is not looked at again, apt's
# index not asked, until the index (an update of the machine), the library or the scripts
# change. apt, dpkg-source, cmake and nm are stand-ins that note how they were called and make
# small files, so nothing is fetched or compiled.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/scripts" "$work/bin" "$work/state" "$work/lists"
cp "$src/scripts/debian-source.sh" "$src/scripts/build-jpeg.sh" "$src/scripts/build-webp.sh" "$tree/scripts/"
# apt's index lives in $work/lists, which an update (a case's set-up) touches.
export CALLS=$work/calls STATE=$work/state PATH=$work/bin:$PATH VELMORA_APT_LISTS=$work/lists

# The index offers the version in $STATE/<package>.
cat >"$work/bin/apt-cache" <<'EOF'
#!/bin/sh
echo "apt-cache $*" >>"$CALLS"
for p in "$@"; do :; done
[ -f "$STATE/$p" ] || exit 100
printf 'Package: %s\nVersion: %s\n\n' "$p" "$(cat "$STATE/$p")"
EOF
# apt-get source downloads the .dsc of that version; nothing else is asked of it.
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$CALLS"
for p in "$@"; do :; done
printf 'Source: %s\nVersion: %s\n' "$p" "$(cat "$STATE/$p")" >"${p}_1.dsc"
EOF
# Unpacks a source with the fixes (unless $STATE/unfixed) and the headers the build copies.
cat >"$work/bin/dpkg-source" <<'EOF'
#!/bin/sh
echo "dpkg-source $*" >>"$CALLS"
for d in "$@"; do :; done
mkdir -p "$d/simd/x86_64" "$d/src/dec"
touch "$d/jpeglib.h" "$d/jerror.h" "$d/jmorecfg.h"
fix='if (simd_support == ~0U) VP8LHuffmanTablesAllocate'
[ -f "$STATE/unfixed" ] && fix=
echo "$fix" >"$d/simd/x86_64/jsimd.c"
echo "$fix" >"$d/src/dec/vp8l_dec.c"
EOF
# A configure makes its build folder; a build makes the libraries (the WebP one with the fixed
# decoder's symbol) in it, or prints a compile error on its standard output, as ninja does, and
# fails when $STATE/broken exists; an install copies them into the prefix it is given.
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
echo "cmake $*" >>"$CALLS"
case "$1" in
  -S) mkdir -p "$4" ;;
  --build)
    if [ -f "$STATE/broken" ]; then
      echo "FAILED: jdhuff.c.obj"
      echo "jdhuff.c:42:7: error: expected ';' before 'return'"
      exit 1
    fi
    echo "VP8LHuffmanTablesAllocate" >"$2/libwebp.a"
    touch "$2/libjpeg.a" "$2/jconfig.h" "$2/libwebpdemux.a" ;;
  --install)
    # Only into a prefix given here: never into the one the configure named.
    [ "$3" = --prefix ] && [ -n "$4" ] || { echo "no install prefix"; exit 1; }
    mkdir -p "$4/lib" "$4/include"
    cp "$2/libwebp.a" "$2/libwebpdemux.a" "$4/lib/" ;;
esac
EOF
# Lists the fixed decoder's symbol when the library holds its name.
cat >"$work/bin/nm" <<'EOF'
#!/bin/sh
for f in "$@"; do :; done
if grep -q VP8LHuffmanTablesAllocate "$f"; then echo "0000000000000000 T VP8LHuffmanTablesAllocate"; fi
EOF
cp "$work/bin/nm" "$work/bin/x86_64-w64-mingw32-nm"
chmod +x "$work/bin/"* "$tree/scripts/"*.sh

failed=0
passed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# Each script as the build runs it, its package, its library's folder, how a test spoils the
# library there and how it tells a good one.
scripts=("build-jpeg.sh build/win|libjpeg-turbo|build/win/deps/jpeg|rm \$lib/include/jconfig.h|test -f \$lib/include/jconfig.h"
  "build-webp.sh build/win|libwebp|build/win/deps/webp|echo unfixed >\$lib/lib/libwebp.a|grep -q VP8LHuffmanTablesAllocate \$lib/lib/libwebp.a"
  "build-webp.sh build/fuzz --fuzz|libwebp|build/fuzz/deps/webp|echo unfixed >\$lib/lib/libwebp.a|grep -q VP8LHuffmanTablesAllocate \$lib/lib/libwebp.a")

# Cases, in order on one folder: what is done before the script runs, whether it must succeed,
# whether it asks apt's index, whether it fetches the source and builds it, and the version the
# folder names afterwards. "update" is an update of the machine's index.
#   name | set-up | fails | asks, fetches, builds | version afterwards
update="touch \$work/lists/index"
cases=("built when there is none|:|0|yes yes yes|1:2.0-1"
  "kept without asking apt again while nothing changed|:|0|no no no|1:2.0-1"
  "kept while an update offers the version it was built from|$update|0|yes no no|1:2.0-1"
  "built again after an update brings another version|echo 1:2.0-2 >\$STATE/\$package; $update|0|yes yes yes|1:2.0-2"
  "built again when it names no version|rm \$lib/debian-version|0|yes yes yes|1:2.0-2"
  "built again when its check fails|eval \"\$spoil\"|0|yes yes yes|1:2.0-2"
  "looked at again after its script changed|touch \$tree/scripts/\${command%% *}|0|yes no no|1:2.0-2"
  "a compile error is shown and the library stays|echo 1:2.0-3 >\$STATE/\$package; touch \$STATE/broken; $update|1|yes yes yes|1:2.0-2"
  "a source without the fix is refused and the library stays|rm \$STATE/broken; touch \$STATE/unfixed|1|yes yes no|1:2.0-2"
  "kept when the index holds no source packages|rm \$STATE/unfixed \$STATE/\$package; $update|0|yes no no|1:2.0-2")

failed=0
passed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
for s in "${scripts[@]}"; do
  # shellcheck disable=SC2034  # spoil is run by a case's set-up
  IFS='|' read -r command package lib spoil good <<<"$s"
  rm -rf "$tree/build" "${STATE:?}"/* "$work/lists"/*
  echo 1:2.0-1 >"$STATE/$package"
  lib=$tree/$lib
  for c in "${cases[@]}"; do
    IFS='|' read -r name setup fails steps version <<<"$c"
    read -r asks fetches builds <<<"$steps"
    what="$command: $name"
    eval "$setup"
    : >"$CALLS"
    # shellcheck disable=SC2086  # the command's words
    output=$(cd "$tree" && scripts/$command 2>&1)
    status=$?
    count=$failed
    [ "$((status != 0))" = "$fails" ] || fail "$what: status $status: $output"
    asked=no fetched=no builds_seen=no
    grep -q '^apt-cache' "$CALLS" && asked=yes
    grep -q '^apt-get source' "$CALLS" && fetched=yes
    grep -q -- '^cmake --build' "$CALLS" && builds_seen=yes
    [ "$asked" = "$asks" ] || fail "$what: asked apt's index: $asked"
    [ "$fetched" = "$fetches" ] || fail "$what: fetched the source: $fetched"
    [ "$builds_seen" = "$builds" ] || fail "$what: built: $builds_seen"
    named=$(cat "$lib/debian-version" 2>/dev/null)
    [ "$named" = "$package $version" ] || fail "$what: the folder names '$named', not '$package $version'"
    eval "$good" || fail "$what: the library in the folder is not a good one"
    case "$name" in
      "a compile error"*)
        grep -q "jdhuff.c:42:7: error: expected ';' before 'return'" <<<"$output" ||
          fail "$what: the error is not shown: $output" ;;
      "a source without the fix"*)
        grep -q 'lacks the fix' <<<"$output" || fail "$what: the fix is not named: $output" ;;
    esac
    [ "$count" = "$failed" ] && passed=$((passed + 1))
  done
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
