#!/usr/bin/env bash
# Configures and builds into build/ (or $1). Extra arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j2
# A fresh installation gets the hash of the initial operation password (see README); an existing one is kept.
printf '%s\n' cellvane | "$build/cellvane-passwd" --init "$build/cellvane.INI"
