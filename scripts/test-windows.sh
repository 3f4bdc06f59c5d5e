#!/usr/bin/env bash
# Builds the Windows programs and the installer, then runs them under Wine against the Linux simulator
# over the network (Wine cannot read a pseudo-terminal through its COM ports):
#   1. the tests that need no pseudo-terminal, built for Windows;
#   2. cellvane-cli.exe search and monitor --cycles 3 over tcp:// and mbtcp://, the rows checked in
#      DATA/WORK.mdb against the same packs recorded by the Linux program;
#   3. the window started on the X server: its main window shows;
#   4. the installer run silently, the installed programs started.
# Needs the Linux build (./scripts/build.sh) for the simulator and the reference recording.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-packages.sh" wine wine64 xvfb xauth x11-utils

"$root/scripts/build-windows.sh" --package
build=$root/build-win
stage=$build/CELLVANE
linux=$root/build
[ -x "$linux/cellvane-cli" ] || { echo "test-windows: build the Linux programs first (scripts/build.sh)" >&2; exit 1; }

# Wine's windows need an X display, even for programs that draw offscreen.
if [ -z "${DISPLAY:-}" ]; then
  # A free display number, told by the server itself once it listens.
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=:$(head -1 "$displayfile")
  rm -f "$displayfile"
fi

export WINEPREFIX=${CELLVANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/cellvane-wine}
export WINEDEBUG=-all
# No Mono or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
check() { # name, command...
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS   : windows: $name"
  else
    failed=$((failed + 1))
    echo "FAIL!  : windows: $name"
  fi
}
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }

# 1. The unit tests, each beside the programs' DLLs and plugins as an installed program is.
export QT_QPA_PLATFORM=offscreen
sdk=$(ls -d "${CELLVANE_WINSDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cellvane-winsdk}"/*/qt*-mingw64-x86_64 | head -1)
tests=$build/test-stage
rm -rf "$tests" && cp -r "$stage" "$tests"
cp "$sdk/bin/Qt6Test.dll" "$tests/"
while read -r name; do cp "$build/tests/$name.exe" "$tests/"; done < "$build/windows-tests.txt"
# A test's report goes to a file: under Wine its standard output may not reach us. A test program that
# built the whole window with its start-up sometimes never finishes exiting under Wine (its main thread
# stays in libstdc++'s DLL detach after every test has passed): once the report is complete it gets 15 s
# to exit, then the report decides, and the hang is said.
wintest() { # test.exe [args]: runs it, prints what failed
  local report=$work/$(basename "$1" .exe).txt rc=0 pid waited=0
  timeout 300 wine "$@" -o "$(winpath "$report"),txt" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$report" 2>/dev/null; then
      waited=$((waited + 1))
      if [ "$waited" -gt 150 ]; then
        echo "$(basename "$1"): report complete, the program did not exit under Wine; ended"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        grep -q '^Totals: [0-9]* passed, 0 failed' "$report"
        return
      fi
    fi
    sleep 0.1
  done
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || grep -E -A4 '^FAIL|^Totals' "$report" 2>/dev/null || echo "exit code $rc"
  return "$rc"
}
for test in "$tests"/tst_*.exe; do
  check "$(basename "$test" .exe)" wintest "$test"
done

# 2. The command-line tool against the Linux simulator over both kinds of network line.
"$linux/sim/cellvane-sim" --frozen --port 1,3 --port 2 --tcp 127.0.0.1:0 --mbtcp 127.0.0.1:0 > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 50); do [ "$(wc -l < "$work/sim.out")" -ge 2 ] && break; sleep 0.1; done
raw=$(sed -n 1p "$work/sim.out" | cut -d' ' -f1)
gateway=$(sed -n 2p "$work/sim.out" | cut -d' ' -f1)
mkdir -p "$work/win" "$work/linux"
cp "$stage"/China.INI "$stage"/English.INI "$work/win/"
cp "$stage"/China.INI "$stage"/English.INI "$work/linux/"
cli() { wine "$stage/cellvane-cli.exe" "$@" --dir "$(winpath "$work/win")"; }
check "cellvane-cli.exe search" bash -c "$(declare -f cli winpath); stage='$stage' work='$work' cli search --port '$raw' --port '$gateway' --last 4 --save > '$work/found.txt' && grep -c Pack '$work/found.txt' | grep -qx 3"
check "cellvane-cli.exe monitor --cycles 3" bash -c "$(declare -f cli winpath); stage='$stage' work='$work' cli monitor --cycles 3 --cycle 200 > /dev/null"
# The same packs recorded by the Linux program: the values of each pack's rows are the same (the
# simulator's packs keep their live values with --frozen).
"$linux/cellvane-cli" monitor --dir "$work/linux" --port "$raw" --pack 1,3 --port "$gateway" --pack 2 --cycles 3 --cycle 200 > /dev/null
export_rows() { "$linux/cellvane-cli" export --dir "$1" --out "$2" >/dev/null && cut -d, -f2,4- "$2" | sort -u; }
check "rows in DATA/WORK.mdb equal the simulator's values" bash -c "
  $(declare -f export_rows); linux='$linux'
  export_rows '$work/win' '$work/win.csv' > '$work/win.rows'
  export_rows '$work/linux' '$work/linux.csv' > '$work/linux.rows'
  [ \$(grep -c . '$work/win.rows') -ge 4 ] && diff '$work/win.rows' '$work/linux.rows'"

# 3. The window under Wine (on the X server): it starts, shows its main window and stays up.
check "window starts" bash -c "
  timeout 25 wine '$stage/cellvane.exe' & sleep 15
  xwininfo -root -tree | grep -q 'CELLVANE_15-16S'; found=\$?; wait; exit \$found"

# 4. The installer, silently, for this user; the installed programs start.
version=$(sed -n 's/^project(cellvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
target='C:\cellvane-test'
check "installer runs silently" timeout 300 wine "$build/CELLVANE-$version-win64-setup.exe" /S "/D=$target"
installed=$WINEPREFIX/drive_c/cellvane-test
check "installed: programs, plugins, settings with the password hash" bash -c "
  [ -f '$installed/cellvane.exe' ] && [ -f '$installed/platforms/qwindows.dll' ] && [ -f '$installed/uninstall.exe' ] \
  && grep -q '^Password=pbkdf2-sha256' '$installed/cellvane.INI'"
check "installed cellvane-cli.exe runs" bash -c "wine '$installed/cellvane-cli.exe' --help | grep -q monitor"
check "installed window starts and stays up" bash -c "
  timeout 20 wine '$installed/cellvane.exe'; [ \$? -eq 124 ]"
check "uninstaller keeps the user's data" bash -c "
  mkdir -p '$installed/DATA' && echo keep > '$installed/DATA/mine'
  timeout 120 wine '$installed/uninstall.exe' /S _?='$target'
  [ -f '$installed/DATA/mine' ] && [ ! -f '$installed/cellvane.exe' ]"
rm -rf "$installed"

echo "Windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
