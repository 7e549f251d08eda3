#!/usr/bin/env bash
# The built program on a real tree: the tree, the report and the exit status.
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/sub/深い" "$work/dst/stale"
printf 'alpha' > "$work/src/a.txt"
printf 'beta' > "$work/src/sub/深い/b.txt"
ln -s a.txt "$work/src/link"
printf 'old' > "$work/dst/stale/x"
touch -d '2001-04-05 09:07:03' "$work/src/a.txt"

"$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" > "$work/out.txt"
diff -r --no-dereference -x .vandrel "$work/src" "$work/dst"
[ "$(stat -c %Y "$work/dst/a.txt")" = "$(stat -c %Y "$work/src/a.txt")" ]
[ "$(readlink "$work/dst/link")" = "a.txt" ]
grep -q "^Delete Directory : $work/dst/stale\$" "$work/out.txt"
[ "$(tail -n 2 "$work/out.txt" | head -n 1)" = "エラーはありませんでした。" ]
# The counts under the summary: two files and a link of 5 + 4 + 5 bytes, two folders, one removed.
tail -n 1 "$work/out.txt" | grep -qx 'コピー 3 個 (14 B)、フォルダ作成 2 個、削除 1 個、所要時間 [0-9]*秒'
head -n 1 "$work/Report.txt" | grep -q $'^==== Vandrel Mirroring Report ====\r$'
grep -q $'^Copy : '"$work"$'/src/sub/深い/b.txt\r$' "$work/Report.txt"

# Nothing left to do; a missing source exits 1; an empty folder argument exits 2.
"$vandrel" --mirror "$work/src" "$work/dst" --report none > "$work/out2.txt"
[ "$(wc -l < "$work/out2.txt")" -eq 3 ]
tail -n 1 "$work/out2.txt" | grep -qx 'コピー 0 個 (0 B)、フォルダ作成 0 個、削除 0 個、所要時間 [0-9]*秒'
status=0; "$vandrel" --mirror "$work/nothing" "$work/dst" --report none > /dev/null 2>&1 || status=$?
[ "$status" -eq 1 ]
status=0; "$vandrel" --mirror "" "$work/dst" 2> "$work/err.txt" > /dev/null || status=$?
[ "$status" -eq 2 ]
grep -q "対象のフォルダを選択してください。" "$work/err.txt"
echo "end to end: ok"
