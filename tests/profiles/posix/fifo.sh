#!/usr/bin/env bash
# A FIFO given as the settings file or as the report: a clear error and exit status 2, never a
# hang, with or without a reader on its other end; nothing is written into it.
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
reader=
trap '[ -n "$reader" ] && kill "$reader" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dst"
printf 'alpha' > "$work/src/a.txt"
mkfifo "$work/fifo"

expect_refused() {  # expected text on standard error, then the arguments
    local text=$1 status=0
    shift
    timeout 20 "$vandrel" "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
    if [ "$status" -ne 2 ]; then
        echo "vandrel $*: exit $status, expected 2"; cat "$work/err.txt"; exit 1
    fi
    grep -q -- "$text" "$work/err.txt" || { echo "vandrel $*:"; cat "$work/err.txt"; exit 1; }
}

for round in "no reader" "a reader"; do
    expect_refused "not a regular file" --run Daily --settings "$work/fifo"
    expect_refused "レポートファイルを開けませんでした。" \
        --mirror "$work/src" "$work/dst" --report-file "$work/fifo"
    [ ! -e "$work/dst/a.txt" ]  # refused before any change
    if [ "$round" = "no reader" ]; then
        # Someone reads the FIFO from now on: opening it would no longer block, but it is
        # still refused, and the reader gets nothing.
        cat "$work/fifo" > "$work/read.txt" &
        reader=$!
        sleep 0.2
    fi
done
[ -p "$work/fifo" ]
kill "$reader" 2>/dev/null || true
wait "$reader" 2>/dev/null || true
reader=
[ ! -s "$work/read.txt" ]
echo "FIFO as settings and report: ok"
