#!/usr/bin/env bash
# Vandrel.exe under Wine with standard output that cannot be written (`| head -1`, /dev/full):
# the run and its report finish whole, exit status 1, one line on standard error.
#   output_under_wine.sh WINE_SH VANDREL_EXE
set -uo pipefail
wine_sh=$1
program=$2
bash "$wine_sh" prepare || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "${1//\//\\}"; }
# More output than a pipe holds, so the run is still writing when the reader is gone.
python3 - "$work/src" <<'PY'
import os, sys
os.makedirs(sys.argv[1])
for i in range(1500):
    open(os.path.join(sys.argv[1], "a-rather-long-name-of-a-file-%05d.txt" % i), "w").write("x")
PY
message="標準出力への書き込みに失敗しました。"

run() {
    rm -rf "$work/dst"
    mkdir -p "$work/dst"
    bash "$wine_sh" run "$program" --mirror "$(windows "$work/src")" "$(windows "$work/dst")" \
        --report-file "$(windows "$work/Report.txt")" 2>"$work/err"
}
finished_whole() {
    [ "$(find "$work/dst" -path "$work/dst/.vandrel" -prune -o -type f -print | wc -l)" = 1500 ] || fail "$1: not every file was copied"
    [ "$(grep -ac '^Copy : ' "$work/Report.txt")" = 1500 ] || fail "$1: not every line in the report"
    [ "$(tr -d '\r' <"$work/Report.txt" | grep -av '^$' | tail -1 | grep -c '=====$')" = 1 ] ||
        fail "$1: the report does not end with its banner"
    [ "$(tr -d '\r' <"$work/err")" = "$message" ] || fail "$1: standard error is not the one line: $(cat "$work/err")"
}

run | head -1 >"$work/first"
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "| head -1: exit $status, not 1"
grep -q '^Copy : ' "$work/first" || fail "| head -1: not the first line"
finished_whole "| head -1"

run >/dev/full; status=$?
[ "$status" = 1 ] || fail "/dev/full: exit $status, not 1"
finished_whole "/dev/full"

[ "$failures" = 0 ] && echo "output that cannot be written holds under Wine"
exit $((failures != 0))
