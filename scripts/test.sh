#!/usr/bin/env bash
# Builds and runs every test. Usage: scripts/test.sh [--asan | --tsan]
set -euo pipefail
cd "$(dirname "$0")/.."

"$(pwd)/scripts/deps.sh"

build_dir=build
options=(-DCMAKE_BUILD_TYPE=Release)
case "${1:-}" in
    --asan) build_dir=build-asan; options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWK_SANITIZE=ON -DTWK_BUILD_BENCH=OFF) ;;
    --tsan) build_dir=build-tsan; options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTWK_TSAN=ON -DTWK_BUILD_BENCH=OFF) ;;
    "") ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
esac

cmake -S . -B "$build_dir" -G Ninja "${options[@]}"
cmake --build "$build_dir" --parallel "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
