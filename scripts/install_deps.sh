#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the
# runtime's subsystems need. Safe to run again: packages already present are kept.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libepoxy-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 xvfb
  libopenal-dev libalut-dev libogg-dev libvorbisidec-dev libvorbis-dev libmpg123-dev sox vorbis-tools
  libpng-dev libjpeg-dev libgif-dev libzip-dev libjson-c-dev
  libfreetype-dev libfontconfig-dev zlib1g-dev libcurl4-openssl-dev
  libutf8proc-dev libdouble-conversion-dev libbox2d-dev libffi-dev
  fonts-dejavu-core
  lua5.4 luajit love python3 python3-numpy python3-pil python3-freetype pngcheck nodejs libboost-dev valgrind time
  glslang-tools clang libclang-rt-14-dev lld libglm-dev
  xdotool xclip openssl netcat-openbsd iproute2
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
