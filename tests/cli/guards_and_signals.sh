#!/usr/bin/env bash
# The command line's deletion guards (exit 3, nothing changed), --allow-mass-delete,
# --max-delete and --dry-run's exit status and word on them, and SIGTERM during a run (exit 4,
# report closed, nothing half done), with the real program.
#   guards_and_signals.sh VANDREL
set -uo pipefail
vandrel=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

fresh() {
    rm -rf "$work/src" "$work/dst"
    mkdir -p "$work/src" "$work/dst"
    for i in $(seq 1 "$1"); do echo same > "$work/src/keep$i"; done
    cp -a "$work/src/." "$work/dst/"
    for i in $(seq 1 "$2"); do echo old > "$work/dst/old$i"; done
}
count() { find "$work/dst" -mindepth 1 -path "$work/dst/.vandrel" -prune -o -print | wc -l; }
run() { "$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" "$@" \
    >"$work/out" 2>"$work/err"; }

# An empty source: refused, nothing changed, the report untouched.
fresh 0 5
echo "an older report" > "$work/Report.txt"
run; status=$?
[ "$status" = 3 ] || fail "empty source: exit $status, not 3"
[ "$(count)" = 5 ] || fail "empty source: the destination changed"
grep -q "転送元のフォルダが空です" "$work/err" || fail "empty source: no reason on stderr"
[ "$(cat "$work/Report.txt")" = "an older report" ] || fail "empty source: the report was touched"

# Most of the destination: refused; --dry-run shows the plan, gives the real run's reason,
# exits 3 and changes nothing; allowed, it runs.
fresh 2 12
run; status=$?
[ "$status" = 3 ] || fail "mass deletion: exit $status, not 3"
[ "$(count)" = 14 ] || fail "mass deletion: the destination changed"
reason=$(head -n 1 "$work/err")
run --dry-run; status=$?
[ "$status" = 3 ] || fail "dry run: exit $status, not 3"
grep -qxF "$reason" "$work/err" || fail "dry run: not the real run's reason ($reason)"
grep -qxF "（ドライラン: 何も変更していません）" "$work/out" || fail "dry run: no dry-run line"
[ "$(grep -c '^Delete : ' "$work/out")" = 12 ] || fail "dry run: not the 12 deletions"
[ "$(count)" = 14 ] || fail "dry run: the destination changed"
run --allow-mass-delete; status=$?
[ "$status" = 0 ] || fail "allowed: exit $status"
[ "$(count)" = 2 ] || fail "allowed: the excess was not deleted"

# Few deletions pass the guard, but not a lower --max-delete.
fresh 20 3
run --max-delete 2; status=$?
[ "$status" = 3 ] || fail "max-delete: exit $status, not 3"
[ "$(count)" = 23 ] || fail "max-delete: the destination changed"
run --max-delete 3; status=$?
[ "$status" = 0 ] || fail "max-delete 3: exit $status"
[ "$(count)" = 20 ] || fail "max-delete 3: the excess was not deleted"

# SIGTERM while files are copied: stops after the entry in progress.
rm -rf "$work/src" "$work/dst"
mkdir -p "$work/src" "$work/dst"
python3 - "$work/src" <<'PY'
import os, sys
for i in range(3000):
    with open(os.path.join(sys.argv[1], "f%05d" % i), "wb") as f:
        f.write(os.urandom(65536))
PY
"$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" \
    >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 500); do
    grep -q '^Copy : ' "$work/out" 2>/dev/null && break
    sleep 0.01
done
kill -TERM "$pid"
wait "$pid"; status=$?
[ "$status" = 4 ] || fail "SIGTERM: exit $status, not 4"
copied=$(grep -c '^Copy : ' "$work/out")
[ "$copied" -lt 3000 ] || fail "SIGTERM: the run did not stop ($copied copies)"
grep -q "ミラーリングを中止しました。" "$work/out" || fail "SIGTERM: no stop summary"
grep -q "=ミラーリング終了=" "$work/Report.txt" || fail "SIGTERM: the report has no end banner"
if find "$work/dst" -name '.vandrel-*' | grep -q .; then fail "SIGTERM: a temporary file is left"; fi
for f in "$work"/dst/*; do
    cmp -s "$f" "$work/src/$(basename "$f")" || fail "SIGTERM: $f is not a whole copy"
done

[ "$failures" = 0 ] && echo "guards and signals hold"
exit "$failures"
