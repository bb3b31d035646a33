#!/usr/bin/env bash
# Builds the project, records the committed NTSC sample into a DVD-Video
# folder with discwrite, and lists the folder with lsdvd.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target discwrite
out=build/demo/dvd
rm -rf "$out"
build/tools/discwrite/discwrite --folder "$out" --label DEMO --finalize \
  tests/fixtures/dvd_ntsc_ac3.mpg
ls -l "$out/VIDEO_TS"
lsdvd -x "$out" 2>/dev/null | grep -v -E 'Palette|^\*|Encrypted DVD'
