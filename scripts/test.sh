#!/usr/bin/env bash
# Installs what is missing, builds everything (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test, then a short pass of every
# fuzz target (VODRA_FUZZ_SECONDS each, default 5; 0 skips it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODRA_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
# The interpreter's own allocations are never freed (it is never finalised).
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
fuzz_seconds="${VODRA_FUZZ_SECONDS:-5}"
if [ "$fuzz_seconds" != 0 ]; then
  bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
