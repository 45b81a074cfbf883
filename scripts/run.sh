#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(pwd)/scripts/deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target Tarnwick_Standalone

app=build/processor/Tarnwick_artefacts/Release/Standalone/Tarnwick
if [ ! -x "$app" ]; then
    echo "The build did not produce $app" >&2
    exit 1
fi
exec "$app"
