#!/usr/bin/env bash
# Builds the project and runs the whole test suite (plain build in ./build).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j"$(nproc)"
