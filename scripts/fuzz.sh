#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (a clang build of the engine in
# build-fuzz, with AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# every target for the given time, then prints per target: executions,
# executions per second, coverage (libFuzzer's covered edges and features)
# and findings.
#
#   scripts/fuzz.sh [seconds] [target...]     default 60 seconds, every target
#
# Environment:
#   FUZZ_JOBS     targets run at once (default 4)
#   FUZZ_RUNS     also stop a libFuzzer target after this many executions
#   VODRA_WERROR  ON: warnings in the project's own code are errors (CI)
#
# The target "script" is the script-function fuzzer (fuzz/script/run.py):
# the engine executable of the fuzz build runs a game whose scripts call the
# engine module's functions with generated arguments; its executions are
# calls, and a finding is kept as a call list (*.calls) with its output.
#
# Each target's corpus grows in build-fuzz/fuzz/corpus/<target>/ (started
# from the seed corpus the build writes); a finding's input is kept as
# build-fuzz/fuzz/findings/<target>/crash-* (or leak-, timeout-, oom-) and its
# report in build-fuzz/fuzz/logs/<target>.log, both until the target's next
# run (kept findings belong under tests/fuzz/<target>/). Exit code 1 when any target
# found something or failed to run, 2 for an unknown target, 3 when the build
# failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
jobs="${FUZZ_JOBS:-4}"

bash "$root/scripts/setup.sh"
build="$root/build-fuzz"
build_failed() {
  echo "fuzz: the fuzz build failed" >&2
  exit 3
}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVODRA_FUZZ=ON -DVODRA_TESTS=OFF -DVODRA_BENCH=OFF -DVODRA_WERROR="${VODRA_WERROR:-OFF}" >/dev/null || build_failed
cmake --build "$build" --parallel "$(nproc)" || build_failed

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(grep -v '^$' "$build/fuzz/targets.txt")
fi

out="$build/fuzz"
mkdir -p "$out/corpus" "$out/findings" "$out/logs"
export SDL_VIDEODRIVER=offscreen
export ALSOFT_DRIVERS=null
# Targets that read files write them into a scratch directory: in memory where possible.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
# The fuzzer's own settings, whatever the calling test run exported: leaks
# of the readers' allocations are findings too.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp"

run_target() {
  local t="$1"
  local corpus="$out/corpus/$t" findings="$out/findings/$t/" log="$out/logs/$t.log"
  rm -rf "$findings"
  local rc=0
  if [ "$t" = script ]; then
    mkdir -p "$findings"
    python3 "$root/fuzz/script/run.py" --build "$build" --seconds "$seconds" --findings "$findings" \
      >"$log" 2>&1 || rc=$?
    return $rc
  fi
  mkdir -p "$corpus" "$findings"
  local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1
              -artifact_prefix="$findings")
  [ -f "$root/fuzz/dict/$t.dict" ] && args+=(-dict="$root/fuzz/dict/$t.dict")
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  # Each target runs in a directory of its own (the engine writes beside itself).
  local work
  work="$(mktemp -d)"
  (cd "$work" && "$build/fuzz/fuzz_$t" "${args[@]}" "$corpus" "$out/seeds/$t") >"$log" 2>&1 || rc=$?
  rm -rf "$work"
  return $rc
}

pids=()
for t in "${targets[@]}"; do
  if [ "$t" != script ] && [ ! -x "$build/fuzz/fuzz_$t" ]; then
    echo "fuzz: no target $t" >&2
    exit 2
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done

status=0
printf '%-16s %12s %10s %8s %8s  %s\n' target executions exec/s cov ft findings
for t in "${targets[@]}"; do
  log="$out/logs/$t.log"
  execs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || true)
  speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || true)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(find "$out/findings/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
                -o -name 'oom-*' -o -name '*.calls' \) 2>/dev/null | wc -l)
  note="$found"
  if [ "$found" -gt 0 ] || [ -z "$execs" ]; then
    status=1
    [ -z "$execs" ] && note="$found (did not finish: see $log)"
    [ "$found" -gt 0 ] && note="$found (see $log)"
  fi
  printf '%-16s %12s %10s %8s %8s  %s\n' "$t" "${execs:--}" "${speed:--}" "${cov:--}" "${ft:--}" "$note"
done
exit $status
