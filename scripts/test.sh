#!/usr/bin/env bash
# Builds everything and runs every test: the Linux twin (unit and end-to-end under Xvfb), the
# unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the Windows executable
# (unit tests, start-up and host tests under Wine, the PE check).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "=== ${preset}: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

run_preset linux
run_preset asan
run_preset windows
