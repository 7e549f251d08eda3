#!/usr/bin/env bash
# The cost of exclusion patterns: the no-op re-run of the 50,000-file tree (20 folders of 25
# folders of 100 files of 4 KiB) without patterns and with 20 patterns that match nothing in it,
# alternating, in one run on one file system. Prints the medians and their ratio.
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
"$vandrel" --mirror "$work/src" "$work/dst" --report none >/dev/null

patterns=(--exclude '~$*' --exclude '*.tmp' --exclude 'Thumbs.db' --exclude 'desktop.ini'
          --exclude '.~lock.*#' --exclude '*.bak' --exclude '*~' --exclude '.#*'
          --exclude '*.swp' --exclude 'build/' --exclude 'node_modules/' --exclude '.git/'
          --exclude '__pycache__/' --exclude '*.py[co]' --exclude 'Photos/raw'
          --exclude '*/cache/' --exclude '**/obj/' --exclude 'd0?/s1?/tmp*'
          --exclude 'a[0-9]*b?.log' --exclude '.DS_Store')

time_run() {
    local start end
    sync
    start=${EPOCHREALTIME/./}
    "$vandrel" --mirror "$work/src" "$work/dst" --report none "$@" >/dev/null
    end=${EPOCHREALTIME/./}
    echo $(((10#$end - 10#$start) / 1000))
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
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
p=$(median "${plain[@]}")
f=$(median "${filtered[@]}")
echo "no-op re-run, 50,000 files: without patterns ${p} ms, with 20 patterns ${f} ms," \
    "ratio $(awk -v a="$f" -v b="$p" 'BEGIN {printf "%.3f", a / b}') (target <= 1.05)"
echo "without: ${plain[*]}"
echo "with:    ${filtered[*]}"
