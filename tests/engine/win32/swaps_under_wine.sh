#!/usr/bin/env bash
# The destination's subfolders swapped for links to an outside folder from the unix side while
# a run works in them, over and over (Wine lets a unix process rename a folder that a Windows
# handle holds without delete sharing, which Windows itself would refuse). The run copies into
# those folders, deletes their excess files and removes destination-only trees; the outside
# folder holds 51 files of the same names. No outside file may be deleted, changed or added.
# Prints the number of outside files touched per run. The runs keep no versions: Wine renames an
# entry by the path its handle was opened under, so a version move racing such a swap (which
# Windows refuses while the folder is held) can take an outside file into .vandrel/versions.
#   swaps_under_wine.sh WINE_SH VANDREL_EXE [RUNS]
set -euo pipefail
wine_sh=$1
program=$2
runs=${3:-3}
folders=8
work=$(mktemp -d)
trap 'rm -f "$work/swapping"; wait; rm -rf "$work"' EXIT
windows="Z:${work//\//\\}"

prepare() {
    rm -rf "$work/src" "$work/dst" "$work/outside"
    mkdir -p "$work/src" "$work/dst" "$work/outside"
    for i in $(seq 0 16); do
        for kind in f e g; do
            echo "outside $kind$i" >"$work/outside/$kind$i.txt"
        done
    done
    touch -d '2001-01-01 00:00:00' "$work/outside"/*
    for d in $(seq 0 $((folders - 1))); do
        mkdir -p "$work/src/d$d" "$work/dst/d$d" "$work/dst/gone$d"
        for i in $(seq 0 16); do
            echo "new $d $i" >"$work/src/d$d/f$i.txt"
            echo "old $d $i" >"$work/dst/d$d/f$i.txt"
            touch -d '2000-01-01 00:00:00' "$work/dst/d$d/f$i.txt"
            echo "excess $d $i" >"$work/dst/d$d/e$i.txt"
            echo "gone $d $i" >"$work/dst/gone$d/g$i.txt"
        done
    done
    (cd "$work/outside" && find . -type f -exec md5sum {} + | sort) >"$work/outside.sums"
}

# Swaps every destination subfolder for a link to the outside folder and back, until told to
# stop; leaves every folder in its place.
swap() {
    while [ -e "$work/swapping" ]; do
        for folder in "$work"/dst/d* "$work"/dst/gone*; do
            case $folder in *.real) continue ;; esac
            [ -d "$folder" ] && [ ! -L "$folder" ] || continue
            mv "$folder" "$folder.real" 2>/dev/null || continue
            ln -s "$work/outside" "$folder"
            sleep 0.02
            rm -f "$folder"
            mv "$folder.real" "$folder"
        done
    done
}

touched() {
    local now
    now=$( (cd "$work/outside" && find . -type f -exec md5sum {} + | sort) )
    # Files gone, changed or added, counted once each.
    diff <(echo "$now") "$work/outside.sums" | grep -c '^[<>]' || true
}

total=0
figures=""
for run in $(seq 1 "$runs"); do
    prepare
    touch "$work/swapping"
    swap &
    swapper=$!
    bash "$wine_sh" run "$program" --mirror "$windows\\src" "$windows\\dst" --report none \
        --allow-mass-delete --no-versions >"$work/out.txt" 2>"$work/err.txt" || true
    rm -f "$work/swapping"
    wait "$swapper"
    count=$(touched)
    figures+=" $count"
    total=$((total + count))
done
echo "outside files touched per run:$figures (of 51)"
if [ "$total" -ne 0 ]; then
    echo "FAIL: outside files were touched" >&2
    diff <(cd "$work/outside" && find . -type f -exec md5sum {} + | sort) "$work/outside.sums" >&2 || true
    exit 1
fi
