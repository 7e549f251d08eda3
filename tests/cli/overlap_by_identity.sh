#!/usr/bin/env bash
# Folders that are one folder by identity, seen through a bind mount of a subfolder of either
# tree, with the real program: each run is refused before any change (exit 2, the overlap
# message, both trees and the report untouched). A bind mount of an unrelated folder still runs.
# Root only, in a private mount namespace (exit 77 to skip otherwise).
#   overlap_by_identity.sh VANDREL
set -uo pipefail
vandrel=$1

if [ "$(id -u)" -ne 0 ]; then
    echo "overlap by identity: needs root for bind mounts" >&2
    exit 77
fi
if [ -z "${VANDREL_OVERLAP_NS:-}" ]; then
    VANDREL_OVERLAP_NS=1 exec unshare -m --propagation private bash "$0" "$@" ||
        { echo "overlap by identity: no private mount namespace" >&2; exit 77; }
fi

work=$(mktemp -d)
mounts=()
cleanup() {
    local m
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bind() {
    if ! mount --bind "$1" "$2"; then
        echo "overlap by identity: bind mounts are not permitted here" >&2
        exit 77
    fi
    mounts+=("$2")
}
unbind_all() {
    local m
    for m in "${mounts[@]}"; do umount "$m"; done
    mounts=()
}
# Names, kinds, sizes, times, inodes and contents of everything below the folders given.
snapshot() {
    local dir
    for dir in "$@"; do
        (cd "$dir" && find . -printf '%p %y %s %T@ %i\n' | sort &&
            find . -type f -exec md5sum {} + | sort)
    done
}
files() {  # files FOLDER COUNT PREFIX
    mkdir -p "$1"
    local i
    for i in $(seq 1 "$2"); do echo "$3 $i" > "$1/$3$i"; done
}

# expect_refused WHAT SOURCE DESTINATION WATCHED... [-- EXTRA OPTIONS]
expect_refused() {
    local what=$1 from=$2 to=$3
    shift 3
    local watched=() extra=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do watched+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    extra=("$@")
    rm -f "$work/Report.txt"
    local before after status
    before=$(snapshot "${watched[@]}")
    "$vandrel" --mirror "$from" "$to" --report-file "$work/Report.txt" "${extra[@]}" \
        >"$work/out" 2>"$work/err"
    status=$?
    after=$(snapshot "${watched[@]}")
    [ "$status" = 2 ] || fail "$what: exit $status, not 2"
    grep -qx "転送元と転送先のフォルダが重なっています。" "$work/err" ||
        fail "$what: no overlap message on stderr: $(cat "$work/err")"
    [ "$before" = "$after" ] || fail "$what: a tree changed"
    [ ! -s "$work/out" ] || fail "$what: action lines were printed: $(cat "$work/out")"
    [ ! -e "$work/Report.txt" ] || fail "$what: the report was written"
}

# 1. The destination is a bind mount of a subfolder of the source: the top level would be
# mirrored into the source, deleting its files.
files "$work/SRC/photos" 3 photo
files "$work/SRC" 30 doc
mkdir -p "$work/BM"
bind "$work/SRC/photos" "$work/BM"
expect_refused "destination = bind mount of SRC/photos" "$work/SRC" "$work/BM" "$work/SRC"
expect_refused "the same with --allow-mass-delete" "$work/SRC" "$work/BM" "$work/SRC" \
    -- --allow-mass-delete
unbind_all

# 2. The source is a bind mount of a subfolder of the destination: that subfolder is excess in
# the destination and its removal would delete the source.
files "$work/DST/work" 20 file
files "$work/DST" 2 other
mkdir -p "$work/S"
bind "$work/DST/work" "$work/S"
expect_refused "source = bind mount of DST/work" "$work/S" "$work/DST" "$work/DST" \
    -- --allow-mass-delete
unbind_all

# 3. The same deeper down: the source is DST/old/deep, inside an excess tree.
files "$work/DST2/old/deep" 5 file
files "$work/DST2/old" 5 file
mkdir -p "$work/S2"
bind "$work/DST2/old/deep" "$work/S2"
expect_refused "source = bind mount inside an excess tree" "$work/S2" "$work/DST2" "$work/DST2" \
    -- --allow-mass-delete
unbind_all

# 4. A destination folder the plan enters deep down is a bind mount of a source folder.
files "$work/SRC3/x/y" 4 file
files "$work/SRC3/keep" 4 keep
files "$work/DST3/x/y" 1 stale
bind "$work/SRC3/keep" "$work/DST3/x/y"
expect_refused "DST3/x/y = bind mount of SRC3/keep" "$work/SRC3" "$work/DST3" "$work/SRC3" \
    "$work/DST3"
unbind_all

# 5. A bind mount of an unrelated folder is no overlap: the run goes on as usual.
files "$work/OTHER" 3 file
mkdir -p "$work/S5" "$work/DST5"
bind "$work/OTHER" "$work/S5"
"$vandrel" --mirror "$work/S5" "$work/DST5" --report none >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "unrelated bind mount: exit $status: $(cat "$work/err")"
diff -r -x .vandrel "$work/OTHER" "$work/DST5" >/dev/null || fail "unrelated bind mount: not mirrored"
unbind_all

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "overlap by identity: all cases refused before any change"
