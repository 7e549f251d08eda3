#!/bin/sh
# Runs the full-disk test of the settings file on a real 64 KiB tmpfs in a private mount
# namespace. Exits 77 (skipped) where that is not permitted (not root, or a container that
# forbids mounting).
test_program=$1
folder=$(mktemp -d) || exit 1
trap 'rmdir "$folder"' EXIT
if ! unshare -m sh -c "mount -t tmpfs -o size=64k tmpfs '$folder'" 2>/dev/null; then
    echo "cannot mount a tmpfs in a private mount namespace here; skipped"
    exit 77
fi
unshare -m sh -c "mount -t tmpfs -o size=64k tmpfs '$folder' &&
    VANDREL_FULL_DISK_DIR='$folder' exec '$test_program' --gtest_filter='FullDisk.*'"
