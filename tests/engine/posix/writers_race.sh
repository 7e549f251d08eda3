#!/usr/bin/env bash
# Two programs saving the source's files by delete and create while the real program mirrors it,
# run after run. An entry gone between the search and its query, or missed by the search and
# back before its partner's deletion, keeps its copy; a run never puts a folder where a file was,
# ends with 0 or 1 (1: a folder not mirrored completely), and after the writers stop one more run
# leaves the destination equal to the source. Prints how many copies the runs deleted.
#   writers_race.sh VANDREL [FILES] [RUNS]
set -uo pipefail
vandrel=$1
files=${2:-1000}
runs=${3:-10}
work=$(mktemp -d)
writers=()
stop_writers() {
    local pid
    for pid in "${writers[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${writers[@]}"; do wait "$pid" 2>/dev/null || true; done
    writers=()
}
trap 'stop_writers; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir -p "$work/src" "$work/dst"
for i in $(seq 1 "$files"); do echo "content $i" >"$work/src/f$i"; done
"$vandrel" --mirror "$work/src" "$work/dst" --report none >/dev/null ||
    { echo "FAIL: the first mirror"; exit 1; }

writer() {
    exec python3 - "$work/src" "$files" "$1" <<'EOF'
import os, random, sys
folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
while True:
    name = os.path.join(folder, "f%d" % rng.randint(1, count))
    try:
        os.unlink(name)
    except FileNotFoundError:
        pass
    with open(name, "w") as f:
        f.write("saved again\n")
EOF
}
writer 1 &
writers+=($!)
writer 2 &
writers+=($!)

deleted=0
incomplete=0
for run in $(seq 1 "$runs"); do
    status=0
    "$vandrel" --mirror "$work/src" "$work/dst" --report none --allow-mass-delete --allow-mass-change \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 0 ] || [ "$status" = 1 ] || fail "run $run: exit $status: $(cat "$work/err")"
    deleted=$((deleted + $(grep -c '^Delete : ' "$work/out")))
    incomplete=$((incomplete + $(grep -c '完全にはミラーリングできませんでした' "$work/out")))
    if grep -q '^Delete Directory : \|^Create Directory : ' "$work/out"; then
        fail "run $run: a folder was made or removed: $(grep 'Directory : ' "$work/out" | head -3)"
    fi
    if [ -n "$(find "$work/dst" -mindepth 1 -path "$work/dst/.vandrel" -prune -o -type d -print)" ]; then
        fail "run $run: a folder stands in the destination"
        break
    fi
done
stop_writers

"$vandrel" --mirror "$work/src" "$work/dst" --report none --allow-mass-delete --allow-mass-change \
    >"$work/out" 2>"$work/err" || fail "the run after the writers stopped: $(cat "$work/err")"
diff -r -x .vandrel "$work/src" "$work/dst" >/dev/null || fail "the destination differs from the source"

echo "writers race: $runs runs over $files files deleted $deleted copies," \
    "$incomplete folders named not mirrored completely"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
