#!/usr/bin/env bash
# Folders for the Windows build that only the unix side can make, then the cases that use them:
# an empty folder mapped to a free drive letter of the prefix (an empty drive root), and a unix
# link to a folder (a folder link to Wine). Runs the prepared cases, then the program itself:
# a mirror onto the empty drive given with `/` separators, and `/?`.
#   prepared_under_wine.sh WINE_SH TESTS_EXE VANDREL_EXE
set -euo pipefail
wine_sh=$1
tests=$2
program=$3
root=$(cd "$(dirname "$wine_sh")/.." && pwd)
prefix="${WINEPREFIX:-$root/build/wine}"
bash "$wine_sh" prepare
work=$(mktemp -d)
letter=""
cleanup() {
    [ -n "$letter" ] && rm -f "$prefix/dosdevices/$letter:"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/drive" "$work/links/real" "$work/outside" "$work/src/sub"
ln -s "$work/outside" "$work/links/link"
echo keep >"$work/outside/keep.txt"
echo a >"$work/src/a.txt"
echo b >"$work/src/sub/b.txt"
# A letter nobody uses, taken atomically: two runs never share one.
for candidate in q r s t u v w x y m n o p; do
    if ln -s "$work/drive" "$prefix/dosdevices/$candidate:" 2>/dev/null; then
        letter=$candidate
        break
    fi
done
[ -n "$letter" ] || { echo "FAIL: no free drive letter" >&2; exit 1; }
drive="${letter^^}:"
windows() { printf 'Z:%s' "${1//\//\\}"; }

VANDREL_EMPTY_DRIVE="$drive" VANDREL_LINK_FOLDER="$(windows "$work/links")" \
    bash "$wine_sh" run "$tests" --gtest_filter=-*Mount*

# A mount inside a folder, as root in a mount namespace of its own. The prefix's running Wine
# server lives outside that namespace and would not see the mount, so a fresh prefix (and
# with it a server) is made inside.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    mkdir -p "$work/mounts/mnt" "$work/mounts/plain" "$work/prefix"
    WINEPREFIX="$work/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" \
        VANDREL_MOUNT_FOLDER="$(windows "$work/mounts")" unshare -m bash -c '
        set -e
        mount -t tmpfs -o size=1m tmpfs "$1/mounts/mnt"
        status=0
        wine "$2" --gtest_filter=*Mount* || status=$?
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        exit $status' _ "$work" "$tests"
else
    echo "not root or no mount namespace: the mount case is left out"
fi

fail() {
    echo "FAIL: $*" >&2
    echo "--- stdout" >&2; cat "$work/out.txt" >&2
    echo "--- stderr" >&2; cat "$work/err.txt" >&2
    exit 1
}
# `/` as separator, as a Windows user may type it: the run works and its lines show `\`.
status=0
bash "$wine_sh" run "$program" --mirror "Z:$work/src" "$drive/" --report none \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" -eq 0 ] || fail "mirror onto the empty drive: exit status $status"
[ "$(cat "$work/drive/a.txt")" = a ] && [ "$(cat "$work/drive/sub/b.txt")" = b ] ||
    fail "the empty drive did not receive the files"
grep -qxF "Create Directory : $drive\\sub" "$work/out.txt" || fail "no line for the new folder"
grep -qxF "Copy : $(windows "$work/src")\\sub\\b.txt" "$work/out.txt" || fail "no line for b.txt"
if grep -q '/' "$work/out.txt"; then fail "a line holds /"; fi
[ "$(ls -A "$work/outside")" = keep.txt ] || fail "the link's folder changed"

status=0
bash "$wine_sh" run "$program" '/?' >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" -eq 0 ] || fail "/? exit status $status"
grep -q -- '--mirror SOURCE DESTINATION' "$work/out.txt" || fail "/? did not show the help"
echo "prepared folders and the command line hold"
