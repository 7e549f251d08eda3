#!/usr/bin/env bash
# Vandrel.exe under a Japanese locale (code page 932) and a Western one (code page 1252), on
# names that the code page cannot hold (😀 and 𠮷 in 932; every Japanese text, the report's
# own banners included, in 1252). The report turns into UTF-8 with a BOM through a new file in
# its place; the run follows that file as its own: exit status 0, no failure message, and the
# report complete, also when a second run appends to it.
#   report_encoding_under_wine.sh WINE_SH VANDREL_EXE
set -euo pipefail
wine_sh=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }

fail() {
    echo "FAIL ($locale): $*" >&2
    echo "--- stdout" >&2; cat "$case_dir/out.txt" >&2
    echo "--- stderr" >&2; cat "$case_dir/err.txt" >&2
    [ -f "$case_dir/Report.txt" ] && { echo "--- report" >&2; cat "$case_dir/Report.txt" >&2; }
    exit 1
}

# The report's text of one run: heading, the action lines as standard output showed them (the
# same lines in the same order), footer. CR LF line ends; the start time as TIME.
expected_run() {
    printf '==== Vandrel Mirroring Report ====\r\n'
    printf 'From "%s" to "%s"  TIME\r\n' "$src" "$dst"
    printf '\r\n=====================ミラーリング開始=====================\r\n\r\n'
    head -n -3 "$case_dir/out.txt" | sed 's/$/\r/'
    printf '\r\n=====================ミラーリング終了=====================\r\n\r\n\r\n'
}

# The report without its BOM, the start times as TIME.
report_text() {
    tail -c +4 "$case_dir/Report.txt" |
        sed -E 's/^(From ".*" to ".*")  [0-9]{4}\/[0-9]{1,2}\/[0-9]{1,2} [0-9]{1,2}:[0-9]{2}:[0-9]{2}(\r?)$/\1  TIME\2/'
}

run() {
    local status=0
    VANDREL_WINE_LOCALE=$locale bash "$wine_sh" run "$program" --mirror "$src" "$dst" \
        --report-file "$(windows "$case_dir/Report.txt")" "$@" \
        >"$case_dir/out.txt" 2>"$case_dir/err.txt" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
    [ ! -s "$case_dir/err.txt" ] || fail "a message on standard error"
    [ "$(tail -n 2 "$case_dir/out.txt" | head -n 1)" = "エラーはありませんでした。" ] || fail "no clean summary"
    [ "$(head -c 3 "$case_dir/Report.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
        fail "the report is not UTF-8 with a BOM"
    if ls -A "$case_dir" | grep -q '\.tmp$'; then fail "a temporary file was left"; fi
}

for locale in ja_JP.UTF-8 C.UTF-8; do
    case_dir="$work/$locale"
    mkdir -p "$case_dir/src/𠮷" "$case_dir/dst"
    echo smile >"$case_dir/src/😀.txt"
    echo yoshi >"$case_dir/src/𠮷/a.txt"
    echo nihongo >"$case_dir/src/日本語.txt"
    echo old >"$case_dir/dst/old.txt"
    printf 'older report\r\n' >"$case_dir/Report.txt"
    src=$(windows "$case_dir/src")
    dst=$(windows "$case_dir/dst")

    run
    # The counts line ends with the time the run took.
    tail -n 1 "$case_dir/out.txt" | grep -qx 'コピー 3 個 (.*)、フォルダ作成 1 個、削除 1 個、所要時間 [0-9]*秒' ||
        fail "not the expected counts"
    sed '$d' "$case_dir/out.txt" | sort >"$case_dir/sorted.txt"
    printf '%s\n' "Copy : $src\\日本語.txt" "Copy : $src\\𠮷\\a.txt" "Copy : $src\\😀.txt" \
        "Create Directory : $dst\\𠮷" "Delete : $dst\\old.txt" "エラーはありませんでした。" \
        "ミラーリング終了。" | sort >"$case_dir/wanted.txt"
    cmp -s "$case_dir/sorted.txt" "$case_dir/wanted.txt" || fail "not the expected actions"
    expected_run >"$case_dir/first.txt"
    report_text | cmp -s - "$case_dir/first.txt" || fail "the report is not complete"
    [ "$(cat "$case_dir/dst/𠮷/a.txt")" = yoshi ] || fail "the copy in 𠮷 is missing"

    # A second run finds nothing to do and appends its frame to the UTF-8 report.
    run --report append
    [ "$(wc -l <"$case_dir/out.txt")" -eq 3 ] || fail "the second run did something"
    { cat "$case_dir/first.txt"; expected_run; } >"$case_dir/both.txt"
    report_text | cmp -s - "$case_dir/both.txt" || fail "the appended report is not complete"
done
echo "the report's change of encoding is followed under both locales"
