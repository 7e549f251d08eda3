#!/usr/bin/env bash
# Vandrel.exe --list-runs, --undo --dry-run and --undo under Wine on a destination as a run
# leaves it (its versions and its journal), then the undo of that undo.
#   undo_under_wine.sh WINE_SH VANDREL_EXE
set -uo pipefail
wine_sh=$1
program=$2
bash "$wine_sh" prepare || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "${1//\//\\}"; }
dst=$work/dst
stamp=2026-03-04_050607
state() { (cd "$dst" && find . -mindepth 1 -path ./.vandrel -prune -o -printf '%P %y %s %T@\n' | sort); }

mkdir -p "$dst/.vandrel/versions/$stamp/old" "$dst/.vandrel/runs" "$dst/made"
printf 'old' > "$dst/.vandrel/versions/$stamp/a.txt"
touch -d '2001-02-03 04:05:06' "$dst/.vandrel/versions/$stamp/a.txt"
printf 'x' > "$dst/.vandrel/versions/$stamp/old/x.txt"
printf 'new' > "$dst/a.txt"
printf 'm' > "$dst/made/m.txt"
after=$(state)
printf 'vandrel-journal 1\nstarted %s 1772600767\nreplaced\ta.txt\nremoved\told\ncreated\tmade\ncopied\tmade/m.txt\nfinished 1772600768 copied=1 replaced=1 deleted=0 removed=1 created=1\n' \
    "$stamp" > "$dst/.vandrel/runs/$stamp.log"

bash "$wine_sh" run "$program" --list-runs "$(windows "$dst")" > "$work/list" 2>&1
[ "$(tr -d '\r' < "$work/list")" = "2026-03-04 05:06:07  完了  コピー 1 個、置換 1 個、削除 1 個、フォルダ作成 1 個" ] ||
    fail "--list-runs: $(cat "$work/list")"

bash "$wine_sh" run "$program" --undo "$(windows "$dst")" --dry-run > "$work/dry" 2>&1
status=$?
[ "$status" = 0 ] || fail "--undo --dry-run: exit $status"
[ "$(state)" = "$after" ] || fail "--undo --dry-run changed the destination"
tr -d '\r' < "$work/dry" | grep -qxF "退避: $(windows "$dst")\\made" || fail "--undo --dry-run: $(cat "$work/dry")"

bash "$wine_sh" run "$program" --undo "$(windows "$dst")" > "$work/undo" 2>&1
status=$?
[ "$status" = 0 ] || fail "--undo: exit $status: $(cat "$work/undo")"
[ "$(cat "$dst/a.txt" 2>/dev/null)" = old ] || fail "--undo: a.txt is not the old one"
[ "$(stat -c %Y "$dst/a.txt")" = "$(date -d '2001-02-03 04:05:06' +%s)" ] || fail "--undo: a.txt lost its time"
[ -f "$dst/old/x.txt" ] || fail "--undo: the removed folder is not back"
[ ! -e "$dst/made" ] || fail "--undo: the created folder is still there"

bash "$wine_sh" run "$program" --undo "$(windows "$dst")" > "$work/redo" 2>&1
status=$?
[ "$status" = 0 ] || fail "undo of the undo: exit $status: $(cat "$work/redo")"
[ "$(state)" = "$after" ] || fail "undo of the undo: not the run's result"

mkdir "$work/empty"
bash "$wine_sh" run "$program" --undo "$(windows "$work/empty")" > /dev/null 2>&1
status=$?
[ "$status" = 2 ] || fail "nothing to undo: exit $status"
[ "$failures" = 0 ] && echo "undo under wine: ok"
exit $((failures != 0))
