#!/usr/bin/env bash
# The real window (Qt, offscreen) while its run waits on an sshfs share whose server stopped
# answering (SIGSTOP): the window goes on processing events and Esc asks to stop. The share is
# made here, in a mount namespace of its own; the case itself is StoppedShare in ui_tests.
# Needs root, a mount namespace, FUSE, sshfs and sshd; skips (exit 77) without them.
#   window_on_stopped_share.sh UI_TESTS
set -uo pipefail
ui_tests=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
# shellcheck source=../support/shell/sshfs_share.sh
. "$here/../support/shell/sshfs_share.sh"

if [ "${2:-}" = --inside ]; then
    work=$3
    share_up "$work"
    mkdir -p "$mnt/dst"
    VANDREL_TEST_SHARE="$mnt" VANDREL_TEST_SHARE_SERVER="$(share_processes | tr '\n' ' ')" \
        "$ui_tests" --gtest_filter='StoppedShare.*' >"$work/out" 2>&1
    status=$?
    cat "$work/out"
    if [ "$status" = 0 ] && ! grep -q '^\[  PASSED  \] 1 test' "$work/out"; then
        echo "FAIL: the case did not run"; exit 1
    fi
    exit "$status"
fi

share_needs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unshare -m bash "$0" "$ui_tests" --inside "$work"
