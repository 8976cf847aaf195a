#!/usr/bin/env bash
# The demo's build (scripts/demo.sh: tests and benchmarks off, the targets
# vodra, demo_data and thumbpng) holds nothing of the fuzz targets: no seed
# corpora are written and no replay program is built; and it builds every
# program that the README runs from build-release/. Configures a scratch tree.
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
targets="$(grep -oE -- '--target [a-z_ ]+' "$root/scripts/demo.sh" | head -n 1 | sed 's/^--target //')"
if [ "$targets" != "vodra demo_data thumbpng " ] && [ "$targets" != "vodra demo_data thumbpng" ]; then
  echo "demo build: scripts/demo.sh builds \"$targets\", not only vodra, demo_data and thumbpng"
  status=1
fi
# The commands that build those targets (a dry run would stop at the
# scratch tree's first regeneration step).
# shellcheck disable=SC2086
plan="$(ninja -C "$scratch" -t commands $targets)"
if grep -qi 'fuzz' <<<"$plan"; then
  echo "demo build: building the demo builds fuzz targets"
  status=1
fi
# Every program the README runs from build-release/ is built by that command.
for tool in $(grep -oE 'build-release/[a-z_]+' "$root/README.md" | sed 's|^build-release/||' | sort -u); do
  [ "$tool" = demo ] && continue  # the demo's folder
  if ! grep -qE -- " -o $tool( |\$)" <<<"$plan"; then
    echo "demo build: README.md names build-release/$tool, which scripts/demo.sh does not build"
    status=1
  fi
done
[ "$status" = 0 ] && echo "demo build: only the engine, the demo's data and the README's tools"
exit "$status"
