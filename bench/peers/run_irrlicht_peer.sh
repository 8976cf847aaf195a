#!/bin/sh
# The all-in-view scene beside its Irrlicht 1.8 peer, in one run:
#   bench/peers/run_irrlicht_peer.sh [release build dir with the benchmarks]
# Builds bench/peers/irrlicht_peer.cpp with g++ into a temporary folder
# (apt package libirrlicht-dev), then, under one xvfb-run X server, runs the
# peer, game_frame_bench's all-in-view camera (with its built-in pipeline
# floor and scene pass) and the peer again. Both draw through GLX on Mesa's
# llvmpipe: the engine with SDL_VIDEODRIVER=x11. Prints the load average
# with each figure and the ratios game fps / Irrlicht fps (the median of the
# peer's two runs) and game frame / floor frame.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-rel}
bench=$build/bench/game_frame_bench
[ -x "$bench" ] || { echo "no $bench: configure with -DCMAKE_BUILD_TYPE=Release -DVODRA_BENCH=ON and build game_frame_bench" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -o "$tmp/irrlicht_peer" "$here/irrlicht_peer.cpp" -lIrrlicht -lGL
cat > "$tmp/run.sh" <<INNER
#!/bin/sh
set -e
load() { cut -d' ' -f1 /proc/loadavg; }
echo "peer_load_before \$(load)"
"$tmp/irrlicht_peer" > "$tmp/peer1.txt"
echo "peer_load_after \$(load)"
SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null "$bench" --benchmark_filter='all_in_view:1' --benchmark_format=json > "$tmp/game.json" || true
echo "peer2_load_before \$(load)"
"$tmp/irrlicht_peer" > "$tmp/peer2.txt"
echo "peer2_load_after \$(load)"
INNER
chmod +x "$tmp/run.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$tmp/run.sh"
python3 - "$tmp" <<'PY'
import json, sys
tmp = sys.argv[1]
def peer(name):
    return dict(l.split(' ', 1) for l in open(f"{tmp}/{name}").read().splitlines())
p1, p2 = peer("peer1.txt"), peer("peer2.txt")
c = json.load(open(f"{tmp}/game.json"))["benchmarks"][0]
irr = [float(p1["irrlicht_fps"]), float(p2["irrlicht_fps"])]
irr_fps = sum(irr) / 2
game_fps = 1000.0 / c["game_ms"]
print(f"renderer: irrlicht {p1['irrlicht_renderer']}")
print(f"irrlicht_fps {irr[0]:.2f} / {irr[1]:.2f} (spheres drawn {p1['irrlicht_drawn']})")
print(f"game_fps {game_fps:.2f}  game_ms {c['game_ms']:.2f}  scene_pass_ms {c['scene_pass_ms']:.2f}  floor_ms {c['floor_ms']:.2f}  items {c['items']:.0f}")
print(f"main_thread_share game {c['game_main_thread_share']:.2f}  scene_pass {c['scene_pass_main_thread_share']:.2f}  floor {c['floor_main_thread_share']:.2f}")
print(f"game_load_before {c['load_before']:.2f}  game_load_after {c['load_after']:.2f}")
print(f"game_fps / irrlicht_fps   {game_fps / irr_fps:.3f}  (target >= 1.2)")
print(f"game_frame / floor_frame  {c['game_to_floor']:.3f}  (target <= 1.1; median of block ratios)")
PY
