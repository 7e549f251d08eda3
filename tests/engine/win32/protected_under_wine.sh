#!/usr/bin/env bash
# The folders a file system, Windows or a NAS owns, at the top of a drive: a drive letter mapped
# to the destination folder, mirrored to as "X:\" by the Windows program under Wine. They are
# neither deleted nor reported; exclusion patterns keep their entries and compare without regard
# to letter case; --delete-excluded deletes those but never the owned folders.
#   protected_under_wine.sh WINE_SH VANDREL_EXE
set -uo pipefail
wine_sh=$1
program=$2
root=$(cd "$(dirname "$wine_sh")/.." && pwd)
prefix="${WINEPREFIX:-$root/build/wine}"
bash "$wine_sh" prepare || exit 1
work=$(mktemp -d)
letters=()
cleanup() {
    local letter
    for letter in "${letters[@]}"; do rm -f "$prefix/dosdevices/$letter:"; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "${1//\//\\}"; }
map_letter() {
    local candidate
    for candidate in q r s t u v w x y m n o p; do
        if ln -sT "$1" "$prefix/dosdevices/$candidate:" 2>/dev/null; then
            letters+=("$candidate")
            drive="${candidate^^}:"
            return 0
        fi
    done
    echo "FAIL: no free drive letter"
    exit 1
}

mkdir -p "$work/SRC/docs" "$work/USB"
echo keep >"$work/SRC/docs/a.txt"
echo lock >"$work/SRC/docs/~\$a.docx"
owned=("System Volume Information" '$RECYCLE.BIN' RECYCLER '#recycle' '@Recycle' '@eaDir')
for name in "${owned[@]}"; do
    mkdir -p "$work/USB/$name"
    echo theirs >"$work/USB/$name/inside"
done
mkdir -p "$work/USB/docs/@eaDir"
echo thumb >"$work/USB/docs/@eaDir/t"
echo old >"$work/USB/OLD.TMP"
echo excess >"$work/USB/excess.txt"
map_letter "$work/USB"

status=0
bash "$wine_sh" run "$program" --mirror "$(windows "$work/SRC")" "$drive\\" --report none \
    --exclude '*.tmp' --exclude '~$*' >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" = 0 ] || fail "run: exit $status: $(cat "$work/err.txt")"
for name in "${owned[@]}"; do
    [ "$(cat "$work/USB/$name/inside" 2>/dev/null)" = theirs ] || fail "run: $name touched"
done
[ -e "$work/USB/docs/@eaDir/t" ] || fail "run: docs\\@eaDir deleted"
[ -e "$work/USB/OLD.TMP" ] || fail "run: the excluded OLD.TMP deleted (letter case)"
[ ! -e "$work/USB/excess.txt" ] || fail "run: excess.txt kept"
[ -e "$work/USB/docs/a.txt" ] || fail "run: docs\\a.txt not copied"
[ ! -e "$work/USB/docs/~\$a.docx" ] || fail "run: the lock file copied"
grep -qi 'recycle\|System Volume\|eaDir\|OLD.TMP' "$work/out.txt" &&
    fail "run: owned or excluded entries reported: $(cat "$work/out.txt")"

status=0
bash "$wine_sh" run "$program" --mirror "$(windows "$work/SRC")" "$drive\\" --report none \
    --exclude '*.tmp' --delete-excluded >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" = 0 ] || fail "delete-excluded: exit $status: $(cat "$work/err.txt")"
[ ! -e "$work/USB/OLD.TMP" ] || fail "delete-excluded: OLD.TMP kept"
for name in "${owned[@]}"; do
    [ -e "$work/USB/$name/inside" ] || fail "delete-excluded: $name touched"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
