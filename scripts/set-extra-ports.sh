#!/usr/bin/env bash
# Sets [MONITOR] ExtraPorts=<list> in the settings file, keeping every other line.
set -euo pipefail
ini=$1 value=$2
touch "$ini"
if ! grep -q '^\[MONITOR\]' "$ini"; then
  printf '[MONITOR]\nExtraPorts=%s\n' "$value" >> "$ini"
  exit 0
fi
awk -v v="$value" '
  BEGIN { sec = ""; done = 0 }
  /^\[/ { if (sec == "MONITOR" && !done) { print "ExtraPorts=" v; done = 1 }
          sec = $0; gsub(/[\[\]\r]/, "", sec) }
  sec == "MONITOR" && /^ExtraPorts=/ { if (!done) { print "ExtraPorts=" v; done = 1 } next }
  { print }
  END { if (sec == "MONITOR" && !done) print "ExtraPorts=" v }
' "$ini" > "$ini.tmp" && mv "$ini.tmp" "$ini"
