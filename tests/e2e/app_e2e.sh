#!/usr/bin/env bash
# The built stand-alone application, end to end, on a private X server (Xvfb) with a fresh
# HOME, so the real user's settings are never touched:
#   1. a copy of the program with no PROM folder beside it: the window opens, the status
#      line names the missing images, the close button quits, and the settings file then
#      holds the wrapper's keys (window position, saved state);
#   2. the built program, whose folder holds "Tarnwick PROMs": the start-up search loads
#      the set and stores it in the settings file; the idle CPU use with the panel open
#      and no audio is measured and printed;
#   3. the copy again: the images now come from the settings file alone, and the status
#      line shows "PROMs loaded"; the window opens at the position stored in the file;
#   4. the copy with the settings file cut short: the window opens, a message box says
#      where the old file was kept, and the old file lies beside the new one unchanged;
#      the box is dismissed and the close button quits; 5. the next start says nothing;
#   6. a copy with FIFOs beside it and in its PROM folder (not under Wine): the search
#      passes them over and the window opens with the set loaded.
# A screenshot of each start is saved in the output folder. The status line is read by its
# colour: the panel draws it in amber exactly when all three images are loaded, which is
# when it reads "PROMs loaded ...", and in brightened copper when it names missing ones.
#
# A Windows program (Tarnwick.exe) runs the same way under Wine, in a fresh Wine prefix
# inside the temporary folder; its settings file is then the prefix user's
# AppData/Roaming/Tarnwick/Tarnwick.settings.
#
# Usage: app_e2e.sh <application> <window_snapshot tool> <output folder>
# Exit status: 0 passed, 1 failed (also when the program holds no front panel: a build
# that lost its editor must not pass as a skip).
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 <application> <window_snapshot> <output folder>" >&2
    exit 2
fi

app=$(realpath "$1")
snapshot=$(realpath "$2")
out_dir=$3

wait_seconds=60     # bound on every wait for the window, a paint or an exit
idle_seconds=10     # span of the idle CPU measurement
idle_target=5       # per cent of one core

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

windows=false
run=()
case "$app" in
    *.exe) windows=true; run=(wine) ;;
esac

for tool in Xvfb xdotool "${run[@]}"; do
    command -v "$tool" > /dev/null || fail "$tool is not installed (scripts/deps.sh installs it)"
done
[ -x "$app" ] || fail "no application at $1"
mkdir -p "$out_dir"

# The front panel must be linked in (its editor class's name is in the program): the
# framework's generic editor has no status line to read.
grep -q -a -F TarnwickEditor "$app" || fail "the application holds no front panel (no TarnwickEditor in $1)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-e2e.XXXXXX")
xvfb_pid=""
app_pid=""

cleanup()
{
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2> /dev/null; then
        kill "$app_pid" 2> /dev/null || true
        wait "$app_pid" 2> /dev/null || true
    fi
    # The prefix's own server and services end a few seconds after its last program.
    if $windows && [ -d "${WINEPREFIX:-}" ]; then
        timeout 30 wineserver --wait 2> /dev/null || true
    fi
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2> /dev/null; then
        kill "$xvfb_pid" 2> /dev/null || true
        wait "$xvfb_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Everything below, the application and the X tools, sees only the temporary home.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME"
if $windows; then
    export WINEPREFIX="$work/wine" WINEDEBUG=-all
    # No Mono, Gecko or menu entries: nothing is fetched or written outside the prefix.
    export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
    settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Tarnwick/Tarnwick.settings"
else
    settings="$HOME/.config/Tarnwick.settings"
fi

# A private X server on a free display number, which it reports once it accepts clients.
# -noreset: by default the server resets whenever its last client leaves, as between two
# starts, and a connection made during a reset fails.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < wait_seconds * 10; ++i)); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2> /dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb reported no display within ${wait_seconds} s"
export DISPLAY=":$(head -n 1 "$work/display")"
echo "X server on $DISPLAY"

if $windows; then
    wine wineboot --init > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "cannot create a Wine prefix"; }
    # Without a window manager Wine waits 2 s for every managed window as it closes.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null
    echo "Wine prefix $WINEPREFIX"
fi

# A copy of the program in a folder of its own: the start-up search finds nothing beside it.
mkdir -p "$work/bare"
bare_app="$work/bare/$(basename "$app")"
cp "$app" "$bare_app"

window=""
log=""

# Prints the program's visible window with a title matching $1, waiting for it up to the
# bound; prints nothing when none appears or the program has exited. Both conditions
# (--all), since Wine gives the program's inner windows its process id too. Polled rather
# than --sync: a search ends in an X error when a window it looks at goes away meanwhile,
# as Wine's short-lived windows at start-up do.
find_window()
{
    local title=$1 found=""
    for ((i = 0; i < wait_seconds * 5; ++i)); do
        found=$(xdotool search --onlyvisible --all --pid "$app_pid" --name "$title" 2> /dev/null | head -n 1) || true
        [ -z "$found" ] || break
        kill -0 "$app_pid" 2> /dev/null || break
        sleep 0.2
    done
    echo "$found"
}

# Every window search names both the process and the title: --all, as xdotool's default
# takes either.
start_app()
{
    local program=$1 label=$2
    log="$work/$label.log"
    "${run[@]}" "$program" > "$log" 2>&1 &
    app_pid=$!

    window=$(find_window '^Tarnwick$')

    if [ -z "$window" ]; then
        cat "$log" >&2
        kill -0 "$xvfb_pid" 2> /dev/null || { cat "$work/xvfb.log" >&2; fail "$label: the X server has gone"; }
        kill -0 "$app_pid" 2> /dev/null || fail "$label: the application exited before showing its window"
        fail "$label: no window titled Tarnwick within ${wait_seconds} s"
    fi
    echo "$label: window $window"
}

status=""

# Saves the window as <label>.png and reads the status line's colour, waiting for the first
# timer tick to have drawn the status line.
take_screenshot()
{
    local label=$1
    local png="$out_dir/e2e-$label.png" report=""

    for ((i = 0; i < wait_seconds * 2; ++i)); do
        sleep 0.5
        report=$("$snapshot" "$window" "$png") || fail "$label: cannot take a screenshot"
        status=$(sed -n 's/^status=//p' <<< "$report")
        [ "$status" = none ] || break
    done

    echo "$label: screenshot $(realpath "$png")"
    sed "s/^/    /" <<< "$report"

    [ "$status" != none ] || fail "$label: the screenshot shows no front panel with a readable status line"
}

# The wrapper draws its own title bar with the close button at its right end: a button
# 1.2 title-bar heights (26) wide, inside a border of 1 or 4 pixels. The point 20 pixels in
# from the right and 14 down lies on the button with either border.
close_app()
{
    local label=$1 code=0
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^WIDTH=')"
    xdotool mousemove --window "$window" $((WIDTH - 20)) 14 click 1

    for ((i = 0; i < wait_seconds * 10; ++i)); do
        kill -0 "$app_pid" 2> /dev/null || break
        sleep 0.1
    done

    if kill -0 "$app_pid" 2> /dev/null; then
        cat "$log" >&2
        fail "$label: the application did not quit within ${wait_seconds} s of its close button"
    fi

    wait "$app_pid" || code=$?
    app_pid=""
    [ "$code" -eq 0 ] || { cat "$log" >&2; fail "$label: the application exited with status $code"; }
    echo "$label: closed by its close button"
}

# The value stored under a key of the settings file, or nothing.
setting()
{
    sed -n "s/.*<VALUE name=\"$1\" val=\"\([^\"]*\)\".*/\1/p" "$settings" | head -n 1
}

check_wrapper_keys()
{
    local label=$1
    [ -f "$settings" ] || fail "$label: no settings file at $settings"
    for key in windowX windowY; do
        [[ "$(setting "$key")" =~ ^-?[0-9]+$ ]] || fail "$label: the settings file holds no window position ($key)"
    done
    [ -n "$(setting filterState)" ] || fail "$label: the settings file holds no saved state (filterState)"
    echo "$label: settings file holds windowX $(setting windowX), windowY $(setting windowY) and filterState"
}

check_prom_keys()
{
    local label=$1
    [[ "$(setting promU15)" =~ ^[0-9a-f]{512}$ ]] || fail "$label: promU15 is not 512 lower-case hex digits"
    [[ "$(setting promU35)" =~ ^[0-9a-f]{512}$ ]] || fail "$label: promU35 is not 512 lower-case hex digits"
    [[ "$(setting promADS1)" =~ ^[0-9a-f]{64}$ ]] || fail "$label: promADS1 is not 64 lower-case hex digits"
    echo "$label: settings file holds the three PROM images"
}

# The window opens where the settings file says it was left.
check_window_position()
{
    local label=$1
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y)=')"
    [ "$X $Y" = "$(setting windowX) $(setting windowY)" ] \
        || fail "$label: window at $X $Y, the settings file says $(setting windowX) $(setting windowY)"
    echo "$label: window opened at the stored position $X $Y"
}

expect_status()
{
    local label=$1 wanted=$2
    [ "$status" = "$wanted" ] || fail "$label: status line in '$status', expected '$wanted'"
    echo "$label: status line drawn in $wanted"
}

# CPU time (user + system, in clock ticks) that a process has used so far.
cpu_ticks()
{
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Per cent of one core: <ticks used> <ticks per second> <start> <end> (seconds).
cpu_percent()
{
    awk -v t="$1" -v hz="$2" -v s="$3" -v e="$4" 'BEGIN { printf "%.1f", 100 * t / hz / (e - s) }'
}

measure_idle()
{
    local label=$1 ticks_per_second app_before xvfb_before start end app_after xvfb_after
    ticks_per_second=$(getconf CLK_TCK)
    app_before=$(cpu_ticks "$app_pid")
    xvfb_before=$(cpu_ticks "$xvfb_pid")
    start=$(date +%s.%N)
    sleep "$idle_seconds"
    app_after=$(cpu_ticks "$app_pid")
    xvfb_after=$(cpu_ticks "$xvfb_pid")
    end=$(date +%s.%N)

    idle_percent=$(cpu_percent $((app_after - app_before)) "$ticks_per_second" "$start" "$end")
    local xvfb_percent
    xvfb_percent=$(cpu_percent $((xvfb_after - xvfb_before)) "$ticks_per_second" "$start" "$end")
    echo "$label: idle CPU use of the application: ${idle_percent} % of one core over ${idle_seconds} s" \
         "(X server: ${xvfb_percent} %; target: under ${idle_target} %)"
    if awk -v p="$idle_percent" -v t="$idle_target" 'BEGIN { exit !(p >= t) }'; then
        echo "$label: NOTE: the idle figure is above the ${idle_target} % target"
    fi
}

# 1. No PROMs anywhere.
start_app "$bare_app" "1-no-proms"
take_screenshot "1-no-proms"
expect_status "1-no-proms" copper
close_app "1-no-proms"
check_wrapper_keys "1-no-proms"
[ -z "$(setting promU15)" ] || fail "1-no-proms: a PROM image was stored although none was found"

# 2. The synthetic set beside the built program.
[ -d "$(dirname "$app")/Tarnwick PROMs" ] || fail "no \"Tarnwick PROMs\" folder beside $app"
start_app "$app" "2-prom-folder"
take_screenshot "2-prom-folder"
expect_status "2-prom-folder" amber
# Under Wine the figure would be mostly Wine's own drawing.
$windows || measure_idle "2-prom-folder"
close_app "2-prom-folder"
check_wrapper_keys "2-prom-folder"
check_prom_keys "2-prom-folder"

# 3. The images from the settings file alone, and the window where the file says: moved
#    away from the centre, where it would open anyway.
sed -i -e 's/<VALUE name="windowX" val="[^"]*"/<VALUE name="windowX" val="40"/' \
       -e 's/<VALUE name="windowY" val="[^"]*"/<VALUE name="windowY" val="30"/' "$settings"
start_app "$bare_app" "3-restored"
check_window_position "3-restored"
take_screenshot "3-restored"
expect_status "3-restored" amber
close_app "3-restored"
check_wrapper_keys "3-restored"
check_prom_keys "3-restored"

# 4. A damaged settings file: kept aside, reported once, never overwritten.
head -c 1000 "$settings" > "$work/damaged.settings"
cp "$work/damaged.settings" "$settings"
start_app "$bare_app" "4-damaged"

box=$(find_window '^Tarnwick settings$')
if [ -z "$box" ]; then
    cat "$log" >&2
    fail "4-damaged: no message box titled 'Tarnwick settings' within ${wait_seconds} s"
fi
echo "4-damaged: message box $box"
"$snapshot" "$box" "$out_dir/e2e-4-damaged-message.png" > /dev/null || fail "4-damaged: cannot take a screenshot of the message box"
echo "4-damaged: screenshot $(realpath "$out_dir/e2e-4-damaged-message.png")"

kept=("$settings".unreadable-*)
[ ${#kept[@]} -eq 1 ] && [ -f "${kept[0]}" ] || fail "4-damaged: expected one kept file beside $settings, found: ${kept[*]}"
cmp -s "${kept[0]}" "$work/damaged.settings" || fail "4-damaged: the kept file ${kept[0]} differs from the damaged file"
echo "4-damaged: the damaged file was kept as $(basename "${kept[0]}")"

# Return presses the box's only button.
xdotool windowfocus --sync "$box" key --clearmodifiers Return
for ((i = 0; i < wait_seconds * 10; ++i)); do
    xdotool search --all --onlyvisible --pid "$app_pid" --name '^Tarnwick settings$' > /dev/null 2>&1 || break
    sleep 0.1
done
if xdotool search --all --onlyvisible --pid "$app_pid" --name '^Tarnwick settings$' > /dev/null 2>&1; then
    fail "4-damaged: the message box is still shown ${wait_seconds} s after Return"
fi
echo "4-damaged: message box dismissed"

take_screenshot "4-damaged"
expect_status "4-damaged" copper
close_app "4-damaged"
check_wrapper_keys "4-damaged"
[ -z "$(setting promU15)" ] || fail "4-damaged: the fresh settings file holds a PROM image"
cmp -s "${kept[0]}" "$work/damaged.settings" || fail "4-damaged: the kept file changed"

# 5. The next start reads the fresh file and has nothing to report: once its first paint is
#    done, the message, which would be posted right after the window is shown, is not there.
start_app "$bare_app" "5-after-damage"
take_screenshot "5-after-damage"
if xdotool search --all --onlyvisible --pid "$app_pid" --name '^Tarnwick settings$' > /dev/null 2>&1; then
    fail "5-after-damage: a message box is shown again"
fi
close_app "5-after-damage"
kept=("$settings".unreadable-*)
[ ${#kept[@]} -eq 1 ] || fail "5-after-damage: another file was set aside: ${kept[*]}"
echo "5-after-damage: no message, nothing more set aside"

# 6. FIFOs beside a copy of the program: a file, an archive, and one inside "Tarnwick PROMs"
#    with the set. Opening a FIFO waits for a writer, so a search that opened one would keep
#    the window from ever appearing; it must pass them over and load the set. The settings
#    file of the starts above is put aside, so that the search runs, and put back after.
#    FIFOs are a POSIX matter: the Windows program under Wine skips this start.
if [ "$windows" = false ]; then
    fifo_dir="$work/fifo"
    mkdir -p "$fifo_dir"
    cp "$app" "$fifo_dir/Tarnwick"
    cp -r "$(dirname "$app")/Tarnwick PROMs" "$fifo_dir/"
    mkfifo "$fifo_dir/Tarnwick-u15.bin" "$fifo_dir/Tarnwick-roms.zip" "$fifo_dir/Tarnwick PROMs/u15-copy.bin"
    mv "$settings" "$work/settings-before-fifos"
    start_app "$fifo_dir/Tarnwick" "6-fifos"
    take_screenshot "6-fifos"
    expect_status "6-fifos" amber
    close_app "6-fifos"
    check_prom_keys "6-fifos"
    mv "$work/settings-before-fifos" "$settings"
fi

echo "PASS"
