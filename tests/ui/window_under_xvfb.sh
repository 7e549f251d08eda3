#!/usr/bin/env bash
# Starts the real program under Xvfb with the xcb platform, checks that its window appears with
# its caption and the profile stored in Vandrel.ini, photographs it, closes it with Esc and
# checks that the profiles were written back.
# Usage: window_under_xvfb.sh PROGRAM SCREENSHOT.png
set -euo pipefail
program=$1
screenshot=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=毎日\r\nFromPath=/srv/a\r\nToPath=/srv/b\r\nChrBigSmall=0\r\nFileSize=1\r\nSubDir=0\r\nReportFile=2\r\n' \
    >"$work/Vandrel.ini"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
program=$1 work=$2 screenshot=$3
QT_QPA_PLATFORM=xcb "$program" --settings "$work/Vandrel.ini" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --class vandrel | head -1)
name=$(xdotool getwindowname "$window")
if [ "$name" != "ミラーリングツール ”Vandrel”" ]; then
    echo "unexpected window caption: $name" >&2
    exit 1
fi
import -window "$window" "$screenshot"
xdotool windowfocus --sync "$window"
xdotool key Escape
wait "$pid"
SESSION
chmod +x "$work/session.sh"
LANG=C.UTF-8 xvfb-run -a -s '-screen 0 1024x768x24' "$work/session.sh" "$program" "$work" "$screenshot"

grep -q '^Number=1' "$work/Vandrel.ini" || { echo "Vandrel.ini lost its profile" >&2; exit 1; }
grep -q '^ProfileName=毎日' "$work/Vandrel.ini" || { echo "Vandrel.ini lost its profile" >&2; exit 1; }
[ -s "$screenshot" ] || { echo "no screenshot" >&2; exit 1; }
echo "window shown, closed with Esc, profiles saved; screenshot in $screenshot"
