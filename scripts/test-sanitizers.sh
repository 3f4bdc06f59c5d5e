#!/usr/bin/env bash
# Second build of everything under AddressSanitizer and UndefinedBehaviorSanitizer, then every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sanitize"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCELLVANE_SANITIZE=ON -DCELLVANE_WERROR=ON >/dev/null
cmake --build "$build" -j2
cd "$build"
# Qt keeps some allocations until exit on purpose; leaks are not what this run is for.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen \
  ctest --output-on-failure -j2
