#!/usr/bin/env bash
# --exclude, --exclude-from and --delete-excluded with the real program: excluded entries are
# not copied and are kept, the dry run tells each pattern's count, a profile's own patterns
# come with --run, and the folders a system owns at the destination's top are never touched.
#   exclusions.sh VANDREL
set -uo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

fresh() {
    rm -rf "$work/src" "$work/dst"
    mkdir -p "$work/src/build" "$work/src/Photos/raw" "$work/dst/build" "$work/dst/lost+found"
    echo keep > "$work/src/keep.txt"
    echo tmp > "$work/src/a.tmp"
    echo o > "$work/src/build/out.o"
    echo raw > "$work/src/Photos/raw/x.nef"
    echo old > "$work/dst/old.tmp"
    echo stale > "$work/dst/build/stale.o"
    echo fs > "$work/dst/lost+found/0001"
}
listing() { (cd "$work/dst" && find . -mindepth 1 -path ./.vandrel -prune -o -print | sort | tr '\n' ' '); }
run() { "$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" "$@" \
    >"$work/out" 2>"$work/err"; }

printf '# build output\r\nbuild/\r\n\r\nPhotos/raw\r\n' > "$work/patterns.txt"

# The dry run: one line per pattern after the plan, nothing changed.
fresh
run --dry-run --exclude '*.tmp' --exclude-from "$work/patterns.txt"; status=$?
[ "$status" = 0 ] || fail "dry run: exit $status"
grep -qx '除外 \*.tmp : 転送元 1 件、転送先 1 件' "$work/out" || fail "dry run: no count of *.tmp"
grep -qx '除外 build/ : 転送元 1 件、転送先 1 件' "$work/out" || fail "dry run: no count of build/"
grep -qx '除外 Photos/raw : 転送元 1 件、転送先 0 件' "$work/out" || fail "dry run: no count of Photos/raw"
[ "$(grep -c '^除外' "$work/out")" = 3 ] || fail "dry run: not one line per pattern"
[ -e "$work/dst/old.tmp" ] && [ ! -e "$work/dst/keep.txt" ] || fail "dry run changed something"

# The run: kept, not copied, and not in the report.
run --exclude '*.tmp' --exclude-from "$work/patterns.txt"; status=$?
[ "$status" = 0 ] || fail "run: exit $status ($(cat "$work/err"))"
[ "$(listing)" = "./Photos ./build ./build/stale.o ./keep.txt ./lost+found ./lost+found/0001 ./old.tmp " ] ||
    fail "run: destination is $(listing)"
grep -q '除外\|old.tmp\|lost+found' "$work/Report.txt" && fail "run: the report names excluded or protected entries"

# --delete-excluded: the excluded entries go, the file system's folder stays.
run --exclude '*.tmp' --exclude-from "$work/patterns.txt" --delete-excluded; status=$?
[ "$status" = 0 ] || fail "delete-excluded: exit $status"
[ "$(listing)" = "./Photos ./keep.txt ./lost+found ./lost+found/0001 " ] ||
    fail "delete-excluded: destination is $(listing)"

# A profile's patterns, with one more from the command line.
fresh
cat > "$work/Vandrel.ini" <<INI
[Profile]
Number=1
[0]
ProfileName=p
FromPath=$work/src
ToPath=$work/dst
ReportFile=0
Exclude=*.tmp|build/
INI
"$vandrel" --settings "$work/Vandrel.ini" --run p --exclude 'Photos/raw' >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "--run: exit $status ($(cat "$work/err"))"
[ "$(listing)" = "./Photos ./build ./build/stale.o ./keep.txt ./lost+found ./lost+found/0001 ./old.tmp " ] ||
    fail "--run: destination is $(listing)"

# Usage errors.
"$vandrel" --exclude '*.tmp' >/dev/null 2>&1; status=$?
[ "$status" = 2 ] || fail "--exclude alone: exit $status, not 2"
run --exclude-from "$work/no-such-file"; status=$?
[ "$status" = 2 ] || fail "missing --exclude-from file: exit $status, not 2"
grep -q 'no-such-file' "$work/err" || fail "missing --exclude-from file: not named"
"$vandrel" --help | grep -q -- '--exclude PATTERN' || fail "--help does not tell --exclude"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
