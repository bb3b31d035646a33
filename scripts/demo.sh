#!/usr/bin/env bash
# Builds the project and runs the main job on the committed sample.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build -L demo --output-on-failure
