#!/usr/bin/env bash
# Installs the Debian packages the build needs, skipping those already present
# (clang 14 and its runtime libraries, libFuzzer among them, for the fuzz
# build of scripts/fuzz.sh), and the X bitmap fonts that SDL's message box
# needs to show the engine's "Message" box on an X display.
# Runs as root (no sudo needed) or through sudo when it is available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  libfreetype-dev libfontconfig-dev fontconfig fonts-liberation fonts-dejavu-core
  xfonts-75dpi
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev
  libode-dev libopenal-dev libalut-dev libvorbis-dev
  libpng-dev libjpeg-dev zlib1g-dev
  python3-dev libpython3.11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
