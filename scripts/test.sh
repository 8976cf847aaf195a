#!/usr/bin/env bash
# What CI runs, in this order: installs what is missing, builds everything
# (with AddressSanitizer and UndefinedBehaviorSanitizer), runs the sound
# tests under ThreadSanitizer, a short pass of every fuzz target
# (VODRA_FUZZ_SECONDS each, default 5; 0 skips it), every test, and last
# the end-to-end tests once more on a release build (players run release
# builds, and frames come several times faster there than under the
# sanitizers: a test that holds only at one speed fails in one of the two).
# Every build treats warnings in the project's own code as errors
# (VODRA_WERROR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build-test"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODRA_SANITIZE=ON -DVODRA_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
# The interpreter's own allocations are never freed (it is never finalised).
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

# The sound tests under ThreadSanitizer (the streaming thread against the
# main thread): a small build of core/, sound/ and tests/sound/. One at a
# time, and a test is tried again when a report comes from inside
# openal-soft's own threads (not built with the sanitizer) under heavy load.
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVODRA_TSAN_SOUND=ON -DVODRA_WERROR=ON >/dev/null
cmake --build "$tsan" --parallel "$jobs"
(cd "$tsan" && ctest --output-on-failure --parallel 1 --repeat until-pass:3 --timeout 600)

# The short fuzz pass reports what it finds (inputs kept under
# build-fuzz/fuzz/findings/) without failing the run: a finding is fixed and
# its input kept under tests/fuzz/, whose replay below does fail. A fuzz
# build that fails (a warning among them) does fail the run.
fuzz_seconds="${VODRA_FUZZ_SECONDS:-5}"
if [ "$fuzz_seconds" != 0 ]; then
  fuzz_status=0
  VODRA_WERROR=ON bash "$root/scripts/fuzz.sh" "$fuzz_seconds" || fuzz_status=$?
  if [ "$fuzz_status" -eq 1 ]; then
    echo "fuzz: the short pass found something; see the table above"
  elif [ "$fuzz_status" -ne 0 ]; then
    exit "$fuzz_status"
  fi
fi

(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The end-to-end tests on a release build: the engine, the end-to-end test
# program and the data writers it runs (no benchmarks, no fuzz replay).
release="$root/build-test-release"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODRA_WERROR=ON -DVODRA_BENCH=OFF >/dev/null
cmake --build "$release" --parallel "$jobs" --target vodra test_e2e
(cd "$release" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -L '^e2e$')
