#!/usr/bin/env bash
# scripts/deps.sh while another process holds the package locks: every apt-get call waits for
# dpkg's lock, and the update is tried again until the lock of the package lists is free,
# while any other failure stops it at once. apt-get, dpkg-query and sudo are stand-ins on PATH:
# the real ones would change the system and need the network.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "deps test: $*" >&2
    echo "--- apt-get calls" >&2
    cat "$work/calls" >&2 2>/dev/null || true
    exit 1
}
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
# Records its arguments; `update` finds the lists locked while $STUB/locked holds a count above
# zero, or fails otherwise when $STUB/broken exists.
echo "$*" >>"$STUB/calls"
if [[ " $* " == *" update "* ]]; then
    left=$(cat "$STUB/locked" 2>/dev/null || echo 0)
    if [ "$left" -gt 0 ]; then
        echo $((left - 1)) >"$STUB/locked"
        echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
        exit 100
    fi
    if [ -e "$STUB/broken" ]; then
        echo "E: The repository is not signed." >&2
        exit 100
    fi
fi
exit 0
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
exit 1
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
chmod +x "$work/bin"/*
export STUB=$work PATH="$work/bin:$PATH"

# The lists are locked for the first two updates.
echo 2 >"$work/locked"
bash -c 'source "$1/scripts/deps.sh" && ensure_packages some-package' _ "$root" \
    2>"$work/err" || fail "ensure_packages failed: $(cat "$work/err")"
[ "$(grep -c ' update' "$work/calls")" -eq 3 ] || fail "the update was not tried until the lock was free"
grep -q 'install -y -qq some-package$' "$work/calls" || fail "the missing package was not installed"
while read -r call; do
    [[ " $call " == *" -o DPkg::Lock::Timeout=600 "* ]] || fail "a call without the lock timeout: $call"
done <"$work/calls"

# Another failure of the update is not waited on.
rm "$work/calls"
touch "$work/broken"
status=0
bash -c 'source "$1/scripts/deps.sh" && ensure_packages some-package' _ "$root" \
    2>"$work/err" || status=$?
[ "$status" -ne 0 ] || fail "a failed update was taken for success"
[ "$(wc -l <"$work/calls")" -eq 1 ] || fail "a failure other than the lock was tried again"
grep -q 'not signed' "$work/err" || fail "the update's error was not shown"
echo "deps test: ok"
