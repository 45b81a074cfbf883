#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, creating the prefix on first use:
# the cross build's CMAKE_CROSSCOMPILING_EMULATOR (test discovery and ctest).
# The prefix has no display driver (Wine's null driver) and no audio driver, so the test
# programs run headless and silent as the Linux ones do; HOME lies inside the prefix, so
# nothing is written outside it.
# Usage: wine-run.sh <prefix> <program.exe> [arguments...]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 <prefix> <program> [arguments...]" >&2
    exit 2
fi

export WINEPREFIX=$1
shift
export WINEDEBUG=-all
export HOME="$WINEPREFIX/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
# No Mono, Gecko or menu entries: nothing is fetched, no menu is written. No audio drivers
# (the test programs override HKEY_CURRENT_USER, so the prefix's settings cannot do this).
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d;winepulse.drv=d;winealsa.drv=d;wineoss.drv=d"

if [ ! -f "$WINEPREFIX/.tarnwick-ready" ]; then
    mkdir -p "$HOME"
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
