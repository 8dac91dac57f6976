# Sourced by the scripts that build a library from Debian's source package.
#
# debian_source PACKAGE DIR downloads the package's source into DIR (an empty folder) and
# unpacks it into DIR/src with every patch of the distribution applied. apt checks the
# downloaded files against the signed archive index; unpacking applies the patch series and
# fails when a patch does not apply.
debian_source() {
  local package=$1 work=$2 SUDO=
  [ "$(id -u)" = 0 ] || SUDO=sudo
  if ! (cd "$work" && apt-get source -qq --download-only "$package" >/dev/null 2>&1); then
    # No deb-src entry: derive one from the machine's own binary sources.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $SUDO tee /etc/apt/sources.list.d/velmora-deb-src.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/velmora-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq || return 1
    (cd "$work" && apt-get source -qq --download-only "$package" >/dev/null) || return 1
  fi
  if ! (cd "$work" && dpkg-source -x ./*.dsc src >"$work/unpack.log" 2>&1); then
    cat "$work/unpack.log" >&2
    return 1
  fi
}

# debian_source_version PACKAGE prints the newest version of the source package in apt's index,
# the one apt-get source downloads; nothing when the index holds no source packages. It reads
# the index only: an update of the machine (apt-get update) is what brings a new version.
debian_source_version() {
  local best='' v
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: *//p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  printf '%s' "$best"
}

# debian_library_current OUT SCRIPT: true when debian_library, run by SCRIPT, found the library
# in OUT good after the last change of apt's index (an update of the machine, which is what
# brings a new version), of OUT and everything in it, and of SCRIPT and this file (the checks
# they make): then nothing needs looking at again. OUT-checked says when it was found good.
# apt's index is the folder /var/lib/apt/lists (VELMORA_APT_LISTS names another).
debian_library_current() {
  local out=$1 script=$2 stamp=$1-checked lists=${VELMORA_APT_LISTS:-/var/lib/apt/lists} f current=0
  [ -f "$stamp" ] && [ -d "$lists" ] || return 1
  # The shell's own tests, no other program: this runs before every start of the program.
  shopt -s globstar nullglob
  for f in "$script" "${BASH_SOURCE[0]}" "$lists" "$lists"/* "$out" "$out"/**; do
    [ "$f" -nt "$stamp" ] && { current=1; break; }
  done
  shopt -u globstar nullglob
  return $current
}

# debian_library PACKAGE OUT CHECK_SOURCE BUILD CHECK_BUILT
#
# Keeps the folder OUT holding a library built from Debian's source package PACKAGE, and
# OUT/debian-version naming the package and the version it was built from. The library there is
# kept while apt's index offers no other version of the package and CHECK_BUILT OUT passes on it.
# Otherwise (no library, none recorded, a new version after an update, or a failed check) it is
# built again: the source is fetched and unpacked (debian_source) into OUT-src, CHECK_SOURCE SRC
# checks the unpacked source, and BUILD SRC WORK STAGE configures and builds it in WORK and
# installs it into STAGE. Everything BUILD prints goes to OUT-src/build.log, which is shown
# whole when it fails. CHECK_BUILT STAGE must pass before STAGE takes OUT's place. The three are
# the names of the caller's functions; the checks explain their own failures. A failure leaves
# OUT as it was, and the sources and the log in OUT-src; the status is then not 0.
#
# A library found good is not looked at again (neither apt's index asked nor the library
# checked) while debian_library_current holds.
debian_library() {
  local package=$1 out=$2 check_source=$3 build=$4 check_built=$5
  local stamp=$out/debian-version work=$out-src checked=$out-checked want have version
  debian_library_current "$out" "$0" && return 0
  rm -f "$checked"
  want=$(debian_source_version "$package")
  have=$(cat "$stamp" 2>/dev/null || true)
  if [ -n "$have" ] && { [ -z "$want" ] || [ "$have" = "$package $want" ]; }; then
    if "$check_built" "$out"; then
      touch "$checked"
      return 0
    fi
    echo "$have in $out fails its check: building it again"
  elif [ -n "$have" ]; then
    echo "$out holds $have; Debian now has $want: building it again"
  elif [ -d "$out" ]; then
    echo "$out does not say which version of $package it holds: building it again"
  fi
  rm -rf "$work"
  mkdir -p "$work" || return 1
  debian_source "$package" "$work" || { echo "could not fetch the source of $package" >&2; return 1; }
  version=$(sed -n 's/^Version: *//p' "$work"/*.dsc 2>/dev/null | head -n 1 || true)
  [ -n "$version" ] || { echo "the source of $package names no version" >&2; return 1; }
  "$check_source" "$work/src" || return 1
  echo "Building $package $version"
  if ! "$build" "$work/src" "$work/build" "$work/stage" >"$work/build.log" 2>&1; then
    {
      cat "$work/build.log"
      echo "Building $package $version failed (above; the sources and the log are in $work)"
    } >&2
    return 1
  fi
  "$check_built" "$work/stage" || return 1
  rm -rf "$out" && mv "$work/stage" "$out" && echo "$package $version" >"$stamp" || return 1
  rm -rf "$work"
  touch "$checked"
  echo "$package $version built into $out"
}
