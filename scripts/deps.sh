#!/usr/bin/env bash
# Installs, with apt-get, whichever of the build's Debian 12 packages are missing.
# Usage: scripts/deps.sh [--windows]   (--windows: also the Windows build's packages)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache
    googletest libgtest-dev
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    clang libclang-rt-14-dev
    llvm  # its symbolizer names the functions that the fuzz runs' suppressions match
    xvfb xauth xdotool
)

# The Windows build (scripts/build-windows.sh): the mingw-w64 cross compiler with posix
# threads, zlib built for it, and Wine to run the programs.
case "${1:-}" in
    --windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64) ;;
    "") ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
