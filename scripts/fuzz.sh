#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*Fuzz.cpp) with clang in build-fuzz/ and runs each
# for a bounded time on a copy of its seed corpus (fuzz/corpus/<target>/). A crash, any
# undefined behaviour not listed in fuzz/ubsan.supp, or an input that takes more than
# 10 s fails the run. With several workers each target runs that many processes and goes
# on after a finding, so that one run collects them all in build-fuzz/artifacts/<target>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [workers, default 1]
set -euo pipefail
cd "$(dirname "$0")/.."

"$(pwd)/scripts/deps.sh"

seconds=${1:-60}
workers=${2:-1}
build_dir=build-fuzz
export UBSAN_OPTIONS="suppressions=$(pwd)/fuzz/ubsan.supp:halt_on_error=1:print_stacktrace=1"
parallel=()
[ "$workers" -le 1 ] || parallel=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)

targets=()
for source in fuzz/*Fuzz.cpp; do
    stem=$(basename "$source" .cpp)
    stem=${stem%Fuzz}
    targets+=("$(echo "${stem}_fuzz" | tr '[:upper:]' '[:lower:]')")
done

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTWK_FUZZ=ON -DTWK_BUILD_TESTS=OFF -DTWK_BUILD_BENCH=OFF
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

findings=0
for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    artifacts="$build_dir/artifacts/$target"
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    if [ -d "fuzz/corpus/$target" ]; then
        cp -r "fuzz/corpus/$target/." "$corpus/"
    fi
    echo "== $target: ${seconds} s, $workers worker(s)"
    "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "${parallel[@]}" \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"
    if [ -n "$(ls -A "$artifacts")" ]; then
        echo "== $target: findings in $artifacts:" && ls "$artifacts"
        findings=1
    fi
done
exit "$findings"
