#!/usr/bin/env bash
# Levels of many subfolders, one below the other, under a small open-file limit: the folders
# listed ahead at every level on the way down keep their descriptors open until their level
# is planned, and must stay within the limit however many levels hold such folders.
#   wide_levels.sh VANDREL
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
levels=6 wide=150

# At each level `wide` folders with a file each; the first holds the next level.
python3 - "$work/src" "$levels" "$wide" <<'PY'
import os, sys
top, levels, wide = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
folder = top
for level in range(levels):
    for i in range(wide):
        sub = os.path.join(folder, "s%03d" % i)
        os.makedirs(sub)
        with open(os.path.join(sub, "f"), "w") as f:
            f.write("%d %d\n" % (level, i))
    folder = os.path.join(folder, "s000")
PY

run() {
    (ulimit -n 300 && exec "$vandrel" --mirror "$work/src" "$work/dst" --report none "$@") \
        >"$work/out" 2>"$work/err"
}
same() {
    [ -z "$(rsync -n -a -c --delete --itemize-changes --exclude=/.vandrel "$work/src/" "$work/dst/")" ]
}

for pass in initial no-op; do
    if ! run; then
        echo "the $pass mirror failed"; tail -n 5 "$work/out" "$work/err"; exit 1
    fi
    same || { echo "the copy differs after the $pass run"; exit 1; }
done
# A change at the bottom is found with every level's folders listed ahead.
bottom="$work/src$(printf '/s000%.0s' $(seq 1 "$levels"))"
echo changed >"$bottom/f"
touch -d '+1 hour' "$bottom/f"
run || { echo "the re-run failed"; tail -n 5 "$work/out" "$work/err"; exit 1; }
same || { echo "the change at the bottom was not mirrored"; exit 1; }
grep -q "^Copy : $bottom/f" "$work/out" || { echo "no copy line for the changed file"; exit 1; }
echo "mirrored $levels levels of $wide folders under 300 descriptors"
