#!/usr/bin/env bash
# The built program on names that hold Unicode line breaks, C1 controls and a raw 0x9B byte:
# each action line stays one line, escaped alike on standard output and in Report.txt.
#   escaped_names.sh PROGRAM            the Linux build
#   escaped_names.sh EXE WINE_SH        the Windows build under Wine (names are UTF-16 there)
set -euo pipefail
program=$1
wine=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dst"
nel=$'\xc2\x85' ls=$'\xe2\x80\xa8' ps=$'\xe2\x80\xa9' csi=$'\xc2\x9b'
names=("a${nel}Copy : FORGED" "b${ls}Delete : FORGED" "c${ps}d" "e${csi}2J" "g 日本語")
shown=('a\x85Copy : FORGED' 'b\u2028Delete : FORGED' 'c\u2029d' 'e\x9B2J' 'g 日本語')
if [ -z "$wine" ]; then
    # Only a byte-string file system holds a byte that is no character.
    names+=("f"$'\x9b'"31m")
    shown+=('f\x9B31m')
fi
for name in "${names[@]}"; do
    printf 'x' > "$work/src/$name"
done

if [ -z "$wine" ]; then
    native() { printf '%s' "$1"; }
    LC_ALL=C.UTF-8 "$program" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" \
        > "$work/out.txt"
else
    native() { printf 'Z:%s' "${1//\//\\}"; }
    timeout 300 bash "$wine" run "$program" --mirror "$(native "$work/src")" \
        "$(native "$work/dst")" --report-file "$(native "$work/Report.txt")" > "$work/out.txt"
fi
for name in "${names[@]}"; do
    [ -f "$work/dst/$name" ] || { echo "no copy of $name"; exit 1; }
done
# The report as UTF-8 (Windows writes the ANSI code page when every character fits in it).
python3 - "$work/Report.txt" "$work/report.txt" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if data.startswith(b"\xef\xbb\xbf"):
    text = data[3:].decode("utf-8")
else:
    try:
        text = data.decode("utf-8", errors="strict")
    except UnicodeDecodeError:
        text = data.decode("cp932")
open(sys.argv[2], "wb").write(text.encode("utf-8"))
PY
# Two summary lines and the counts, and one line per name: no name broke a line.
[ "$(wc -l < "$work/out.txt")" -eq $((${#names[@]} + 3)) ]
separator=/
[ -z "$wine" ] || separator='\'
for i in "${!names[@]}"; do
    line="Copy : $(native "$work/src")$separator${shown[$i]}"
    grep -qxF "$line" "$work/out.txt" || { echo "stdout lacks: $line"; exit 1; }
    grep -qxF "$line"$'\r' "$work/report.txt" || { echo "report lacks: $line"; exit 1; }
done
# No raw C1 control, Unicode line break or stray 0x80..0x9F byte in either, and readers that
# split on Unicode line breaks count the same lines.
python3 - "$work/out.txt" "$work/report.txt" $((${#names[@]} + 3)) <<'PY'
import re, sys
for path in sys.argv[1:3]:
    text = open(path, encoding="utf-8", errors="surrogateescape", newline="").read()
    bad = re.findall("[\x80-\x9f\u2028\u2029\udc80-\udc9f]", text)
    assert not bad, (path, bad)
text = open(sys.argv[1], encoding="utf-8", errors="surrogateescape").read()
assert len(text.splitlines()) == int(sys.argv[3]), text.splitlines()
PY
echo "escaped names: ok"
