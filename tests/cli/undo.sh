#!/usr/bin/env bash
# --undo and --list-runs of the built program on a destination as a run leaves it: the copies
# and folders of a real run, the versions of what it replaced and deleted, and its journal.
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dst=$work/dst
stamp=2026-03-04_050607
tab=$'tab\there'

# Before the run: a file it replaces, one it deletes (its name holds a TAB), one it keeps.
mkdir -p "$work/src/sub" "$dst"
printf 'old' > "$dst/a.txt"; touch -d '2001-02-03 04:05:06' "$dst/a.txt"
printf 'gone' > "$dst/$tab"; touch -d '2002-02-03 04:05:06' "$dst/$tab"
printf 'same' > "$work/src/same.txt"; cp -p "$work/src/same.txt" "$dst/same.txt"
(cd "$dst" && find . -mindepth 1 -path ./.vandrel -prune -o -printf '%P %y %s %T@\n' | sort) > "$work/before"

# The run: a real mirror copies new.txt and creates sub/ with sub/deep.txt; the versions of the
# replaced and the deleted file are put where a run moves them.
mkdir "$work/versions"
mv "$dst/a.txt" "$dst/$tab" "$work/versions/"
printf 'new' > "$work/src/a.txt"; printf 'n' > "$work/src/new.txt"; printf 'd' > "$work/src/sub/deep.txt"
"$vandrel" --mirror "$work/src" "$dst" --report none > /dev/null
# The journal is the one written here, whatever the run kept of its own.
rm -rf "$dst/.vandrel"
mkdir -p "$dst/.vandrel/versions" "$dst/.vandrel/runs"
mv "$work/versions" "$dst/.vandrel/versions/$stamp"
(cd "$dst" && find . -mindepth 1 -path ./.vandrel -prune -o -printf '%P %y %s %T@\n' | sort) > "$work/after"
printf 'vandrel-journal 1\nstarted %s 1772600767\nreplaced\ta.txt\ndeleted\ttab\\there\ncopied\tnew.txt\ncreated\tsub\ncopied\tsub/deep.txt\n' \
    "$stamp" > "$dst/.vandrel/runs/$stamp.log"

# The list: one line, interrupted (no finished line), with the counts of its lines.
"$vandrel" --list-runs "$dst" > "$work/list"
[ "$(cat "$work/list")" = "2026-03-04 05:06:07  中断  コピー 2 個、置換 1 個、削除 1 個、フォルダ作成 1 個" ]

# A dry run prints the moves and changes nothing.
"$vandrel" --undo "$dst" --dry-run > "$work/dry"
grep -qx "退避: $dst/sub" "$work/dry"
grep -qx "以前の版に戻す: $dst/a.txt" "$work/dry"
grep -qx "元に戻す: $dst/$tab" "$work/dry"
grep -q "ドライラン" "$work/dry"
(cd "$dst" && find . -mindepth 1 -path ./.vandrel -prune -o -printf '%P %y %s %T@\n' | sort) | diff "$work/after" -
[ "$(ls "$dst/.vandrel/runs")" = "$stamp.log" ]

# The undo: the tree as before, byte for byte and with its times.
"$vandrel" --undo "$dst" > "$work/undo"
[ "$(grep -c -e '^退避: ' -e '^以前の版に戻す: ' -e '^元に戻す: ' "$work/undo")" -eq 4 ]
grep -qx "移動 4 個、失敗 0 個。" "$work/undo"
(cd "$dst" && find . -mindepth 1 -path ./.vandrel -prune -o -printf '%P %y %s %T@\n' | sort) | diff "$work/before" -
[ "$(cat "$dst/a.txt")" = old ] && [ "$(cat "$dst/$tab")" = gone ]

# Listed as an undo, newest first; undoing it brings the run's result back.
"$vandrel" --list-runs "$dst" > "$work/list2"
head -n 1 "$work/list2" | grep -q "  完了  2026-03-04 05:06:07 の実行を元に戻す  コピー 1 個、置換 1 個、削除 2 個、フォルダ作成 0 個$"
"$vandrel" --undo "$dst" > /dev/null
(cd "$dst" && find . -mindepth 1 -path ./.vandrel -prune -o -printf '%P %y %s %T@\n' | sort) | diff "$work/after" -

# A place taken by something else is left alone: exit 1, the rest done.
"$vandrel" --undo "$dst" > /dev/null   # the tree as before again
printf 'someone else' > "$dst/new.txt"
last=$(ls "$dst/.vandrel/runs" | sort | tail -n 1)
status=0; "$vandrel" --undo "$dst" > "$work/taken" || status=$?
[ "$status" -eq 1 ]
grep -q "^元に戻せませんでした: $dst/new.txt (元の場所に別の項目があります。)$" "$work/taken"
[ "$(cat "$dst/new.txt")" = "someone else" ]
[ -f "$dst/sub/deep.txt" ]

# Nothing to undo, a journal the program cannot read, usage errors: exit 2.
mkdir "$work/empty"
status=0; "$vandrel" --undo "$work/empty" 2> "$work/err" > /dev/null || status=$?
[ "$status" -eq 2 ] && grep -qx "元に戻せる実行がありません。" "$work/err"
printf 'vandrel-journal 1\nstarted 2099-01-01_000000 4070908800\nshredded\tx\n' \
    > "$dst/.vandrel/runs/2099-01-01_000000.log"
listing=$(cd "$dst" && find . | sort)
status=0; "$vandrel" --undo "$dst" 2> "$work/err" > /dev/null || status=$?
[ "$status" -eq 2 ] && grep -q "2099-01-01_000000.log の 3 行目を読めません。" "$work/err"
[ "$(cd "$dst" && find . | sort)" = "$listing" ]
"$vandrel" --list-runs "$dst" | head -n 1 | grep -q "^2099-01-01 00:00:00  読めません: "
for args in "--undo" "--list-runs" "--undo $dst --report-file x" "--list-runs $dst --dry-run" \
            "--undo $dst --mirror a b"; do
    status=0; $vandrel $args > /dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || { echo "not a usage error: $args"; exit 1; }
done
echo "undo: ok"
