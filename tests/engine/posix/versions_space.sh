#!/usr/bin/env bash
# Retention for room, with the built program on a real small disk (a 2 MiB tmpfs in a private
# mount namespace): a destination holding two earlier runs' versions of 600 KiB each has too
# little room for a 900 KiB copy; the run removes the oldest run's versions and journal, keeps
# the younger one, and copies. A copy that cannot fit even without any earlier versions fails
# as before, with the old file kept. Exits 77 (skipped) where no tmpfs can be mounted.
set -euo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! unshare -m sh -c "mount -t tmpfs -o size=64k tmpfs '$work'" 2>/dev/null; then
    echo "cannot mount a tmpfs in a private mount namespace here; skipped"
    exit 77
fi
mkdir "$work/src" "$work/dst" "$work/big"
head -c 900K /dev/urandom > "$work/src/new.bin"
head -c 3M /dev/urandom > "$work/big/huge.bin"
old=$(date -d '3 days ago' +%Y-%m-%d_%H%M%S)
young=$(date -d '1 day ago' +%Y-%m-%d_%H%M%S)

unshare -m bash -c "
    set -e
    mount -t tmpfs -o size=2m tmpfs '$work/dst'
    mkdir -p '$work/dst/.vandrel/versions/$old' '$work/dst/.vandrel/versions/$young' \
             '$work/dst/.vandrel/runs'
    head -c 600K /dev/zero > '$work/dst/.vandrel/versions/$old/a'
    head -c 600K /dev/zero > '$work/dst/.vandrel/versions/$young/b'
    echo 'vandrel-journal 1' > '$work/dst/.vandrel/runs/$old.log'
    echo 'vandrel-journal 1' > '$work/dst/.vandrel/runs/$young.log'
    status=0
    '$vandrel' --mirror '$work/src' '$work/dst' --report none > '$work/out1' 2>&1 || status=\$?
    echo \$status > '$work/status1'
    ls '$work/dst/.vandrel/versions' > '$work/versions1'
    ls '$work/dst/.vandrel/runs' > '$work/runs1'
    cmp -s '$work/src/new.bin' '$work/dst/new.bin' && touch '$work/copied1'

    # Too big for the disk whatever goes: the copy fails, the old file stays.
    echo 'old content' > '$work/dst/huge.bin'
    touch -d '2001-01-01' '$work/dst/huge.bin'
    rm -f '$work/dst/new.bin'
    status=0
    '$vandrel' --mirror '$work/big' '$work/dst' --report none > '$work/out2' 2>&1 || status=\$?
    echo \$status > '$work/status2'
    cat '$work/dst/huge.bin' > '$work/huge2'
"
fail() { echo "FAIL: $*" >&2; cat "$work/out1" "$work/out2" >&2 2>/dev/null || true; exit 1; }
[ "$(cat "$work/status1")" = 0 ] || fail "room: exit $(cat "$work/status1")"
[ -e "$work/copied1" ] || fail "room: the copy is not whole"
grep -qx "$young" "$work/versions1" || fail "room: the younger run's versions went too"
! grep -qx "$old" "$work/versions1" || fail "room: the oldest run's versions stayed"
grep -qx "$young.log" "$work/runs1" || fail "room: the younger run's journal went"
! grep -qx "$old.log" "$work/runs1" || fail "room: the oldest run's journal stayed"
[ "$(cat "$work/status2")" = 1 ] || fail "no room: exit $(cat "$work/status2"), not 1"
grep -q "^Copy : $work/big/huge.bin\.\.\.Failure !!$" "$work/out2" || fail "no room: no failed copy line"
[ "$(cat "$work/huge2")" = "old content" ] || fail "no room: the old file was not kept"
echo "versions and room: ok"
