# Sourced by the test and run scripts: a Wine prefix inside the build folder, a persistent
# wineserver and, when no display is given, an Xvfb of our own. velmora_wine_stop ends what
# was started here.
#
# The run script sets velmora_run_copy=1 first: several copies of the program may then run
# side by side in the prefix, on one display. Such a copy never ends the wineserver or the
# programs of another copy: velmora_run_leave ends its own program and, when it is the last
# copy, the Xvfb the copies shared.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
velmora_started_xvfb=
velmora_run_copy=${velmora_run_copy:-}
# One file per running copy of the run script (named by its process id, holding its display),
# and the Xvfb started for the copies ("display-number process-id").
velmora_run_dir=$WINEPREFIX.run
velmora_run_program=

velmora_start_xvfb() {
  local n=90
  while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  velmora_started_xvfb=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
}

# Forgets the copies whose script is gone (ended by a signal that skipped its exit trap).
velmora_run_prune() {
  local f
  for f in "$velmora_run_dir"/copy-*; do
    [ -e "$f" ] || continue
    kill -0 "${f##*-}" 2>/dev/null || rm -f "$f"
  done
}

velmora_run_copies() { ls "$velmora_run_dir"/copy-* 2>/dev/null | wc -l; }

# Chooses the display of this copy: the one given; else that of the copies already running (a
# wineserver's desktop lives on one display); else an Xvfb of its own. Registers the copy.
velmora_run_join() {
  [ -d "$velmora_run_dir" ] || mkdir -p "$velmora_run_dir"
  exec 8>"$velmora_run_dir.lock"
  flock 8
  velmora_run_prune
  if [ -z "${DISPLAY:-}" ]; then
    local f d
    for f in "$velmora_run_dir"/copy-*; do
      [ -e "$f" ] || continue
      d=$(cat "$f")
      if [ -n "$d" ] && [ -e "/tmp/.X11-unix/X${d#:}" ]; then
        export DISPLAY=$d
        break
      fi
    done
    if [ -z "${DISPLAY:-}" ]; then
      # A wineserver with no copy of ours runs for another display (a test run, a program
      # started by hand) or is about to end after the last copy: wait for its end, bounded,
      # and never end it.
      if ! timeout 15 wineserver -w >/dev/null 2>&1; then
        flock -u 8
        exec 8>&-
        echo "Wine is running programs of $WINEPREFIX on another display; give that display in DISPLAY," \
          "or end them first." >&2
        exit 1
      fi
      velmora_start_xvfb
      echo "${DISPLAY#:} $velmora_started_xvfb" >"$velmora_run_dir/xvfb"
      velmora_started_xvfb=
    fi
  fi
  echo "$DISPLAY" >"$velmora_run_dir/copy-$$"
  flock -u 8
  exec 8>&-
}

# Ends this copy's program when the script is interrupted, unregisters the copy and, when no
# copy is left, ends the Xvfb started for the copies. The wineserver ends by itself once its
# last program has ended.
velmora_run_leave() {
  if [ -n "$velmora_run_program" ]; then kill "$velmora_run_program" 2>/dev/null || true; fi
  exec 8>"$velmora_run_dir.lock"
  flock 8
  rm -f "$velmora_run_dir/copy-$$"
  velmora_run_prune
  if [ "$(velmora_run_copies)" -eq 0 ] && [ -f "$velmora_run_dir/xvfb" ]; then
    local xn xpid
    read -r xn xpid <"$velmora_run_dir/xvfb" || true
    if [ -n "${xpid:-}" ]; then kill "$xpid" 2>/dev/null || true; fi
    rm -f "$velmora_run_dir/xvfb"
  fi
  flock -u 8
  exec 8>&-
}

# True when the display is an Xvfb of ours without a window manager.
velmora_display_unmanaged() {
  if [ -n "$velmora_run_copy" ]; then
    # The copies may share a display that someone else gave: ask it for a window manager.
    ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
  else
    [ -n "$velmora_started_xvfb" ]
  fi
}

if [ -n "$velmora_run_copy" ]; then
  velmora_run_join
elif [ -z "${DISPLAY:-}" ]; then
  velmora_start_xvfb
fi
# A wineserver left running for this prefix belongs to another display, on which Wine's
# desktop window lives: windows made on the new display would fail with X errors. End it.
if [ -n "$velmora_started_xvfb" ]; then wineserver -k >/dev/null 2>&1 || true; fi
# A prefix made ready once stays so: only its making takes the lock.
if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
      touch "$WINEPREFIX/.velmora-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The copies of the run script leave the wineserver to end with its last program.
if [ -z "$velmora_run_copy" ]; then wineserver -p >/dev/null 2>&1 || true; fi
# The two values set below as the prefix's registry file (user.reg, as the last wineserver left
# it) states them, one line "Managed ShowCrashDialog" with "-" for a value it lacks, e.g.
# '"N" dword:00000000'. Each "wine reg" is a Wine process, which costs about as much as starting
# Wine at all: a copy of the run script, whose program starts next, leaves a value the file
# already holds as it is. (A copy's values reach the file when the copies' wineserver ends;
# until then a later copy on the same display sets them once more.) The tests set them always.
velmora_registry_state() {
  awk '
    /^\[/ { key = $1 }
    key == "[Software\\\\Wine\\\\X11" && $2 == "Driver]" { key = "x11" }
    key == "x11" && index($0, "\"Managed\"=") == 1 { managed = substr($0, 11) }
    key == "[Software\\\\Wine\\\\WineDbg]" && index($0, "\"ShowCrashDialog\"=") == 1 { crash = substr($0, 19) }
    END { print (managed == "" ? "-" : managed) " " (crash == "" ? "-" : crash) }
  ' "$WINEPREFIX/user.reg" 2>/dev/null || echo "- -"
}
velmora_managed=unknown velmora_crash_dialog=unknown
if [ -n "$velmora_run_copy" ]; then read -r velmora_managed velmora_crash_dialog <<<"$(velmora_registry_state)"; fi
# On our own Xvfb there is no window manager: left managed, every top-level window Wine hides
# or destroys waits two seconds for one. On a real display the windows stay managed.
if velmora_display_unmanaged; then
  [ "$velmora_managed" = '"N"' ] ||
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
else
  [ "$velmora_managed" = - ] ||
    wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null || true
fi
# A test program that crashes must fail at once with its backtrace on the output: Wine's crash
# dialog would wait on the display until the test's time-out.
[ "$velmora_crash_dialog" = dword:00000000 ] ||
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null ||
  true
# Start Wine's service processes now, with no inherited output, rather than in the first test. A
# copy of the program started by the run script starts them itself, as when it is run alone.
if [ -z "$velmora_run_copy" ]; then wineboot >/dev/null 2>&1 </dev/null || true; fi
velmora_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$velmora_started_xvfb" ]; then kill "$velmora_started_xvfb" 2>/dev/null || true; fi
}
