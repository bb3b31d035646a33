#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with (run as root).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libdvdread-dev libdvdnav-dev
  libavcodec-dev libavutil-dev libswscale-dev
  ffmpeg lsdvd genisoimage libjpeg-turbo-progs
  vcdimager libcdio-utils
  udftools libudfread-dev p7zip-full
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
