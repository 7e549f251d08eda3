#!/usr/bin/env bash
# A program installed in a folder that cannot be written, with a Vandrel.ini of an earlier
# version beside it: --run finds its profiles, a save goes to the per-user file, and --run then
# reads the per-user file. The folder is made read-only by a read-only bind mount in a private
# mount namespace as root, by its permission bits otherwise; exits 77 (skipped) where neither
# is possible.
set -euo pipefail
vandrel=$1
tests=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
program=$work/program
mkdir -p "$program" "$work/src/sub" "$work/dst" "$work/config"
cp "$vandrel" "$program/vandrel"
printf 'alpha' > "$work/src/a.txt"
printf 'beta' > "$work/src/sub/b.txt"
printf 'old' > "$work/dst/stale.txt"
printf '[Profile]\r\nNumber=1\r\n[0]\r\nProfileName=Daily\r\nFromPath=%s\r\nToPath=%s\r\nReportFile=1\r\n' \
    "$work/src" "$work/dst" > "$program/Vandrel.ini"
cp "$program/Vandrel.ini" "$work/Vandrel.ini.before"

cat > "$work/checks.sh" <<CHECKS
set -eu
if touch "$program/probe" 2>/dev/null; then echo "the program folder is writable"; exit 1; fi
export XDG_CONFIG_HOME="$work/config"
"$program/vandrel" --run Daily > "$work/out.txt"
diff -r -x .vandrel "$work/src" "$work/dst"
grep -q '^Copy : $work/src/a.txt\$' "$work/out.txt"
# The report goes to the per-user folder; the profiles stay where they were.
grep -q 'ミラーリング開始' "$work/config/vandrel/Report.txt"
[ ! -e "$work/config/vandrel/Vandrel.ini" ]
VANDREL_READ_ONLY_PROGRAM="$program" VANDREL_USER_FOLDER="$work/config/vandrel" \
    "$tests" --gtest_filter='ReadOnlyProgramFolder.*' --gtest_brief=1
grep -q '^ProfileName=Weekly' "$work/config/vandrel/Vandrel.ini"
printf 'new' > "$work/src/c.txt"
"$program/vandrel" --run Weekly > "$work/out2.txt"
[ "\$(cat "$work/dst/c.txt")" = new ]
CHECKS

if [ "$(id -u)" = 0 ]; then
    if ! unshare -m sh -c "mount --bind '$program' '$program' && mount -o remount,bind,ro '$program'" 2>/dev/null; then
        echo "cannot mount read-only in a private mount namespace here; skipped"
        exit 77
    fi
    unshare -m sh -c "mount --bind '$program' '$program' && mount -o remount,bind,ro '$program' &&
        exec sh '$work/checks.sh'"
else
    chmod a-w "$program"
    sh "$work/checks.sh"
fi
cmp "$program/Vandrel.ini" "$work/Vandrel.ini.before"
echo "read-only program folder: ok"
