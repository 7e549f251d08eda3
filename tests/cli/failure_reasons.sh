#!/usr/bin/env bash
# The reason of a failed action on standard error, below its line, with the built program:
# `disk` copies onto a real full disk (a 64 KiB tmpfs in a private mount namespace), `access`
# deletes, as the user nobody, a file in a folder only root may change, `listing` lists, as
# nobody, a source folder only root may enter (its reason follows the folder's line). Each exits 77
# (skipped) where it cannot make its fault: not root, no mount namespace, no setpriv.
set -euo pipefail
vandrel=$1
part=$2
work=$(mktemp -d)
trap 'umount "$work/dst" 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/src" "$work/dst"
status=0

case $part in
disk)
    if ! unshare -m sh -c "mount -t tmpfs -o size=64k tmpfs '$work/dst'" 2>/dev/null; then
        echo "cannot mount a tmpfs in a private mount namespace here; skipped"
        exit 77
    fi
    head -c 1048576 /dev/urandom > "$work/src/big.bin"
    unshare -m sh -c "mount -t tmpfs -o size=64k tmpfs '$work/dst' &&
        exec '$vandrel' --mirror '$work/src' '$work/dst' --report none" \
        > "$work/out.txt" 2> "$work/err.txt" || status=$?
    line="Copy : $work/src/big.bin...Failure !!"
    reason="  理由: ディスクの空き容量が不足しています (ENOSPC)"
    ;;
access)
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv > /dev/null || ! id nobody > /dev/null 2>&1; then
        echo "needs root and setpriv to run the program as the user nobody; skipped"
        exit 77
    fi
    printf 'keep' > "$work/src/keep.txt"
    printf 'keep' > "$work/dst/keep.txt"
    touch -d '2020-01-02 03:04:05' "$work/src/keep.txt" "$work/dst/keep.txt"
    printf 'root' > "$work/dst/excess.txt"
    chown -R nobody "$work/src"
    setpriv --reuid nobody --regid "$(id -g nobody)" --clear-groups \
        "$vandrel" --mirror "$work/src" "$work/dst" --report none \
        > "$work/out.txt" 2> "$work/err.txt" || status=$?
    line="Delete : $work/dst/excess.txt...Failure !!"
    reason="  理由: アクセスが拒否されました (EACCES)"
    ;;
listing)
    if [ "$(id -u)" -ne 0 ] || ! command -v setpriv > /dev/null || ! id nobody > /dev/null 2>&1; then
        echo "needs root and setpriv to run the program as the user nobody; skipped"
        exit 77
    fi
    mkdir "$work/src/locked"
    printf 'x' > "$work/src/locked/inside.txt"
    printf 'keep' > "$work/src/keep.txt"
    chown -R nobody "$work/dst" "$work/src/keep.txt"
    chmod 700 "$work/src/locked"
    setpriv --reuid nobody --regid "$(id -g nobody)" --clear-groups \
        "$vandrel" --mirror "$work/src" "$work/dst" --report none \
        > "$work/out.txt" 2> "$work/err.txt" || status=$?
    line="転送元のファイル検索に失敗しました。 $work/src/locked"
    reason="  理由: アクセスが拒否されました (EACCES)"
    # The folders beside it are still mirrored.
    [ "$(cat "$work/dst/keep.txt")" = keep ]
    ;;
*)
    echo "unknown part $part" >&2
    exit 2
    ;;
esac

cat "$work/out.txt" "$work/err.txt"
[ "$status" -eq 1 ]
# The line as the report has it on standard output, the reason on standard error only.
grep -qxF "$line" "$work/out.txt"
grep -qxF "$reason" "$work/err.txt"
! grep -q "理由" "$work/out.txt"
echo "failure reasons ($part): ok"
