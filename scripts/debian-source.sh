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
    $SUDO apt-get update -qq
    (cd "$work" && apt-get source -qq --download-only "$package" >/dev/null)
  fi
  if ! (cd "$work" && dpkg-source -x ./*.dsc src >"$work/unpack.log" 2>&1); then
    cat "$work/unpack.log" >&2
    return 1
  fi
}
