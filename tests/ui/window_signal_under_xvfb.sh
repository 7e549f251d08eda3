#!/usr/bin/env bash
# Starts the real program under Xvfb, loads a profile and starts a run from the keyboard, sends
# SIGTERM while the run goes on and checks that the program ends by itself with status 0, the
# profile still in Vandrel.ini, the report closed with its end banner and no temporary file left.
# Usage: window_signal_under_xvfb.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/dst"
for i in $(seq 1 400); do
    head -c 262144 /dev/zero >"$work/src/f$i"
done
printf '[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=毎日\r\nFromPath=%s\r\nToPath=%s\r\nChrBigSmall=0\r\nFileSize=0\r\nSubDir=0\r\nReportFile=1\r\n' \
    "$work/src" "$work/dst" >"$work/Vandrel.ini"

cat >"$work/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -euo pipefail
program=$1 work=$2
QT_QPA_PLATFORM=xcb "$program" --settings "$work/Vandrel.ini" &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --class vandrel | head -1)
xdotool windowfocus --sync "$window"
# The profile box has the focus: choose the profile, then go to the start button and press it.
xdotool key Down
for _ in $(seq 1 10); do xdotool key Tab; done
xdotool key space
for _ in $(seq 1 100); do
    [ -s "$work/Report.txt" ] && break
    sleep 0.05
done
[ -s "$work/Report.txt" ] || { echo "the run did not start" >&2; kill "$pid"; exit 1; }
kill -TERM "$pid"
status=0
timeout 30 tail --pid="$pid" -f /dev/null || { echo "the program did not end" >&2; exit 1; }
wait "$pid" || status=$?
echo "$status" >"$work/status"
SESSION
chmod +x "$work/session.sh"
LANG=C.UTF-8 xvfb-run -a -s '-screen 0 1024x768x24' "$work/session.sh" "$program" "$work"

[ "$(cat "$work/status")" = 0 ] || { echo "exit status $(cat "$work/status")" >&2; exit 1; }
grep -q '^ProfileName=毎日' "$work/Vandrel.ini" || { echo "Vandrel.ini lost its profile" >&2; exit 1; }
tail -c 200 "$work/Report.txt" | grep -q 'ミラーリング終了=====' ||
    { echo "the report has no end banner" >&2; exit 1; }
if find "$work/dst" "$work" -maxdepth 1 -name '.vandrel-*' | grep -q .; then
    echo "a temporary file was left" >&2
    exit 1
fi
copied=$(find "$work/dst" -type f | wc -l)
echo "SIGTERM during a run: ended with status 0 after $copied of 400 copies, profile kept, report closed"
