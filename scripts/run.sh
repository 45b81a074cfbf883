#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(pwd)/scripts/deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"

app=$(find build -type f -name Tarnwick -perm -u+x -path '*Standalone*' | head -n 1)
if [ -z "$app" ]; then
    echo "Built the emulator library and tests; the application is not part of this build yet." >&2
    exit 0
fi
exec "$app"
