#!/usr/bin/env bash
# The demo's build (scripts/demo.sh: tests and benchmarks off, the targets
# vodra and demo_data) holds nothing of the fuzz targets: no seed corpora
# are written and no replay program is built. Configures a scratch tree.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vodra-demo-build.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cmake -S "$root" -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODRA_TESTS=OFF -DVODRA_BENCH=OFF >/dev/null
status=0
if ninja -C "$scratch" -t targets all | grep -E '^(fuzz_[a-z_]+|fuzz_seed_corpora):'; then
  echo "demo build: fuzz targets are configured"
  status=1
fi
if ! grep -qE -- '--target vodra demo_data' "$root/scripts/demo.sh"; then
  echo "demo build: scripts/demo.sh does not build only vodra and demo_data"
  status=1
fi
plan="$(ninja -C "$scratch" -n vodra demo_data)"
if grep -qi 'fuzz' <<<"$plan"; then
  echo "demo build: building the demo builds fuzz targets"
  status=1
fi
[ "$status" = 0 ] && echo "demo build: only the engine and the demo's data"
exit "$status"
