#!/usr/bin/env bash
# How often a large file rewritten by dd (without conv=notrunc) while vandrel copies it leaves a
# short copy in the destination: N trials, each starting dd a little later after the run. A
# short copy is one smaller than the file outside the rewrite; it is told apart by its time:
# the file's previous time (nothing repairs it once a writer puts that time back), or a time of
# the rewrite (a state the file had; the next run copies the file again). After each trial one
# more run must leave the copy equal to the source. Not part of the test run.
#
#   bash bench/rewritten_source.sh VANDREL [TRIALS] [MiB]
set -euo pipefail
vandrel=$1
trials=${2:-20}
mib=${3:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
short=0
stale=0
failed=0
whole=0
for ((trial = 0; trial < trials; trial++)); do
    rm -rf "$work/dst" && mkdir "$work/dst"
    head -c $((mib << 20)) /dev/zero >"$work/src/big.img"
    touch -d '2 hours ago' "$work/src/big.img"
    previous=$(stat -c %Y "$work/src/big.img")
    "$vandrel" --mirror "$work/src" "$work/dst" --report none >"$work/out" 2>&1 &
    pid=$!
    sleep "0.0$((trial % 10))"
    dd if=/dev/zero of="$work/src/big.img" bs=1M count="$mib" status=none
    wait "$pid" && status=0 || status=$?
    if [ -e "$work/dst/big.img" ]; then
        size=$(stat -c %s "$work/dst/big.img")
        if [ "$size" -lt $((mib << 20)) ]; then
            if [ "$(stat -c %Y "$work/dst/big.img")" = "$previous" ]; then
                stale=$((stale + 1))
            else
                short=$((short + 1))
            fi
        else
            whole=$((whole + 1))
        fi
    else
        failed=$((failed + 1))
    fi
    [ "$status" -le 1 ] || { echo "run exited $status"; cat "$work/out"; exit 1; }
    "$vandrel" --mirror "$work/src" "$work/dst" --report none >"$work/out" 2>&1 || true
    cmp -s "$work/src/big.img" "$work/dst/big.img" || echo "trial $trial: not repaired by the next run"
done
echo "$trials trials of a ${mib} MiB file rewritten by dd during its copy:" \
    "$stale short copies with the previous time, $short short copies with a time of the" \
    "rewrite, $whole whole copies, $failed counted failures (no copy)"
