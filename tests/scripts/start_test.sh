#!/usr/bin/env bash
# scripts/start.sh run from another folder: the folders it is given are the caller's, and the
# program's output is its own (the build's goes to standard error).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/s/sub" "$work/d/old"
printf 'x' >"$work/s/sub/f.txt"
cd "$work"
bash "$root/scripts/start.sh" --mirror s d --report none >out.txt 2>err.txt || {
    cat err.txt >&2
    exit 1
}
diff -r -x .vandrel s d
grep -qx "Delete Directory : d/old" out.txt
[ "$(tail -n 2 out.txt | head -n 1)" = "エラーはありませんでした。" ]
tail -n 1 out.txt | grep -q '^コピー .* 個、所要時間 [0-9]*秒$'
[ "$(bash "$root/scripts/start.sh" --version 2>/dev/null)" = "Vandrel $(sed -n \
    's/^project(Vandrel VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")" ]
echo "start command: ok"
