#!/usr/bin/env bash
# A source file written while the real program copies it (a live virtual disk): whatever the
# moment, a copy that carries the source's time holds the source's content, and the next run
# leaves the two equal.
#   live_source.sh VANDREL
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/dst"
head -c $((128 << 20)) /dev/urandom >"$work/src/vm.img"

same_time() { [ "$(stat -c %.9Y "$1")" = "$(stat -c %.9Y "$2")" ]; }

for delay in 0.05 0.2 0.5; do
    rm -rf "$work/dst" && mkdir "$work/dst"
    # The write below then always makes the source newer by whole seconds.
    touch -d '2 hours ago' "$work/src/vm.img"
    "$vandrel" --mirror "$work/src" "$work/dst" --report none >"$work/out" 2>&1 &
    pid=$!
    sleep "$delay"
    printf 'NEW%s' "$delay" | dd of="$work/src/vm.img" conv=notrunc status=none
    wait "$pid" || true
    if [ -e "$work/dst/vm.img" ] && same_time "$work/src/vm.img" "$work/dst/vm.img" &&
        ! cmp -s "$work/src/vm.img" "$work/dst/vm.img"; then
        echo "after ${delay}s: the copy carries the source's time but not its content"
        exit 1
    fi
    "$vandrel" --mirror "$work/src" "$work/dst" --report none >"$work/out" 2>&1 || {
        echo "the re-run failed"; cat "$work/out"; exit 1; }
    cmp -s "$work/src/vm.img" "$work/dst/vm.img" || {
        echo "after ${delay}s and a re-run: the copy differs from the source"; exit 1; }
done
echo "a source written during its copy never left a copy with its time and other content"
