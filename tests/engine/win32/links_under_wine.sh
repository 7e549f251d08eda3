#!/usr/bin/env bash
# Links inside the mirrored trees, under Wine: a unix link to a folder is what Wine shows as a
# folder link (reparse bit set). Mirroring never follows one: a link only in the destination is
# removed as itself (Windows removes a junction with RemoveDirectoryW; Wine cannot remove a unix
# link through the Windows API, and then the failure must be reported), a removed folder's
# files go but its link is not entered, and a link in the source is not descended into. The
# folder the links lead to is never touched.
#   links_under_wine.sh WINE_RUN VANDREL_EXE
set -euo pipefail
wine_run=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/outside" "$work/src/dir" "$work/dst/gone"
echo keep >"$work/outside/keep.txt"
echo a >"$work/src/dir/a.txt"
ln -s "$work/outside" "$work/src/srclink"
ln -s "$work/outside" "$work/dst/dstlink"
ln -s "$work/outside" "$work/dst/gone/innerlink"
echo f >"$work/dst/gone/f.txt"

status=0
windows="Z:${work//\//\\}"
bash "$wine_run" run "$program" --mirror "$windows\\src" "$windows\\dst" --report none \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?

fail() {
    echo "FAIL: $*" >&2
    echo "--- stdout" >&2; cat "$work/out.txt" >&2
    echo "--- stderr" >&2; cat "$work/err.txt" >&2
    exit 1
}
[ "$(ls -A "$work/outside")" = keep.txt ] || fail "the linked folder changed: $(ls -A "$work/outside")"
[ "$(cat "$work/outside/keep.txt")" = keep ] || fail "the linked folder's file changed"
if [ -L "$work/dst/dstlink" ]; then
    grep -q 'Delete Directory : .*dstlink\.\.\.Failure !!$' "$work/out.txt" ||
        fail "dstlink stayed but its removal was not reported as failed"
    [ "$(readlink "$work/dst/dstlink")" = "$work/outside" ] || fail "dstlink changed"
else
    grep -q 'Delete Directory : .*dstlink$' "$work/out.txt" || fail "no line for the removed link"
fi
[ ! -e "$work/dst/gone/f.txt" ] || fail "the removed folder's file stayed"
if [ -e "$work/dst/gone" ]; then
    [ -L "$work/dst/gone/innerlink" ] || fail "the removed folder stayed without its link"
    grep -q 'Delete Directory : .*gone\.\.\.Failure !!$' "$work/out.txt" ||
        fail "the folder stayed but its removal was not reported as failed"
fi
[ "$(cat "$work/dst/dir/a.txt")" = a ] || fail "dir/a.txt was not copied"
[ -d "$work/dst/srclink" ] && [ ! -L "$work/dst/srclink" ] || fail "srclink is no folder"
[ -z "$(ls -A "$work/dst/srclink")" ] || fail "the source link was followed"
grep -q '転送元のファイル検索に失敗しました。' "$work/err.txt" || fail "no message for the source link"
# The refused source link counts as a folder that could not be listed.
[ "$status" -eq 1 ] || fail "exit status $status"
echo "links never followed"
