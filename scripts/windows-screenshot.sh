#!/usr/bin/env bash
# Photographs Vandrel.exe's window under Wine on a virtual X server: the main window, and the
# same with its system menu open (the About item at its end). Wine draws the window frame in a
# virtual desktop of the dialog's size. Uses a Wine prefix of its own with a display driver.
#   windows-screenshot.sh VANDREL_EXE OUTPUT.png [MENU_OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --inside-display ]; then
    shift
    inside=yes
fi
program=$(realpath "$1")
output=$(realpath -m "$2")
menu_output=$(realpath -m "${3:-${output%.png}-menu.png}")
export WINEPREFIX="$root/build/wine-display"
export VANDREL_WINE_DISPLAY=1

shoot() {
    # A folder of its own, so the settings the window saves on exit land there.
    local work
    work=$(mktemp -d)
    cp "$program" "$work/Vandrel.exe"
    local winpath="Z:${work//\//\\}\\Vandrel.exe"
    bash "$root/scripts/wine.sh" run explorer /desktop=Vandrel,440x510 "$winpath" &
    local found=""
    for _ in $(seq 1 80); do
        if xdotool search --name 'Wine desktop' >/dev/null 2>&1 ||
            xdotool search --name '^Vandrel' >/dev/null 2>&1; then
            found=yes
            break
        fi
        sleep 0.25
    done
    status=0
    if [ -z "$found" ]; then
        echo "the window did not appear" >&2
        status=1
    else
        sleep 3  # the dialog is drawn after the desktop window
        import -window root -crop 440x510+0+0 +repage "$output"
        xdotool key alt+space
        sleep 1
        import -window root -crop 440x510+0+0 +repage "$menu_output"
    fi
    wineserver -k 2>/dev/null || true
    wait || true
    rm -rf "$work"
    return $status
}

if [ -n "${inside:-}" ]; then
    shoot
    exit
fi
bash "$root/scripts/wine.sh" prepare
timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" --inside-display "$program" "$output" \
    "$menu_output"

# A picture of one colour would mean nothing was drawn.
colours=$(convert "$output" -format %k info:)
if [ "$colours" -lt 16 ]; then
    echo "the screenshot shows no window ($colours colours)" >&2
    exit 1
fi
echo "saved $output and $menu_output"
