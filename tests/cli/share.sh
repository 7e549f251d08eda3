#!/usr/bin/env bash
# A destination on a real network share: an sshfs mount of a folder served by an sshd of the
# test's own on 127.0.0.1, whose sftp-server logs every request it gets. With the real program:
#   flush     every copy reaches the server's disk (fsync@openssh.com on its temporary file)
#             before it is renamed into place, since syncfs never reaches an sshfs server
#   requests  a copy costs few requests at the server, counted per copied file; a re-run
#             replacing files keeps each old one and makes its version folders aside
#   frozen    a server frozen (SIGSTOP) in the middle of a run: the run fails its remaining
#             actions with a clear reason, its main thread ends within 30 s, and nothing is
#             deleted after the freeze but what was already on its way
# Needs root, a mount namespace, FUSE, sshfs and sshd; skips (exit 77) without them.
#   share.sh VANDREL flush|requests|frozen
set -uo pipefail
vandrel=$(realpath "$1")
part=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=../support/shell/sshfs_share.sh
. "$here/../support/shell/sshfs_share.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
sftp_server=/usr/lib/openssh/sftp-server
not_answering="ネットワーク共有が応答しません"

if [ "$part" != --inside ]; then
    share_needs
    [ -x "$sftp_server" ] || { echo "SKIP: no sftp-server"; exit 77; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    unshare -m bash "$0" "$vandrel" --inside "$work" "$part"
    status=$?
    [ "$status" = 0 ] && echo "the share's $part part holds"
    exit "$status"
fi

work=$3
part=$4
# The server's requests, one line each ("request 12: fsync ...", "rename old ..."), to a file.
share_up "$work" logged
served=$share
log=$share_log

# The requests the server logged from here on.
mark() { wc -l <"$log" 2>/dev/null || echo 0; }
since() { tail -n +$(($1 + 1)) "$log"; }

case $part in
flush)
    share_make_files "$work/src" 40 5000
    from=$(mark)
    "$vandrel" --mirror "$work/src" "$mnt/dst" --report none >"$work/out" 2>"$work/err" ||
        fail "flush: the run failed: $(cat "$work/err")"
    since "$from" >"$work/requests"
    # The server's own order: each copy's temporary file flushed (fsync@openssh.com), then
    # renamed to the file's name.
    share_flushed_before_rename "$work/requests" "$served/dst" 40 >"$work/verdict"
    verdict=$?
    cat "$work/verdict"
    [ "$verdict" = 0 ] || fail "flush: not every copy was flushed at the server before its rename"
    cmp -s "$work/src/f00007" "$served/dst/f00007" || fail "flush: the copy differs"
    ;;
requests)
    # 200 files in 10 folders; the requests the server got, per copied file.
    share_make_files "$work/src" 200 3000 10
    mkdir -p "$mnt/dst"
    from=$(mark)
    "$vandrel" --mirror "$work/src" "$mnt/dst" --report none >"$work/out" 2>"$work/err" ||
        fail "requests: the run failed: $(cat "$work/err")"
    since "$from" | grep -v 'request [0-9]*: sent' | grep -o 'request [0-9]*: [a-z@.-]*' |
        sed 's/^request [0-9]*: //' | sort | uniq -c | sort -rn >"$work/kinds"
    total=$(awk '{ n += $1 } END { print n + 0 }' "$work/kinds")
    echo "requests for 200 copies in 10 folders: $total"
    cat "$work/kinds"
    [ "$(find "$served/dst" -path "$served/dst/.vandrel" -prune -o -type f -print | wc -l)" = 200 ] ||
        fail "requests: not every file copied"
    # Per copy: its create (a lookup, the open, sshfs's own look after it), the write, the
    # times (sshfs looks again after setting them), the fsync, the close, the rename with its
    # lookup of the name, and the time read back where it landed: no second look at what the
    # listing or the open already said, nor a setting of what the create gave; and, as versions
    # are on, the look whether an old file is there to keep before the rename.
    limit=14
    [ "$total" -le $((200 * limit)) ] ||
        fail "requests: $total requests for 200 copies, more than $limit a copy"
    # A no-op run reads the folders and sends nothing per file, and changes nothing: a folder
    # whose time the share keeps in whole seconds already holds its source's time.
    from=$(mark)
    "$vandrel" --mirror "$work/src" "$mnt/dst" --report none >"$work/out" 2>"$work/err" ||
        fail "requests: the no-op run failed"
    again=$(since "$from" | grep -v 'request [0-9]*: sent' | grep -c 'request [0-9]*:')
    echo "requests for the no-op run: $again"
    [ "$again" -le 200 ] || fail "requests: the no-op run sent $again requests for 200 files"
    changes=$(since "$from" | grep -v 'request [0-9]*: sent' |
        grep -cE 'request [0-9]*: (setstat|fsetstat|open|write|mkdir|rmdir|remove|rename|posix-rename)( |$)')
    [ "$changes" = 0 ] || {
        since "$from" | grep -E 'request [0-9]*: (setstat|fsetstat|open|write|mkdir|rmdir|remove|rename|posix-rename)( |$)' -A1 | head -6
        fail "requests: the no-op run sent $changes requests that change the share"
    }
    # A re-run that replaces one file in each folder: versions are on, so each old file goes
    # into the run's version folder of its folder. The kernel lets one call at a time add a name
    # to a folder: those version folders are made in their own folders and renamed into the
    # run's folder (two round trips there), not created in it (three).
    for d in $(seq 0 9); do
        cp "$served/dst/d0$d/f0000$d" "$work/old-$d"
        python3 -c 'import os, sys; open(sys.argv[1], "wb").write(os.urandom(3000)); os.utime(sys.argv[1], (2000000000, 2000000000))' \
            "$work/src/d0$d/f0000$d"
    done
    from=$(mark)
    "$vandrel" --mirror "$work/src" "$mnt/dst" --report none >"$work/out" 2>"$work/err" ||
        fail "requests: the re-run failed: $(cat "$work/err")"
    since "$from" | grep -v 'request [0-9]*: sent' >"$work/replacing"
    replacing=$(grep -c 'request [0-9]*:' "$work/replacing")
    echo "requests for the re-run replacing 10 files in 10 folders: $replacing (the no-op run: $again)"
    stamp=$(ls "$served/dst/.vandrel/versions" | tail -1)
    for d in $(seq 0 9); do
        cmp -s "$work/old-$d" "$served/dst/.vandrel/versions/$stamp/d0$d/f0000$d" ||
            fail "requests: the old d0$d/f0000$d is not in the version folder"
        cmp -s "$work/src/d0$d/f0000$d" "$served/dst/d0$d/f0000$d" || fail "requests: d0$d/f0000$d differs"
    done
    made=$(grep -cE "mkdir name \"[^\"]*/versions/$stamp/" "$work/replacing")
    moved=$(grep -cE "rename old \"[^\"]*\" new \"[^\"]*/versions/$stamp/d[0-9]+\"" "$work/replacing")
    echo "version folders created in the run's folder: $made, renamed into it: $moved"
    [ "$made" = 0 ] && [ "$moved" = 10 ] ||
        fail "requests: the run's version folders were not made aside and renamed into place"
    # Per replaced file beside the folders' listing (the no-op run): the copy's own requests
    # (as above), its version folder made aside and renamed, the look whether an old file is
    # there, its link into the version folder with sshfs's look after it, and its folder's time.
    limit=20
    [ $((replacing - again)) -le $((10 * limit)) ] ||
        fail "requests: $((replacing - again)) requests beside the listing for 10 replaced files, more than $limit each"
    ;;
frozen)
    # Copies and deletions in every folder, folder after folder, so that the freeze comes
    # between deletions.
    share_make_files "$work/src" 800 40000 40
    # LeakSanitizer stops every thread at the exit to look for leaks, and cannot stop one that
    # the share holds in the kernel: it would wait as long as the share.
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
    for d in $(seq -w 0 39); do
        mkdir -p "$served/dst/d$d"
        for i in 1 2 3 4 5; do echo excess >"$served/dst/d$d/old$i"; done
    done
    "$vandrel" --mirror "$work/src" "$mnt/dst" --report-file "$work/Report.txt" \
        --allow-mass-delete >"$work/out" 2>"$work/err" &
    pid=$!
    share_wait_until 120 grep -q '^Copy : ' "$work/out" || fail "frozen: the run copied nothing"
    server=$(share_descendants "$share_server")
    for p in $server; do kill -STOP "$p"; done
    frozen=$(date +%s%N)
    # The server does nothing while frozen: what its folder holds now is what it held then.
    (cd "$served/dst" && find . -name 'old*' | sort) >"$work/left-at-freeze"
    if share_wait_until 40 share_process_gone "$pid"; then
        took=$((($(date +%s%N) - frozen) / 1000000))
        left=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
        echo "frozen: the run ended ${took} ms after the freeze ($left threads held by the share)"
        [ "$took" -le 30000 ] || fail "frozen: the run took ${took} ms to end, not 30 s"
    else
        fail "frozen: the run still goes on 40 s after the freeze"
        for t in /proc/$pid/task/*; do
            echo "thread ${t##*/}: $(awk '{ print $3 }' "$t/stat") $(cat "$t/wchan" 2>/dev/null)"
        done
        [ -z "${SHARE_DEBUG:-}" ] || gdb -p "$pid" -batch -ex 'thread apply all bt' 2>&1 | grep -v '^\[' | head -150
        left=0
    fi
    for p in $server; do kill -CONT "$p"; done
    wait "$pid"
    status=$?
    [ "$status" = 1 ] || fail "frozen: exit $status, not 1"
    grep -q "$not_answering" "$work/err" || fail "frozen: no clear reason on standard error: $(head -5 "$work/err")"
    grep -q 'Failure !!' "$work/Report.txt" || fail "frozen: no failed action in the report"
    tr -d '\r' <"$work/Report.txt" | grep -v '^$' | tail -1 | grep -q 'ミラーリング終了' ||
        fail "frozen: the report does not end with its banner"
    # After the server answers again, only calls already on their way when the run gave up (at
    # most one a thread still held) may have taken effect.
    sleep 2
    (cd "$served/dst" && find . -name 'old*' | sort) >"$work/left-after"
    later=$(comm -23 "$work/left-at-freeze" "$work/left-after" | wc -l)
    echo "frozen: $(wc -l <"$work/left-at-freeze") excess files left at the freeze, $later deleted after it"
    [ "$later" -le "$left" ] || fail "frozen: $later files deleted after the freeze, more than the $left calls on their way"
    [ "$(wc -l <"$work/left-at-freeze")" -gt 0 ] || fail "frozen: the freeze came after every deletion"
    ;;
esac
exit $((failures != 0))
