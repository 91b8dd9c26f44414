#!/usr/bin/env bash
# Builds everything and runs every test: the Linux twin (unit and end-to-end under Xvfb), the
# page side of the Windows host in headless Chromium (in the linux preset, label "chromium"), the
# unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, the Windows executable (unit
# tests, start-up and host tests under Wine, the PE check), the packages, and release builds from
# two fresh clones (label "release": the same bytes twice, and signed with a throw-away
# certificate); it also checks the format and gives each fuzz target a short run.
#   ZEV_CTEST_ARGS   more arguments for every ctest run, e.g. --schedule-random
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

echo "=== format: every C++ file follows .clang-format"
git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run --Werror

jobs=$(nproc)
read -r -a ctest_args <<<"${ZEV_CTEST_ARGS:-}"
run_preset() {
  local preset=$1
  echo "=== ${preset}: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" "${ctest_args[@]}"
}

# The fuzz targets build with clang and libFuzzer and survive a short run; longer runs are a
# manual job (README).
echo "=== fuzz: build and a short run of each target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
for target in asset_resolution_fuzz bridge_fuzz; do
  build/fuzz/fuzz/$target -max_total_time=15 -print_final_stats=0 2>&1 | tail -n 1
done

run_preset linux
run_preset asan
run_preset windows

# Two fresh clones of the last commit build the shipped files alone, one after the other, with
# the machine to themselves.
echo "=== release: two fresh clones, the same bytes, signed"
ctest --preset release "${ctest_args[@]}"

# The shipped executable's size, as the PE check's size row has it (the check fails above it).
/usr/bin/python3 tools/pe_check.py build/windows/src/dodudir-az-irarore.exe | grep "file size"
