#!/usr/bin/env bash
# The built program on names that hold Unicode line breaks, C1 controls and a raw 0x9B byte:
# each action line stays one line, escaped alike on standard output and in Report.txt.
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dst"
nel=$'\xc2\x85' ls=$'\xe2\x80\xa8' ps=$'\xe2\x80\xa9' csi=$'\xc2\x9b' raw=$'\x9b'
names=("a${nel}Copy : FORGED" "b${ls}Delete : FORGED" "c${ps}d" "e${csi}2J" "f${raw}31m" "g 日本語")
shown=('a\x85Copy : FORGED' 'b\u2028Delete : FORGED' 'c\u2029d' 'e\x9B2J' 'f\x9B31m' 'g 日本語')
for name in "${names[@]}"; do
    printf 'x' > "$work/src/$name"
done

LC_ALL=C.UTF-8 "$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" \
    > "$work/out.txt"
for name in "${names[@]}"; do
    [ -f "$work/dst/$name" ] || { echo "no copy of $name"; exit 1; }
done
# Two summary lines, and one line per name: no name broke a line, on any reading of line ends.
[ "$(wc -l < "$work/out.txt")" -eq $((${#names[@]} + 2)) ]
for i in "${!names[@]}"; do
    line="Copy : $work/src/${shown[$i]}"
    grep -qxF "$line" "$work/out.txt" || { echo "stdout lacks: $line"; exit 1; }
    grep -qxF "$line"$'\r' "$work/Report.txt" || { echo "report lacks: $line"; exit 1; }
done
# No raw C1 control, Unicode line break or stray 0x80..0x9F byte in either, and readers that
# split on Unicode line breaks count the same lines.
python3 - "$work/out.txt" "$work/Report.txt" $((${#names[@]} + 2)) <<'PY'
import re, sys
for path in sys.argv[1:3]:
    text = open(path, encoding="utf-8", errors="surrogateescape", newline="").read()
    bad = re.findall("[\x80-\x9f\u2028\u2029\udc80-\udc9f]", text)
    assert not bad, (path, bad)
text = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read()
assert len(text.splitlines()) == int(sys.argv[3]), text.splitlines()
PY
echo "escaped names: ok"
