#!/usr/bin/env bash
# Names that Win32 path normalisation would turn into other names, made on the unix side of the
# Wine drive: destination-only `trail.` and `name ` beside the source's (and the destination's
# up-to-date) `trail` and `name`, and reserved device names (CON, NUL.txt, AUX). Each is handled
# as itself: the excess ones are deleted and nothing else, the source's AUX is copied, and a
# second run finds nothing to do.
#   names_under_wine.sh WINE_SH VANDREL_EXE
set -euo pipefail
wine_sh=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/sub" "$work/dst/sub" "$work/dst/dots."
for name in trail name sub/trail; do
    echo "source $name" >"$work/src/$name"
    cp -p "$work/src/$name" "$work/dst/$name"
done
echo aux >"$work/src/AUX"
echo excess >"$work/dst/trail."
echo excess >"$work/dst/name "
echo excess >"$work/dst/sub/trail..."
echo excess >"$work/dst/CON"
echo excess >"$work/dst/NUL.txt"
echo excess >"$work/dst/dots./inside"

windows="Z:${work//\//\\}"
run() {
    bash "$wine_sh" run "$program" --mirror "$windows\\src" "$windows\\dst" --report none \
        >"$work/out.txt" 2>"$work/err.txt"
}
fail() {
    echo "FAIL: $*" >&2
    echo "--- stdout" >&2; cat "$work/out.txt" >&2
    echo "--- stderr" >&2; cat "$work/err.txt" >&2
    echo "--- destination" >&2; (cd "$work/dst" && find . | sort | sed 's/$/|/') >&2
    exit 1
}

run || fail "first run: exit status $?"
for name in trail name sub/trail; do
    [ "$(cat "$work/dst/$name")" = "source $name" ] || fail "$name is not intact"
done
[ "$(cat "$work/dst/AUX")" = aux ] || fail "AUX was not copied as itself"
for name in "trail." "name " "sub/trail..." CON NUL.txt "dots."; do
    [ ! -e "$work/dst/$name" ] || fail "'$name' is still there"
done
expected="$(cd "$work/src" && find . | sort)"
# The destination's own .vandrel (the run's journal) is no part of the mirror.
[ "$(cd "$work/dst" && find . -path ./.vandrel -prune -o -print | sort)" = "$expected" ] ||
    fail "the destination is no mirror"
grep -q '^Delete : .*\\trail\.$' "$work/out.txt" || fail "no line for trail."
grep -q '^Delete : .*\\name $' "$work/out.txt" || fail "no line for 'name '"
grep -q '^Delete Directory : .*\\dots\.$' "$work/out.txt" || fail "no line for dots."
grep -q 'Failure' "$work/out.txt" && fail "a failure was reported"

run || fail "second run: exit status $?"
grep -q ' : ' "$work/out.txt" && fail "the second run did something"
[ "$(cd "$work/dst" && find . -path ./.vandrel -prune -o -print | sort)" = "$expected" ] ||
    fail "the second run changed the destination"
echo "names handled as themselves"
