#!/usr/bin/env bash
# The Wine set-up of the run script and the tests (scripts/wine-env.sh): a copy of the run
# script sets the registry values a display needs (windows unmanaged where no window manager
# runs, no crash dialog) only when the prefix's registry file lacks them, and starts no Wine
# process before its program; the tests set them always and start Wine's services first. wine,
# wineboot, wineserver and xprop are stand-ins that note how they were called.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/prefix"
touch "$work/prefix/.velmora-ready"
export CALLS=$work/calls WM=$work/wm PATH=$work/bin:$PATH
for tool in wine wineboot wineserver; do printf '#!/bin/sh\necho "%s $*" >>"$CALLS"\n' "$tool" >"$work/bin/$tool"; done
# A window manager runs on the display while $WM exists.
cat >"$work/bin/xprop" <<'EOF'
#!/bin/sh
[ -f "$WM" ] && echo "_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x400001"
exit 0
EOF
chmod +x "$work/bin/"*

# user.reg as a wineserver leaves it, with the values given ("" leaves the key out).
write_registry() {
  local managed=$1 crash=$2
  {
    printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n'
    printf '[Software\\\\Wine\\\\Explorer] 1797465925\n#time=1dd8dba50e9b584\n"Desktop"="Default"\n\n'
    if [ -n "$crash" ]; then printf '[Software\\\\Wine\\\\WineDbg] 1797465927\n"ShowCrashDialog"=%s\n\n' "$crash"; fi
    if [ -n "$managed" ]; then printf '[Software\\\\Wine\\\\X11 Driver] 1797465925\n"Managed"=%s\n\n' "$managed"; fi
  } >"$work/prefix/user.reg"
}

failed=0
passed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# Cases: a copy of the run script or the tests, a window manager on the display or not, the
# values in user.reg, and the Wine calls expected, in order ("reg add X11", "reg delete X11",
# "reg add WineDbg", "wineboot", separated by commas; empty for none).
#   name | copy | wm | Managed | ShowCrashDialog | calls
cases=("a copy on a display without a manager, values there|1|no|\"N\"|dword:00000000|"
  "a copy on a display without a manager, none there|1|no|||reg add X11,reg add WineDbg"
  "a copy on a display without a manager, managed before|1|no||dword:00000000|reg add X11"
  "a copy on a managed display, left unmanaged before|1|yes|\"N\"|dword:00000000|reg delete X11"
  "a copy on a managed display, values there|1|yes||dword:00000000|"
  "a copy with the crash dialog shown|1|yes||dword:00000001|reg add WineDbg"
  "the tests, values there|0|yes||dword:00000000|reg delete X11,reg add WineDbg,wineboot")
for c in "${cases[@]}"; do
  IFS='|' read -r name copy wm managed crash expected <<<"$c"
  count=$failed
  write_registry "$managed" "$crash"
  rm -f "$WM" "$work/prefix.run"/copy-*
  [ "$wm" = yes ] && touch "$WM"
  : >"$CALLS"
  (
    export WINEPREFIX=$work/prefix DISPLAY=:59
    velmora_run_copy=
    [ "$copy" = 1 ] && velmora_run_copy=1
    . "$src/scripts/wine-env.sh"
    if [ "$copy" = 1 ]; then velmora_run_leave; fi
  ) >/dev/null 2>&1 || fail "$name: the set-up failed"
  seen=$(sed -n -e 's/^wine reg \(add\|delete\) .*X11 Driver.*/reg \1 X11/p' -e 's/^wine reg add .*WineDbg.*/reg add WineDbg/p' \
    -e 's/^wineboot *$/wineboot/p' -e 's/^wine \(.*\)/other wine \1/p' "$CALLS" | paste -sd, -)
  [ "$seen" = "$expected" ] || fail "$name: Wine was called for '$seen', not '$expected'"
  [ "$count" = "$failed" ] && passed=$((passed + 1))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
