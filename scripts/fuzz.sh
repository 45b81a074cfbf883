#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*Fuzz.cpp) with clang in build-fuzz/ and runs each
# for a bounded time on a copy of its seed corpus (fuzz/corpus/<target>/). An input that
# takes more than 10 s counts as a hang and fails the run.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."

"$(pwd)/scripts/deps.sh"

seconds=${1:-60}
build_dir=build-fuzz

targets=()
for source in fuzz/*Fuzz.cpp; do
    stem=$(basename "$source" .cpp)
    stem=${stem%Fuzz}
    targets+=("$(echo "${stem}_fuzz" | tr '[:upper:]' '[:lower:]')")
done

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTWK_FUZZ=ON -DTWK_BUILD_TESTS=OFF -DTWK_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$build_dir/artifacts/$target"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -r "fuzz/corpus/$target/." "$corpus/"
    fi
    echo "== $target: ${seconds} s"
    "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$build_dir/artifacts/$target/" -print_final_stats=1 "$corpus"
done
