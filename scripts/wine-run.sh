#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, creating the prefix on first use:
# the cross build's CMAKE_CROSSCOMPILING_EMULATOR (test discovery and ctest).
# The prefix has no display driver (Wine's null driver), so the test programs run
# headless as the Linux ones do; nothing is written outside the prefix.
# Usage: wine-run.sh <prefix> <program.exe> [arguments...]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 <prefix> <program> [arguments...]" >&2
    exit 2
fi

export WINEPREFIX=$1
shift
export WINEDEBUG=-all
# No Mono, Gecko or menu entries: nothing is fetched or written into the user's home.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"

if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Several programs may start at once (parallel test discovery): one creates the prefix.
    exec 9> "$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
        DISPLAY="" wine wineboot --init > /dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f > /dev/null
        # The driver is chosen when the prefix's server starts: let this one end first.
        wineserver --wait
        touch "$WINEPREFIX/.tarnwick-ready"
    fi
    exec 9>&-
fi

exec wine "$@"
