#!/usr/bin/env bash
# Versions on a FAT disk (fusefat), which can neither exchange two names nor link a file: the
# old file is renamed into the version folder first and the new copy then into its place. A
# replaced file and a deleted one are found in the version folder with their content. (fusefat
# itself loses the content of a folder renamed into another one, which the kernel's FAT driver
# and Windows do not, so no folder removal is tried here.) Exits 77 (skipped) without root, a mount namespace, FUSE or fusefat.
set -euo pipefail
vandrel=$1
if [ "$(id -u)" -ne 0 ] || ! command -v fusefat >/dev/null || ! command -v mkfs.vfat >/dev/null ||
    [ ! -e /dev/fuse ] || ! unshare -m true 2>/dev/null; then
    echo "needs root, a mount namespace, FUSE and fusefat; skipped"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/dst"
truncate -s 32M "$work/fat.img"
mkfs.vfat "$work/fat.img" >/dev/null
printf 'new text' >"$work/src/doc.txt"
touch -d '2020-06-01 12:00:00' "$work/src/doc.txt"

status=0
unshare -m bash -c "
    set -e
    fusefat -o rw+ '$work/fat.img' '$work/dst'
    printf 'old text' > '$work/dst/doc.txt'
    touch -d '2019-06-01 12:00:00' '$work/dst/doc.txt'
    printf 'deleted' > '$work/dst/old.txt'
    status=0
    '$vandrel' --mirror '$work/src' '$work/dst' --report none > '$work/out' 2>&1 || status=\$?
    echo \$status > '$work/status'
    cat '$work/dst/doc.txt' > '$work/doc'
    (cd '$work/dst/.vandrel/versions' && find . -type f | sort | while read -r f; do
        printf '%s=%s\n' \"\$f\" \"\$(cat \"\$f\")\"; done) > '$work/kept' || true
    fusermount3 -u '$work/dst'
" || status=$?
fail() { echo "FAIL: $*" >&2; cat "$work/out" >&2 2>/dev/null || true; exit 1; }
[ "$status" = 0 ] || { echo "could not mount the FAT image; skipped"; exit 77; }
[ "$(cat "$work/status")" = 0 ] || fail "the run exited $(cat "$work/status")"
[ "$(cat "$work/doc")" = "new text" ] || fail "the new copy is not in place"
stamp_of() { sed -n 's|^\./\([^/]*\)/.*|\1|p' "$work/kept" | sort -u; }
[ "$(stamp_of | wc -l)" = 1 ] || fail "not one version folder: $(cat "$work/kept")"
stamp=$(stamp_of)
for kept in "doc.txt=old text" "old.txt=deleted"; do
    grep -qxF "./$stamp/$kept" "$work/kept" || fail "no version $kept: $(cat "$work/kept")"
done
echo "versions on FAT: ok"
