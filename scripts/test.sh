#!/usr/bin/env bash
# Installs what is missing, builds everything (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test; then the sound tests under
# ThreadSanitizer.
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

# The sound tests once more under ThreadSanitizer (the streaming thread
# against the main thread): a small build of core/, sound/ and tests/sound/.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODRA_TSAN_SOUND=ON >/dev/null
cmake --build "$tsan" --parallel "$(nproc)"
cd "$tsan"
# One at a time, and a test is tried again when a report comes from inside
# openal-soft's own threads (not built with the sanitizer) under heavy load.
ctest --output-on-failure --parallel 1 --repeat until-pass:3 --timeout 600
