#!/usr/bin/env bash
# Output that cannot be written never cuts a run short (`| head -1`, /dev/full, standard output
# closed: the run and its report finish whole, exit 1, one line on standard error), and a second
# SIGTERM ends a run that hangs on an sshfs share whose server stopped answering (the end banner
# in the report, the process gone at once, exit status 4), with the real program. The sshfs part
# needs root, a mount namespace, FUSE, sshfs and sshd, and skips (exit 77) without them.
#   output_and_hangs.sh VANDREL output|share
set -uo pipefail
vandrel=$(realpath "$1")
part=$2
here=$(dirname "$(realpath "$0")")
# shellcheck source=../support/shell/sshfs_share.sh
. "$here/../support/shell/sshfs_share.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
message="標準出力への書き込みに失敗しました。"
end_banner="=====================ミラーリング終了====================="

# True when the report's last line that is not empty is the end banner.
ends_with_banner() { [ "$(tr -d '\r' <"$1" | grep -v '^$' | tail -1)" = "$end_banner" ]; }


# --- Inside a private mount namespace: a run whose sshfs source stops answering. -------------
if [ "$part" = --sshfs-inside ]; then
    work=$3
    share_up "$work"
    mkdir -p "$work/dst"
    share_make_files "$share" 2000 65536

    "$vandrel" --mirror "$mnt" "$work/dst" --report-file "$work/Report.txt" \
        >"$work/out" 2>"$work/err" &
    pid=$!
    share_wait_until 120 grep -q '^Copy : ' "$work/out" || fail "sshfs: the run copied nothing"
    # The server stops answering in the middle of the copies.
    for p in $(share_descendants "$share_server"); do kill -STOP "$p"; done
    # The lines so far are in the report while the run hangs.
    share_wait_until 30 grep -q '^Copy : ' "$work/Report.txt" ||
        fail "sshfs: the report holds no line of the hanging run"
    kill -0 "$pid" 2>/dev/null || fail "sshfs: the run ended although its server stopped"
    kill -TERM "$pid"
    # The second signal only once the first is taken (two pending ones are one).
    pending() { awk '/^ShdPnd:/ { print $2 }' "/proc/$pid/status" 2>/dev/null; }
    taken() { local mask; mask=$(pending); [ -n "$mask" ] && [ $((0x$mask & 0x4000)) = 0 ]; }
    share_wait_until 30 taken ||
        fail "sshfs: the first SIGTERM was never taken"
    kill -TERM "$pid"
    second=$(date +%s%N)
    # Gone: the program has exited; only a thread held in the kernel by the share may linger
    # until the server answers, and the shell has not yet collected the status.
    if share_wait_until 10 share_process_gone "$pid"; then
        took=$((($(date +%s%N) - second) / 1000000))
        left=$(ls "/proc/$pid/task" 2>/dev/null | wc -l)
        echo "sshfs: the process ended ${took} ms after the second SIGTERM ($left threads left)"
        [ "$took" -le 3000 ] || fail "sshfs: the process took ${took} ms to end, not 2 s"
    else
        fail "sshfs: the process is still running after the second SIGTERM"
    fi
    ends_with_banner "$work/Report.txt" || fail "sshfs: the report does not end with its banner"
    share_answer
    wait "$pid"; status=$?
    [ "$status" = 4 ] || fail "sshfs: exit $status, not 4"
    ends_with_banner "$work/Report.txt" ||
        fail "sshfs: the report no longer ends with its banner"
    [ "$(grep -c "$end_banner" "$work/Report.txt")" = 1 ] || fail "sshfs: not one end banner"
    exit $((failures != 0))
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- A share that stops answering. -------------------------------------------------------------
if [ "$part" = share ]; then
    share_needs
    unshare -m bash "$here/output_and_hangs.sh" "$vandrel" --sshfs-inside "$work"
    status=$?
    [ "$status" = 0 ] && echo "a share that stops answering holds"
    exit "$status"
fi

# --- Standard output that cannot be written. ---------------------------------------------------
# More lines than a pipe holds, so the run is still writing when the reader is gone.
share_make_files "$work/src" 3000 16

# The run finished whole: every copy made and in the report, which ends with its banner.
finished_whole() {
    local label=$1
    [ "$(find "$work/dst" -path "$work/dst/.vandrel" -prune -o -type f -print | wc -l)" = 3000 ] || fail "$label: not every file was copied"
    [ "$(grep -c '^Copy : ' "$work/Report.txt")" = 3000 ] || fail "$label: not every line in the report"
    head -1 "$work/Report.txt" | grep -q '^==== Vandrel Mirroring Report ====' ||
        fail "$label: the report does not begin with its heading"
    ends_with_banner "$work/Report.txt" || fail "$label: the report does not end with its banner"
    [ "$(cat "$work/err")" = "$message" ] || fail "$label: standard error is not the one line: $(cat "$work/err")"
}
run_to() {  # the run with standard output as the caller redirects it
    rm -rf "$work/dst"
    mkdir -p "$work/dst"
    "$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" 2>"$work/err"
}

rm -rf "$work/dst"
mkdir -p "$work/dst"
"$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" 2>"$work/err" |
    head -1 >"$work/first"
status=${PIPESTATUS[0]}
[ "$status" = 1 ] || fail "| head -1: exit $status, not 1"
[ "$(wc -l <"$work/first")" = 1 ] && grep -q '^Copy : ' "$work/first" || fail "| head -1: not the first line"
finished_whole "| head -1"

run_to >/dev/full; status=$?
[ "$status" = 1 ] || fail "/dev/full: exit $status, not 1"
finished_whole "/dev/full"

run_to >&-; status=$?
[ "$status" = 1 ] || fail "closed: exit $status, not 1"
finished_whole "closed"

# A run that could write its output says nothing of it.
run_to >"$work/out"; status=$?
[ "$status" = 0 ] || fail "written: exit $status"
[ ! -s "$work/err" ] || fail "written: standard error is not empty: $(cat "$work/err")"

[ "$failures" = 0 ] && echo "output that cannot be written holds"
exit $((failures != 0))
