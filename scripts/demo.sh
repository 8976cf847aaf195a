#!/usr/bin/env bash
# Installs what is missing, builds a release build and runs the demo game.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVODRA_TESTS=OFF -DVODRA_BENCH=OFF >/dev/null
# Only the engine, the demo's data (with the writers they need) and the
# thumbnail tool that the README names.
cmake --build "$root/build-release" --parallel "$(nproc)" --target vodra demo_data thumbpng
# Without a display the engine runs headless.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=offscreen
  export ALSOFT_DRIVERS=null
fi
cd "$root/build-release/demo"
exec "$root/build-release/vodra"
