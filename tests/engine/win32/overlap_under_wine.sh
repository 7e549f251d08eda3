#!/usr/bin/env bash
# One folder reached through both trees under other names, with the Windows program under Wine:
# a drive letter of the prefix mapped to a subfolder of the source (the destination is then
# inside the source) or of the destination (the source is then an excess folder of the
# destination), and, as root in a mount namespace of its own, a destination folder deep down
# that is a bind mount of a source folder. Each run is refused before any change: exit 2, the
# overlap message, both trees untouched.
#   overlap_under_wine.sh WINE_SH VANDREL_EXE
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
files() {  # files FOLDER COUNT PREFIX
    mkdir -p "$1"
    local i
    for i in $(seq 1 "$2"); do echo "$3 $i" >"$1/$3$i"; done
}
snapshot() {
    local dir
    for dir in "$@"; do
        (cd "$dir" && find . -printf '%p %y %s %T@ %i\n' | sort &&
            find . -type f -exec md5sum {} + | sort)
    done
}
# A letter nobody uses, taken atomically (-T: never a link inside a letter's folder), mapped to
# the folder given; the drive is left in $drive.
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
# check WHAT STATUS WATCHED...: the run just made was refused and changed nothing.
check() {
    local what=$1 status=$2 before=$3
    shift 3
    [ "$status" = 2 ] || fail "$what: exit $status, not 2"
    grep -q "転送元と転送先のフォルダが重なっています。" "$work/err.txt" ||
        fail "$what: no overlap message: $(cat "$work/err.txt")"
    [ ! -s "$work/out.txt" ] || fail "$what: action lines: $(cat "$work/out.txt")"
    [ "$before" = "$(snapshot "$@")" ] || fail "$what: a tree changed"
}

# 1. The destination is a drive letter for SRC\photos.
files "$work/SRC/photos" 3 photo
files "$work/SRC" 12 doc
map_letter "$work/SRC/photos"
before=$(snapshot "$work/SRC")
status=0
bash "$wine_sh" run "$program" --mirror "$(windows "$work/SRC")" "$drive\\" --report none \
    --allow-mass-delete >"$work/out.txt" 2>"$work/err.txt" || status=$?
check "destination = $drive for SRC\\photos" "$status" "$before" "$work/SRC"

# 2. The source is a drive letter for DST\work, an excess folder of the destination.
files "$work/DST/work" 20 file
files "$work/DST" 2 other
map_letter "$work/DST/work"
before=$(snapshot "$work/DST")
status=0
bash "$wine_sh" run "$program" --mirror "$drive\\" "$(windows "$work/DST")" --report none \
    --allow-mass-delete >"$work/out.txt" 2>"$work/err.txt" || status=$?
check "source = $drive for DST\\work" "$status" "$before" "$work/DST"

# 3. A destination folder deep down is a bind mount of a source folder: no path text shows it.
# The prefix's running Wine server lives outside the namespace and would not see the mount, so
# a fresh prefix (and with it a server) is made inside.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    files "$work/SRC3/x/y" 4 file
    files "$work/SRC3/keep" 4 keep
    files "$work/DST3/x/y" 1 stale
    mkdir -p "$work/prefix"
    status=0
    WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        unshare -m --propagation private bash -c '
        mount --bind "$1/SRC3/keep" "$1/DST3/x/y" || exit 77
        before=$(cd "$1" && find SRC3 DST3 -printf "%p %y %s %T@ %i\n" | sort)
        status=0
        wine "$2" --mirror "$3\\SRC3" "$3\\DST3" --report none >"$1/out.txt" 2>"$1/err.txt" ||
            status=$?
        after=$(cd "$1" && find SRC3 DST3 -printf "%p %y %s %T@ %i\n" | sort)
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        umount "$1/DST3/x/y"
        [ "$before" = "$after" ] || exit 99
        exit $status' _ "$work" "$program" "$(windows "$work")" || status=$?
    case $status in
        77) echo "bind mounts are not permitted here: the mount case is left out" ;;
        99) fail "DST3\\x\\y = bind mount of SRC3\\keep: a tree changed" ;;
        *) check "DST3\\x\\y = bind mount of SRC3\\keep" "$status" "" ;;
    esac
else
    echo "not root or no mount namespace: the mount case is left out"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "overlapping folders refused under Wine"
