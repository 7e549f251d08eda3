#!/usr/bin/env bash
# A tree far deeper than the open-file limit and the path length: mirrored and then removed
# again by the real program under a 1 MiB stack and 64 descriptors.
#   deep_tree.sh VANDREL
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
depth=9000

# Builds, checks or measures a chain of `depth` folders named d below a folder, walking by
# descriptors since the paths are far longer than PATH_MAX.
chain() {
    python3 - "$@" <<'PY'
import os, sys
action, top, depth = sys.argv[1], sys.argv[2], int(sys.argv[3])
fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
for level in range(depth):
    if action == "make":
        os.mkdir("d", dir_fd=fd)
    try:
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
    except FileNotFoundError:
        print(level)
        sys.exit(0)
    os.close(fd)
    fd = child
if action == "make":
    with os.fdopen(os.open("bottom.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
        f.write("deep")
else:
    with os.fdopen(os.open("bottom.txt", os.O_RDONLY, dir_fd=fd)) as f:
        assert f.read() == "deep", "the bottom file's content"
print(depth)
PY
}

mkdir -p "$work/src" "$work/dst"
for i in $(seq 1 12); do echo "$i" > "$work/src/keep$i"; done
chain make "$work/src" "$depth" >/dev/null

run() {
    (ulimit -s 1024 && ulimit -n 64 && exec "$vandrel" --mirror "$work/src" "$work/dst" \
        --report none "$@") >"$work/out" 2>"$work/err"
}

if ! run; then
    echo "the deep mirror failed"; tail -5 "$work/out" "$work/err"; exit 1
fi
[ "$(chain check "$work/dst" "$depth")" = "$depth" ] || { echo "the copy is not $depth deep"; exit 1; }

# The source loses the chain: the destination-only tree goes, at any depth.
rm -rf "$work/src/d"
if ! run --allow-mass-delete; then
    echo "removing the deep tree failed"; tail -5 "$work/out" "$work/err"; exit 1
fi
[ ! -e "$work/dst/d" ] || { echo "the deep tree was not removed"; exit 1; }
grep -q "^Delete Directory : $work/dst/d$" "$work/out" || { echo "no deletion line"; exit 1; }
echo "mirrored and removed a tree $depth folders deep with a 1 MiB stack and 64 descriptors"
