#!/usr/bin/env bash
# The real Vandrel.exe under Wine on a virtual X server, driven by real X keyboard input: Esc
# during a long run stops it at the question "ミラーリングを中止しますか？" (nothing is copied
# while the box is open), and Enter, which presses the default No, lets the run go on.
#   stop_under_xvfb.sh VANDREL_EXE OUTPUT_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
if [ "${1:-}" = --inside-display ]; then
    shift
    inside=yes
fi
program=$(realpath "$1")
output=$(realpath -m "$2")
export WINEPREFIX="$root/build/wine-display"
export VANDREL_WINE_DISPLAY=1

count() { find "$work/dst" -type f | wc -l; }

drive() {
    work=$(mktemp -d)
    trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
    mkdir -p "$work/src" "$work/dst" "$output"
    local files=2000
    for i in $(seq 1 $files); do head -c 16384 /dev/zero >"$work/src/f$i.bin"; done
    cp "$program" "$work/Vandrel.exe"
    local winwork="Z:${work//\//\\}"
    bash "$root/scripts/wine.sh" run explorer /desktop=Vandrel,440x510 "$winwork\\Vandrel.exe" &
    for _ in $(seq 1 80); do
        xdotool search --name 'Wine desktop' >/dev/null 2>&1 && break
        sleep 0.25
    done
    sleep 3  # the dialog is drawn after the desktop window
    # The focus starts in the profile box; the tab order is the template's.
    xdotool key Tab Tab Tab
    xdotool type "$winwork\\src"
    xdotool key Tab Tab
    xdotool type "$winwork\\dst"
    xdotool key Tab Tab Tab Tab Tab Tab space
    for _ in $(seq 1 60); do
        [ "$(count)" -gt 0 ] && break
        sleep 0.25
    done
    xdotool key Escape
    sleep 1.5
    local atQuestion
    atQuestion=$(count)
    import -window root -crop 440x510+0+0 +repage "$output/stop-question.png"
    sleep 1.5
    local stillAtQuestion
    stillAtQuestion=$(count)
    xdotool key Return
    sleep 1.5
    local afterNo
    afterNo=$(count)
    echo "copied: at the question $atQuestion, 1.5 s later $stillAtQuestion, after No $afterNo"
    if [ "$atQuestion" -eq 0 ] || [ "$atQuestion" -ge "$files" ]; then
        echo "the run was not going on when Esc was pressed" >&2
        return 1
    fi
    if [ "$stillAtQuestion" -ne "$atQuestion" ]; then
        echo "the run went on while the stop question was open (or Esc asked nothing)" >&2
        return 1
    fi
    if [ "$afterNo" -le "$stillAtQuestion" ]; then
        echo "the run did not go on after No" >&2
        return 1
    fi
}

if [ -n "${inside:-}" ]; then
    drive
    exit
fi
bash "$root/scripts/wine.sh" prepare
timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" --inside-display "$program" "$output"
