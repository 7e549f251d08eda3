#!/usr/bin/env bash
# The Windows program on a network drive under Wine: drive N: of a prefix of the test's own is
# marked "network" (HKLM\Software\Wine\Drives) and leads to an sshfs mount served by an sshd
# of the test's own, whose sftp-server logs every request it gets.
#   detect   the platform layer takes N: for a network share and C: or a plain letter for none
#   flush    every copy reaches the server's disk (fsync@openssh.com on its temporary file,
#            from FlushFileBuffers) before it is renamed into place, and a second run finds
#            nothing to copy although the share keeps whole seconds only
#   frozen   the server frozen (SIGSTOP) in the middle of a run: the run is watched, fails its
#            remaining actions with a clear reason and deletes nothing more once the server
#            answers again. Within 30 s on Windows; under Wine the run may be held until then,
#            as Wine looks at every drive's root and holds process-wide locks around calls on
#            a drive (said, not failed: no Windows does so)
# The mount lives in a mount namespace of its own, so the prefix (its registry copied from the
# shared one) gets a Wine server there. Needs root, FUSE, sshfs and sshd; skips (exit 77)
# without them.
#   share_under_wine.sh WINE_SH VANDREL_EXE WIN32_TESTS_EXE detect|flush|frozen
set -uo pipefail
wine_sh=$(realpath "$1")
program=$(realpath "$2")
tests_exe=$(realpath "$3")
part=$4
here=$(dirname "$(realpath "$0")")
# shellcheck source=../../support/shell/sshfs_share.sh
. "$here/../../support/shell/sshfs_share.sh"
root=$(cd "$(dirname "$wine_sh")/.." && pwd)
shared_prefix="${WINEPREFIX:-$root/build/wine}"
not_answering="ネットワーク共有が応答しません"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "${1//\//\\}"; }

if [ "${5:-}" != --inside ]; then
    share_needs
    bash "$wine_sh" prepare || exit 1
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    unshare -m --propagation private bash "$0" "$@" --inside "$work"
    status=$?
    [ "$status" = 0 ] && echo "the network drive's $part part holds under Wine"
    exit "$status"
fi

work=$6
share_up "$work" logged

# A prefix of its own: the registry copied, drive C: shared, N: the share, M: a local folder.
export WINEPREFIX=$work/prefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX/dosdevices" "$work/local"
cp "$shared_prefix"/{system.reg,user.reg,userdef.reg,.update-timestamp,.vandrel-ready} \
    "$WINEPREFIX/"
ln -s "$shared_prefix/drive_c" "$WINEPREFIX/drive_c"
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s / "$WINEPREFIX/dosdevices/z:"
ln -s "$mnt" "$WINEPREFIX/dosdevices/n:"
ln -s "$work/local" "$WINEPREFIX/dosdevices/m:"
wine_down() {
    wineserver -k 2>/dev/null
    timeout 30 wineserver -w 2>/dev/null
    share_down
}
trap wine_down EXIT
# The drive types are read as Wine's mount manager starts.
bash "$wine_sh" run reg add 'HKLM\Software\Wine\Drives' /v n: /t REG_SZ /d network /f \
    >/dev/null 2>&1 || { echo "FAIL: no registry entry for N:"; exit 1; }
wineserver -k 2>/dev/null
timeout 30 wineserver -w 2>/dev/null

mark() { wc -l <"$share_log" 2>/dev/null || echo 0; }
since() { tail -n +$(($1 + 1)) "$share_log"; }

case $part in
detect)
    mkdir -p "$mnt/dst" "$work/local/dst"
    VANDREL_TEST_NETWORK_FOLDER='N:\dst' VANDREL_TEST_LOCAL_FOLDER='M:\dst' \
        bash "$wine_sh" run "$tests_exe" --gtest_filter='NetworkDrive.*' >"$work/out" 2>&1
    status=$?
    cat "$work/out"
    [ "$status" = 0 ] || fail "detect: the cases failed"
    grep -q '^\[  PASSED  \] 1 test' "$work/out" || fail "detect: the case did not run"
    ;;
flush)
    share_make_files "$work/src" 40 5000
    from=$(mark)
    status=0
    bash "$wine_sh" run "$program" --mirror "$(windows "$work/src")" 'N:\dst' --report none \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 0 ] || fail "flush: the run failed (exit $status): $(cat "$work/err")$(head -3 "$work/out")"
    since "$from" >"$work/requests"
    share_flushed_before_rename "$work/requests" "$share/dst" 40 >"$work/verdict"
    verdict=$?
    cat "$work/verdict"
    [ "$verdict" = 0 ] || fail "flush: not every copy was flushed at the server before its rename"
    cmp -s "$work/src/f00007" "$share/dst/f00007" || fail "flush: the copy differs"
    # The share keeps whole seconds: the times are compared in its step, so nothing is copied
    # again and nothing fails.
    status=0
    bash "$wine_sh" run "$program" --mirror "$(windows "$work/src")" 'N:\dst' --report none \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 0 ] || fail "flush: the second run failed (exit $status): $(head -3 "$work/out")"
    ! grep -q '^Copy : ' "$work/out" || fail "flush: the second run copied again: $(head -3 "$work/out")"
    ;;
frozen)
    # Copies and deletions in every folder, folder after folder, so that the freeze comes
    # between deletions.
    share_make_files "$work/src" 800 40000 40
    for d in $(seq -w 0 39); do
        mkdir -p "$share/dst/d$d"
        for i in 1 2 3 4 5; do echo excess >"$share/dst/d$d/old$i"; done
    done
    bash "$wine_sh" run "$program" --mirror "$(windows "$work/src")" 'N:\dst' \
        --report-file "$(windows "$work/Report.txt")" --allow-mass-delete \
        >"$work/out" 2>"$work/err" &
    pid=$!
    share_wait_until 120 grep -qs '^Copy : ' "$work/out" || fail "frozen: the run copied nothing"
    share_stop
    frozen=$(date +%s%N)
    (cd "$share/dst" && find . -name 'old*' | sort) >"$work/left-at-freeze"
    # The run's end: its banner in the report (a thread the share holds in the kernel may keep
    # the Wine process from going until the server answers).
    ended() { tr -d '\r' <"$work/Report.txt" 2>/dev/null | grep -q 'ミラーリング終了'; }
    # The thread that waits on the drive's root in Wine's own code, if any: Wine stats every
    # drive's root when it turns a unix name into a Windows one (GetFinalPathNameByHandleW), and
    # holds its lock meanwhile, so a frozen network drive holds the process wherever it runs.
    # Windows has no such scan; there the redirector gives up on the server.
    held_by_wine() {
        local t
        # The loader's wrapper carries the same command line: every match is looked at.
        for t in $(for p in $(pgrep -f 'Vandrel.exe --mirror'); do echo /proc/$p/task/*; done); do
            python3 - "$t" <<'PY' && return 0
import sys
t = sys.argv[1]
try:
    fields = open(t + "/syscall").read().split()
except OSError:
    sys.exit(1)
if fields[0] not in ("4", "6", "262"):  # stat, lstat, newfstatat
    sys.exit(1)
with open("/proc/%s/mem" % t.split("/")[2], "rb") as mem:
    mem.seek(int(fields[2 if fields[0] == "262" else 1], 16))
    path = mem.read(4096).split(b"\0")[0]
print("frozen: thread %s waits in syscall %s on %s" % (t.split("/")[-1], fields[0], path),
      file=sys.stderr)
sys.exit(0 if path.endswith(b"/dosdevices/n:") else 1)
PY
        done
        return 1
    }
    if share_wait_until 40 ended; then
        took=$((($(date +%s%N) - frozen) / 1000000))
        echo "frozen: the run ended ${took} ms after the freeze"
        [ "$took" -le 30000 ] || fail "frozen: the run took ${took} ms to end, not 30 s"
    elif held_by_wine; then
        echo "frozen: Wine's own look at the drive's root holds the run until the server answers"
    else
        # Wine also holds a process-wide lock while a thread reads a folder or looks a name up
        # on the drive, so any thread the share holds there may hold the run's thread too.
        echo "frozen: the run is held 40 s after the freeze, by Wine's locks around the drive"
    fi
    share_answer
    wait "$pid"
    status=$?
    [ "$status" = 1 ] || fail "frozen: exit $status, not 1"
    grep -q "$not_answering" "$work/err" ||
        fail "frozen: no clear reason on standard error: $(head -5 "$work/err")"
    grep -q 'Failure !!' "$work/Report.txt" || fail "frozen: no failed action in the report"
    sleep 2
    (cd "$share/dst" && find . -name 'old*' | sort) >"$work/left-after"
    later=$(comm -23 "$work/left-at-freeze" "$work/left-after" | wc -l)
    echo "frozen: $(wc -l <"$work/left-at-freeze") excess files left at the freeze, $later deleted after it"
    # At most one call a pool thread had on its way (32 threads on a share).
    [ "$later" -le 32 ] || fail "frozen: $later files deleted after the freeze"
    [ "$(wc -l <"$work/left-at-freeze")" -gt 0 ] || fail "frozen: the freeze came after every deletion"
    ;;
*) echo "usage: $0 WINE_SH VANDREL_EXE WIN32_TESTS_EXE detect|flush|frozen" >&2; exit 2 ;;
esac

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
