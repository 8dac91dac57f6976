#!/usr/bin/env bash
# The test runner (scripts/wine-run.sh) starts a program once more only when Wine's loader
# could not start it, and says so; a program that ends silently with a failure of its own (an
# abort, the out-of-memory exit) runs once. Small programs written here play each part.
# $1 is the C compiler of the Windows build.
set -uo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cc=${1:?the C compiler of the Windows build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# Each program notes every start in runs-<name>.txt in the current folder, then ends as asked.
cat >exits.c <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
int main(int argc, char **argv) {
    char name[64];
    snprintf(name, sizeof name, "runs-%s.txt", argv[1]);
    FILE *f = fopen(name, "a");
    fputs("ran\n", f);
    fclose(f);
    if (argc > 2 && strcmp(argv[2], "abort") == 0) abort();
    if (argc > 2 && strcmp(argv[2], "crash") == 0) return *(volatile int *)0;
    ExitProcess(argc > 2 ? (UINT)atoi(argv[2]) : 0);
}
EOF
# A program that imports a DLL: in one folder the DLL is missing, in another it refuses to start.
cat >lib.c <<'EOF'
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE h, DWORD reason, LPVOID p) { return reason != DLL_PROCESS_ATTACH; }
__declspec(dllexport) int LibValue(void) { return 7; }
EOF
cat >needs_lib.c <<'EOF'
__declspec(dllimport) int LibValue(void);
int main(void) { return LibValue(); }
EOF
mkdir -p missing refused
"$cc" -o exits.exe exits.c &&
  "$cc" -shared -o refused/lib.dll lib.c -Wl,--out-implib,liblib.a &&
  "$cc" -o refused/needs_lib.exe needs_lib.c -L. -llib &&
  cp refused/needs_lib.exe missing/ || { echo "FAIL: the small programs did not build"; exit 1; }

# name, program and arguments | exit code | starts the program itself made | retried
cases=(
  "oom|exits.exe oom 3|3|1|no"
  "abort|exits.exe abort abort|3|1|no"
  "failed|exits.exe failed 1|1|1|no"
  "fine|exits.exe fine 0|0|1|no"
  "dll-init|exits.exe dll-init 66|66|2|yes"
  "dll-missing|exits.exe dll-missing 53|53|2|yes"
  "loader-refused|refused/needs_lib.exe|66|0|yes"
  "loader-missing|missing/needs_lib.exe|53|0|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name command code starts retried <<<"$c"
  read -r -a argv <<<"$command"
  output=$("$src/scripts/wine-run.sh" "$work/${argv[0]}" "${argv[@]:1}")
  rc=$?
  [ "$rc" -eq "$code" ] || fail "$name: exit code $rc, not $code"
  ran=0
  [ -f "runs-$name.txt" ] && ran=$(wc -l <"runs-$name.txt")
  [ "$ran" -eq "$starts" ] || fail "$name: the program started $ran times, not $starts"
  said=$(grep -c 'starting it once more' <<<"$output")
  if [ "$retried" = yes ]; then
    [ "$said" -eq 1 ] || fail "$name: the second start was not announced once: $output"
    grep -q "exit code $code" <<<"$output" || fail "$name: the announcement does not give the exit code: $output"
  else
    [ "$said" -eq 0 ] || fail "$name: started once more: $output"
  fi
done
# A program that crashes fails, every time: Wine's debugger ends it with exit code 0 at times,
# and the runner says so.
crashes=12
for i in $(seq "$crashes"); do
  output=$("$src/scripts/wine-run.sh" "$work/exits.exe" crash crash)
  rc=$?
  [ "$rc" -ne 0 ] || fail "crash: exit code 0 on start $i: $output"
done
[ "$(wc -l <runs-crash.txt)" -eq "$crashes" ] || fail "crash: started $(wc -l <runs-crash.txt) times, not $crashes"

if [ "$failed" -gt 0 ]; then
  echo "0 passed, $failed failed"
  exit 1
fi
echo "$((${#cases[@]} + 1)) passed, 0 failed"
