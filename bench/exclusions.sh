#!/usr/bin/env bash
# The cost of exclusion patterns: the no-op re-run of the 50,000-file tree (20 folders of 25
# folders of 100 files of 4 KiB) without patterns and with 20 patterns that match nothing in it,
# alternating, in one run on one file system. Prints the medians of the wall time and of the
# processor time (user and system, steadier on a busy machine) and their ratios.
#   bash bench/exclusions.sh [VANDREL]   (default: build/default/cli/vandrel)
set -euo pipefail
vandrel=${1:-build/default/cli/vandrel}
reps=${BENCH_REPS:-9}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/vandrel-exclusions.XXXXXX")
trap 'rm -rf "$work"' EXIT

for top in $(seq -w 0 19); do
    for sub in $(seq -w 0 24); do
        mkdir -p "$work/src/d$top/s$sub"
        head -c $((100 * 4096)) /dev/urandom | split -b 4096 -a 2 -d - "$work/src/d$top/s$sub/f"
    done
done
mkdir -p "$work/dst"
"$vandrel" --mirror "$work/src" "$work/dst" --report none >/dev/null

patterns=(--exclude '~$*' --exclude '*.tmp' --exclude 'Thumbs.db' --exclude 'desktop.ini'
          --exclude '.~lock.*#' --exclude '*.bak' --exclude '*~' --exclude '.#*'
          --exclude '*.swp' --exclude 'build/' --exclude 'node_modules/' --exclude '.git/'
          --exclude '__pycache__/' --exclude '*.py[co]' --exclude 'Photos/raw'
          --exclude '*/cache/' --exclude '**/obj/' --exclude 'd0?/s1?/tmp*'
          --exclude 'a[0-9]*b?.log' --exclude '.DS_Store')

# "WALL_MS CPU_MS" of one no-op run.
time_run() {
    local start end cpu
    sync
    start=${EPOCHREALTIME/./}
    cpu=$(/usr/bin/time -f '%U %S' "$vandrel" --mirror "$work/src" "$work/dst" --report none \
        "$@" 2>&1 >/dev/null | tail -1)
    end=${EPOCHREALTIME/./}
    echo "$(((10#$end - 10#$start) / 1000)) $(awk -v t="$cpu" 'BEGIN {split(t, a, " "); printf "%d", (a[1] + a[2]) * 1000}')"
}
plain=()
filtered=()
for i in $(seq 1 "$reps"); do
    if [ $((i % 2)) = 0 ]; then
        plain+=("$(time_run)")
        filtered+=("$(time_run "${patterns[@]}")")
    else
        filtered+=("$(time_run "${patterns[@]}")")
        plain+=("$(time_run)")
    fi
done
# median FIELD RUNS...: the median of field 1 (wall) or 2 (processor) of "WALL CPU" pairs.
median() {
    local field=$1
    shift
    printf '%s\n' "$@" | awk -v f="$field" '{print $f}' | sort -n |
        awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
for field in 1 2; do
    what=$([ "$field" = 1 ] && echo "wall time" || echo "processor time")
    p=$(median "$field" "${plain[@]}")
    f=$(median "$field" "${filtered[@]}")
    echo "no-op re-run, 50,000 files, $what: without patterns ${p} ms, with 20 patterns" \
        "${f} ms, ratio $(ratio "$f" "$p") (target <= 1.05)"
done
