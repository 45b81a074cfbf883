#!/usr/bin/env bash
# Regenerates the synthetic PROM set in tests/data/proms (raw images and reader text dumps).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target make_synthetic_proms
"$build_dir/tests/make_synthetic_proms" tests/data/proms
