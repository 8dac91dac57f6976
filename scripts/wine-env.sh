# Sourced by the test and run scripts: a Wine prefix inside the build folder, a persistent
# wineserver and, when no display is given, an Xvfb of our own. velmora_wine_stop ends what
# was started here.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
velmora_started_xvfb=
if [ -z "${DISPLAY:-}" ]; then
  n=90
  while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
  velmora_started_xvfb=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
fi
# A wineserver left running for this prefix belongs to another display, on which Wine's
# desktop window lives: windows made on the new display would fail with X errors. End it.
if [ -n "$velmora_started_xvfb" ]; then wineserver -k >/dev/null 2>&1 || true; fi
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    touch "$WINEPREFIX/.velmora-ready"
  fi
) 9>"$WINEPREFIX.lock"
wineserver -p >/dev/null 2>&1 || true
# On our own Xvfb there is no window manager: left managed, every top-level window Wine hides
# or destroys waits two seconds for one. On a real display the windows stay managed.
if [ -n "$velmora_started_xvfb" ]; then
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
else
  wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 </dev/null || true
fi
# A test program that crashes must fail at once with its backtrace on the output: Wine's crash
# dialog would wait on the display until the test's time-out.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 </dev/null || true
# Start Wine's service processes now, with no inherited output, rather than in the first test.
wineboot >/dev/null 2>&1 </dev/null || true
velmora_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$velmora_started_xvfb" ]; then kill "$velmora_started_xvfb" 2>/dev/null || true; fi
}
