#!/usr/bin/env bash
# Runs a built test tree's tests on a busy machine: one spinning process per
# core for the whole run, CTest as many at a time as there are cores, every
# test repeated until it fails (at most REPEAT times, default 3).
#   bash scripts/test_under_load.sh [build dir] [ctest arguments...]
# e.g. bash scripts/test_under_load.sh build-test-release -L '^e2e$'
# A test that passes quiet and fails here counts on the machine's speed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
shift || true
cores="$(nproc)"
spinners=()
cleanup() { for p in "${spinners[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  spinners+=("$!")
done
export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) with $cores spinning processes"
cd "$build"
ctest --output-on-failure --parallel "$cores" --timeout 900 --repeat "until-fail:${REPEAT:-3}" "$@"
