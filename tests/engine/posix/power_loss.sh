#!/usr/bin/env bash
# Power loss under a mirror run, for real: a loop-mounted ext4 image as the destination, shut
# down without flushing (EXT4_IOC_SHUTDOWN, no journal flush) right after a run, a few seconds
# after one (its names are in the journal by then, unflushed content is not), and in the middle
# of one. After mounting again, a destination file that carries its source's modification time
# must hold its source's content, and the next run must leave the destination equal to the
# source. Root only, in a private mount namespace (exit 77 to skip otherwise).
#
# A run that replaces files, with power lost in its middle: every file is whole old or whole
# new, and each old one is at its place or in the run's version folder.
#
# The same for the file-system layer's staged copies (a folder's copies committed by one flush),
# through the copy benchmark's copier.
#
#   power_loss.sh VANDREL SHUTDOWN-HELPER COPY-BENCH
set -euo pipefail
vandrel=$1
shutdown_fs=$2
copy_bench=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "power loss: needs root for loop mounts" >&2
    exit 77
fi
if [ -z "${VANDREL_POWER_LOSS_NS:-}" ]; then
    VANDREL_POWER_LOSS_NS=1 exec unshare -m --propagation private bash "$0" "$@" ||
        { echo "power loss: no private mount namespace" >&2; exit 77; }
fi

work=$(mktemp -d)
mnt="$work/mnt"
cleanup() {
    umount "$mnt" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt" "$work/src"
truncate -s 1G "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
if ! mount -o loop "$work/disk.img" "$mnt" 2>/dev/null; then
    echo "power loss: loop devices cannot be mounted here" >&2
    exit 77
fi

fail() {
    echo "power loss: $*" >&2
    exit 1
}

remount() {
    umount "$mnt"
    mount -o loop "$work/disk.img" "$mnt"
}

# Every destination file that carries its source's modification time holds its content. Times
# and checksums of both trees are read in a few calls, so many small files take little time.
stamps() {
    (cd "$1" && find . -type f -exec stat -c '%n|%y' {} + | sort)
}
sums() {
    (cd "$1" && find . -type f -exec md5sum {} + | awk '{ print substr($0, 35) "|" $1 }' | sort)
}
check_stamped_files() {
    local dst=$1 bad
    bad=$(join -t '|' <(stamps "$work/src") <(stamps "$dst") | awk -F'|' '$2 == $3 { print $1 }' |
        sort | join -t '|' - <(join -t '|' <(sums "$work/src") <(sums "$dst")) |
        awk -F'|' '$2 != $3 { print $1 }' | head -n 1)
    [ -z "$bad" ] || fail "$1/${bad#./} carries the source's time but not its content ($2)"
}

# The next run leaves the destination equal to the source, content compared.
check_repaired() {
    local dst=$1
    "$vandrel" --mirror "$work/src" "$dst" --report none --allow-mass-change >/dev/null ||
        fail "the run after the power loss failed ($2)"
    diff -r --no-dereference -x .vandrel "$work/src" "$dst" >&2 ||
        fail "the destination differs from the source after the repairing run ($2)"
}

# A few files, some of which replace older copies already on the disk.
for i in 1 2 3 4 5 6; do
    head -c $((i * 70000)) /dev/urandom >"$work/src/file$i.bin"
done
mkdir -p "$work/src/sub"
printf 'small' >"$work/src/sub/small.txt"

for delay in 0 6; do
    dst="$mnt/after-$delay"
    mkdir -p "$dst"
    cp "$work/src/file1.bin" "$dst/file2.bin"  # an old, different copy of file2
    printf 'old' >"$dst/file3.bin"
    touch -d '2001-01-01 00:00:00' "$dst"/file*.bin
    sync
    "$vandrel" --mirror "$work/src" "$dst" --report none >/dev/null || fail "the run failed"
    sleep "$delay"
    "$shutdown_fs" "$mnt"
    remount
    check_stamped_files "$dst" "power lost ${delay} s after the run"
    check_repaired "$dst" "power lost ${delay} s after the run"
done

# In the middle of a run of many files.
for d in $(seq 1 20); do
    mkdir -p "$work/src/many/d$d"
    head -c $((150 * 16384)) /dev/urandom | split -b 16384 -a 3 -d - "$work/src/many/d$d/f"
done
dst="$mnt/during"
mkdir -p "$dst"
sync
"$vandrel" --mirror "$work/src" "$dst" --report none >/dev/null 2>&1 &
runner=$!
sleep 0.4
"$shutdown_fs" "$mnt"
wait "$runner" || true
remount
[ -n "$(find "$dst" -type f -print -quit)" ] || echo "power loss: nothing was copied before the shutdown" >&2
check_stamped_files "$dst" "power lost during the run"
check_repaired "$dst" "power lost during the run"

# A run that replaces every file of the tree, power lost in its middle.
# The first line of a file, read without a process of its own (the old copies are one line).
first_line() {
    local line=
    IFS= read -r line <"$1" || true
    printf '%s' "$line"
}
check_replaced() {
    local dst=$1 file rel old found version
    while IFS= read -r -d '' file; do
        rel=${file#"$work/src/"}
        old="old $rel"
        found=0
        for version in "$dst"/.vandrel/versions/*/"$rel"; do
            if [ -f "$version" ] && [ "$(first_line "$version")" = "$old" ]; then
                found=1
            fi
        done
        if [ -f "$dst/$rel" ] && [ "$(first_line "$dst/$rel")" = "$old" ]; then
            :
        elif [ -f "$dst/$rel" ] && cmp -s "$file" "$dst/$rel"; then
            [ "$found" = 1 ] || fail "$rel is new, its old version is nowhere ($2)"
        elif [ "$found" = 0 ]; then
            fail "$rel is neither whole old nor whole new, and no version keeps the old ($2)"
        fi
    done < <(find "$work/src/many" -type f -print0)
}
dst="$mnt/replacing"
mkdir -p "$dst"
(cd "$work/src" && find many -type d) | while IFS= read -r folder; do mkdir -p "$dst/$folder"; done
while IFS= read -r -d '' file; do
    rel=${file#"$work/src/"}
    printf 'old %s' "$rel" >"$dst/$rel"
done < <(find "$work/src/many" -type f -print0)
find "$dst" -type f -exec touch -d '2001-01-01 00:00:00' {} +
sync
"$vandrel" --mirror "$work/src" "$dst" --report none --allow-mass-change >/dev/null 2>&1 &
runner=$!
sleep 0.4
"$shutdown_fs" "$mnt"
wait "$runner" || true
remount
replaced=$( (find "$dst/.vandrel/versions" -type f 2>/dev/null || true) | wc -l)
echo "power loss: $replaced of $(find "$work/src/many" -type f | wc -l) files replaced before the shutdown" >&2
check_replaced "$dst" "power lost while replacing, $replaced versions kept"
check_stamped_files "$dst" "power lost while replacing"
check_repaired "$dst" "power lost while replacing"
check_replaced "$dst" "after the repairing run"
# A tree of many small folders, whose copies share a few flushes: power lost right after the
# run and in the middle of it; and right after a run while another program's data waits to be
# written, when each copy and each folder is flushed on its own instead of the file system.
small="$work/small"
pad=$(head -c 2000 /dev/zero | tr '\0' 'p')
for d in $(seq 1 1000); do
    mkdir -p "$small/s$((d % 25))/d$d"
    for f in 1 2 3 4; do
        printf 'folder %d file %d %s' "$d" "$f" "$pad" >"$small/s$((d % 25))/d$d/f$f"
    done
done
mv "$small" "$work/src/small"
for when in after during writing; do
    dst="$mnt/small-$when"
    mkdir -p "$dst"
    sync
    writer=
    if [ "$when" = writing ]; then
        dd if=/dev/zero of="$mnt/other-writer.bin" bs=1M count=300 status=none &
        writer=$!
        sleep 0.5
    fi
    if [ "$when" = during ]; then
        "$vandrel" --mirror "$work/src/small" "$dst/small" --report none >/dev/null 2>&1 &
        runner=$!
        sleep 0.5
        "$shutdown_fs" "$mnt"
        wait "$runner" || true
    else
        mkdir -p "$dst/small"
        "$vandrel" --mirror "$work/src/small" "$dst/small" --report none >/dev/null ||
            fail "the run over many small folders failed ($when)"
        "$shutdown_fs" "$mnt"
    fi
    [ -z "$writer" ] || wait "$writer" || true
    remount
    rm -f "$mnt/other-writer.bin"
    check_stamped_files "$dst" "many small folders, power lost $when"
    if [ "$when" != during ]; then
        # A finished run is on the disk: nothing is left to repair.
        diff -r --no-dereference --exclude=.vandrel "$work/src/small" "$dst/small" >&2 ||
            fail "a finished run over many small folders lost copies to the power loss ($when)"
    fi
    "$vandrel" --mirror "$work/src/small" "$dst/small" --report none >/dev/null ||
        fail "the run after the power loss failed (many small folders, $when)"
    diff -r --no-dereference --exclude=.vandrel "$work/src/small" "$dst/small" >&2 ||
        fail "the destination differs after the repairing run (many small folders, $when)"
done
rm -rf "$work/src/small"

# In the middle of the copies, and 6 s after they ended but before the final flush of a run,
# when the journal holds the renames and only the staging's own flushes can have put their
# files on the disk.
for when in during after; do
    dst="$mnt/staged-$when"
    mkdir -p "$dst"
    sync
    if [ "$when" = during ]; then
        "$copy_bench" staged "$work/src" "$dst" --no-final-flush >/dev/null &
        runner=$!
        sleep 0.3
        "$shutdown_fs" "$mnt"
        wait "$runner" || true
    else
        "$copy_bench" staged "$work/src" "$dst" --no-final-flush >/dev/null ||
            fail "the staged copies failed"
        sleep 6
        "$shutdown_fs" "$mnt"
    fi
    remount
    check_stamped_files "$dst" "staged copies, power lost $when them"
    check_repaired "$dst" "staged copies, power lost $when them"
done
echo "power loss: ok"
