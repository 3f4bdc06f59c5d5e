#!/usr/bin/env bash
# Installs, builds and starts CELLVANE with the pack simulator playing two ports:
# packs 1 and 3 on the first, pack 2 on the second. Press "查找设备" to find them. Without a display it
# searches and monitors them in the terminal with cellvane-cli.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
bin="$root/build"
# Stable port paths, so that a device tree saved by an earlier run still names the same ports.
links=/tmp/cellvane-sim-$(id -u)
mkdir -p "$links"
rm -f "$links/port1" "$links/port2"
"$bin/sim/cellvane-sim" --port 1,3 --port 2 --link "$links" > "$links/ports.txt" &
sim=$!
cleanup() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$links/ports.txt"; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e "$links/port2" ] && break; sleep 0.1; done
cat "$links/ports.txt"
"$root/scripts/set-extra-ports.sh" "$bin/cellvane.INI" "$links/port1,$links/port2"
# A first start has no saved device tree yet; an empty one spares the "cannot open" box.
[ -e "$bin/COMLIST.INI" ] || : > "$bin/COMLIST.INI"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: the main job in the terminal. The window needs a desktop (or: xvfb-run -a build/cellvane).
  echo "No display found: searching and monitoring the simulated packs with cellvane-cli (Ctrl+C ends it)."
  echo "On a desktop, scripts/run.sh starts the window instead."
  "$bin/cellvane-cli" search --save
  "$bin/cellvane-cli" monitor
else
  "$bin/cellvane"
fi
