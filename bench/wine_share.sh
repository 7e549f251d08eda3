#!/usr/bin/env bash
# Two Windows builds under Wine onto a network drive of a prefix of the script's own (N:, marked
# "network", onto an sshfs mount of a local sshd), interleaved A/B: an initial run of FILES small
# files in 20 folders into a fresh folder, then a no-op run, REPS times each; the median wall
# time of each, the requests the server got for one initial run, and the load average.
# Root, a mount namespace, FUSE, sshfs and sshd are needed.
#   wine_share.sh OLD_EXE NEW_EXE [FILES] [REPS]   (BENCH_SHOW=1: each run's last line too)
set -uo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
files=${3:-1000}
reps=${4:-3}
here=$(dirname "$(realpath "$0")")
root=$(cd "$here/.." && pwd)
wine_sh=$root/scripts/wine.sh
if [ "${5:-}" != --inside ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    unshare -m --propagation private bash "$0" "$old" "$new" "$files" "$reps" --inside "$work"
    exit
fi
work=$6
. "$root/tests/support/shell/sshfs_share.sh"
share_up "$work" logged
shared_prefix=$root/build/wine
export WINEPREFIX=$work/prefix WINEDEBUG=-all
mkdir -p "$WINEPREFIX/dosdevices"
cp "$shared_prefix"/{system.reg,user.reg,userdef.reg,.update-timestamp,.vandrel-ready} "$WINEPREFIX/"
ln -s "$shared_prefix/drive_c" "$WINEPREFIX/drive_c"
ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
ln -s / "$WINEPREFIX/dosdevices/z:"
ln -s "$mnt" "$WINEPREFIX/dosdevices/n:"
trap 'wineserver -k 2>/dev/null; share_down' EXIT
bash "$wine_sh" run reg add 'HKLM\Software\Wine\Drives' /v n: /t REG_SZ /d network /f >/dev/null 2>&1
wineserver -k 2>/dev/null
timeout 30 wineserver -w 2>/dev/null
python3 - "$work/src" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(os.urandom(4096))
PY
src="Z:${work//\//\\}\\src"
bash "$wine_sh" run cmd /c exit >/dev/null 2>&1  # the server and its services up first
timed() {  # timed EXE DEST: seconds of one run
    local start end
    start=$(date +%s%N)
    bash "$wine_sh" run "$1" --mirror "$src" "$2" --report none >"$work/last.out" 2>&1
    end=$(date +%s%N)
    [ -z "${BENCH_SHOW:-}" ] || tail -1 "$work/last.out" >&2
    echo "scale=3; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A initial noop
for rep in $(seq "$reps"); do
    for build in old new; do
        exe=${!build}
        rm -rf "$share/$build"
        initial[$build]+="$(timed "$exe" "N:\\$build") "
        noop[$build]+="$(timed "$exe" "N:\\$build") "
    done
done
for build in old new; do
    rm -rf "$share/$build"
    from=$(wc -l <"$share_log")
    bash "$wine_sh" run "${!build}" --mirror "$src" "N:\\$build" --report none >/dev/null 2>&1
    requests=$(tail -n +$((from + 1)) "$share_log" | grep -v 'request [0-9]*: sent' | grep -c 'request [0-9]*:')
    fsyncs=$(tail -n +$((from + 1)) "$share_log" | grep -c '^fsync ')
    echo "$build: initial $(echo ${initial[$build]} | tr ' ' '\n' | median) s" \
         "(${initial[$build]% }), no-op $(echo ${noop[$build]} | tr ' ' '\n' | median) s" \
         "(${noop[$build]% }), requests $requests, fsync $fsyncs"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
