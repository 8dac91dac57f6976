#!/usr/bin/env bash
# The script that installs what the build and the tests need (scripts/setup-deps.sh): it asks
# dpkg once about every package, installs exactly the ones that are not installed (also one
# removed with its configuration kept), in the order of its list, and nothing when all are
# there. dpkg-query and apt-get are stand-ins that note how they were called and keep the
# installed packages in a file, so nothing is installed.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
export CALLS=$work/calls INSTALLED=$work/installed PATH=$work/bin:$PATH
# Prints the status of each named package dpkg knows, as "${Package} ${Status}" asks: a line
# "name state" in $INSTALLED; the others are unknown and make it end with 1, as dpkg-query does.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
echo "dpkg-query $*" >>"$CALLS"
status=0
for p in "$@"; do
  case "$p" in -*) continue ;; esac
  line=$(grep "^$p " "$INSTALLED") || { status=1; continue; }
  state=${line#* }
  [ "$state" = removed ] && echo "$p deinstall ok config-files" || echo "$p install ok installed"
done
exit $status
EOF
# "install" marks the packages installed.
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
[ "$1" = install ] || exit 0
for p in "$@"; do
  case "$p" in -*|install) continue ;; esac
  grep -v "^$p " "$INSTALLED" >"$INSTALLED.new"
  mv "$INSTALLED.new" "$INSTALLED"
  echo "$p installed" >>"$INSTALLED"
done
EOF
printf '#!/bin/sh\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# The script's own list, as it installs it.
mapfile -t wanted < <(sed -n '/^want=(/,/)/p' "$src/scripts/setup-deps.sh" | tr -d '()' | sed 's/want=//' |
  tr ' ' '\n' | sed '/^$/d')
[ "${#wanted[@]}" -gt 10 ] || fail "the list of packages was not found: ${wanted[*]}"
all_installed() { printf '%s installed\n' "${wanted[@]}" >"$INSTALLED"; }

# Cases: what is missing before the run ("gone" unknown to dpkg, "removed" with its configuration
# kept), and the packages the run installs, in order.
#   name | set-up | installed by the run
cases=("nothing missing|all_installed|"
  "one unknown, one removed|all_installed; sed -i -e 's/^wine64 .*/wine64 removed/' -e '/^nasm /d' \$INSTALLED|wine64 nasm"
  "the first and the last unknown|all_installed; sed -i -e '/^${wanted[0]} /d' -e '/^${wanted[-1]} /d' \$INSTALLED|${wanted[0]} ${wanted[-1]}"
  "none installed|: >\$INSTALLED|${wanted[*]}")
passed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name setup installs <<<"$c"
  count=$failed
  eval "$setup"
  : >"$CALLS"
  output=$("$src/scripts/setup-deps.sh" 2>&1) || fail "$name: the script failed: $output"
  queries=$(grep -c '^dpkg-query' "$CALLS")
  [ "$queries" -eq 1 ] || fail "$name: dpkg was asked $queries times"
  asked=$(sed -n 's/^apt-get install -y -qq --no-install-recommends //p' "$CALLS")
  [ "$asked" = "$installs" ] || fail "$name: installed '$asked', not '$installs'"
  if [ -n "$installs" ]; then
    grep -q '^apt-get update' "$CALLS" || fail "$name: the index was not updated before installing"
  else
    grep -q '^apt-get' "$CALLS" && fail "$name: apt-get ran with nothing missing"
  fi
  for p in "${wanted[@]}"; do
    grep -q "^$p installed$" "$INSTALLED" || fail "$name: $p is not installed afterwards"
  done
  [ "$count" = "$failed" ] && passed=$((passed + 1))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
