#!/usr/bin/env bash
# Times `vandrel --mirror` against `rsync -a --delete` and `cp -a` on generated trees, all on one
# file system, in one run: the initial mirror into an empty folder, a no-op re-run, and a re-run
# after 1 % of the files changed. Prints the medians and the ratios as a table. Every vandrel run
# is checked afterwards (content, sizes, times, permissions, links, no excess entries), so a fast
# but wrong run fails the benchmark. Not part of the test run.
#
#   bash bench/run.sh
#
# Environment:
#   BENCH_DIR   scratch folder for the trees (default: a fresh folder under /tmp); needs ~4.5 GiB
#   BENCH_REPS  repetitions per figure, the median is reported (default 5)
#   BENCH_TREES which trees to run, of: many flat big (default all three)
#   VANDREL     the program to time (default: build/default/cli/vandrel, built first)
#   COPY_BENCH  the file-system layer's copy benchmark (default: build/default/bench/vandrel_copy_bench)
#   BENCH_KEEP  1 keeps the scratch folder afterwards
#
# The page cache stays warm: every tool reads a source that is in memory. Dirty pages are
# written back (`sync`) before each timed run, outside the timing, so one tool's write-back is
# not charged to the next.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages rsync

reps="${BENCH_REPS:-5}"
trees="${BENCH_TREES:-many flat big}"

if [ -z "${VANDREL:-}" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}"
    (cd "$repo" && cmake --preset default -G Ninja >/dev/null &&
        cmake --build --preset default -j"${BENCH_JOBS:-6}" >/dev/null)
    VANDREL="$repo/build/default/cli/vandrel"
fi
COPY_BENCH="${COPY_BENCH:-$repo/build/default/bench/vandrel_copy_bench}"
[ -x "$COPY_BENCH" ] || { echo "no copy benchmark at $COPY_BENCH" >&2; exit 2; }
[ -x "$VANDREL" ] || { echo "no program at $VANDREL" >&2; exit 2; }

if [ -n "${BENCH_DIR:-}" ]; then
    mkdir -p "$BENCH_DIR"
    work="$(mktemp -d "$BENCH_DIR/vandrel-bench.XXXXXX")"
else
    work="$(mktemp -d /tmp/vandrel-bench.XXXXXX)"
fi
cleanup() {
    if [ "${BENCH_KEEP:-0}" != 1 ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# Source files carry times a day in the past; each change moves the changed files to a later,
# distinct whole second, so every tool sees them as newer than its copy.
base_time=$(($(date +%s) - 86400))
change_round=0

log() { printf '%s\n' "$*" >&2; }

now_us() {
    local t=${EPOCHREALTIME/./}
    printf '%s' "$((10#$t))"
}

# Generation ----------------------------------------------------------------------------------

# 50,000 files of 4 KiB: 20 folders of 25 folders of 100 files (520 directories).
make_many() {
    local root=$1 top sub
    for top in $(seq -w 0 19); do
        for sub in $(seq -w 0 24); do
            mkdir -p "$root/d$top/s$sub"
            head -c $((100 * 4096)) /dev/urandom | split -b 4096 -a 2 -d - "$root/d$top/s$sub/f"
        done
    done
}

# One flat folder of 20,000 files of 4 KiB.
make_flat() {
    mkdir -p "$1"
    head -c $((20000 * 4096)) /dev/urandom | split -b 4096 -a 5 -d - "$1/f"
}

# One file of 1 GiB.
make_big() {
    mkdir -p "$1"
    head -c $((1024 * 1024 * 1024)) /dev/urandom >"$1/big.bin"
}

# Every hundredth file of the tree (sorted by path): the files a 1 % change touches.
pick_changed() {
    find "$1" -type f | sort | awk 'NR % 100 == 1'
}

# Gives the picked files new content of the same size and a newer modification time.
change_files() {
    local list=$1 file
    change_round=$((change_round + 1))
    while IFS= read -r file; do
        head -c 4096 /dev/urandom >"$file"
    done <"$list"
    xargs -d '\n' touch -d "@$((base_time + 10 * change_round))" <"$list"
}

# Checking ------------------------------------------------------------------------------------

# The destination equals the source: every file's content (checksums), size, modification
# time, permission bits, owner, link targets, and no entry more or less. Directory times are
# not part of what a mirror copies.
check_equal() {
    local src=$1 dst=$2 differences
    differences="$(rsync -n -a -c -O --delete --itemize-changes "$src/" "$dst/")"
    if [ -n "$differences" ]; then
        log "MISMATCH between $src and $dst:"
        printf '%s\n' "$differences" | head -20 >&2
        return 1
    fi
}

# Timing --------------------------------------------------------------------------------------

declare -A figure  # "tree scenario tool" -> median in microseconds

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs one tool once and prints its wall time in microseconds.
time_once() {
    local tool=$1 src=$2 dst=$3 start end status=0
    sync
    start=$(now_us)
    case $tool in
        vandrel) "$VANDREL" --mirror "$src" "$dst" --report none >/dev/null || status=$? ;;
        rsync) rsync -a --delete "$src/" "$dst/" || status=$? ;;
        cp) cp -a "$src" "$dst" || status=$? ;;
        # Durable copies: the others leave their data in memory, so they are timed with the
        # `sync` that puts it on the disk.
        vandrel+sync) { "$VANDREL" --mirror "$src" "$dst" --report none >/dev/null && sync; } ||
            status=$? ;;
        rsync+sync) { rsync -a --delete "$src/" "$dst/" && sync; } || status=$? ;;
        cp+sync) { cp -a "$src" "$dst" && sync; } || status=$? ;;
        # The file-system layer alone, copying the tree the way a run's act phase does: every
        # copy flushed before its rename, or each folder's copies staged and committed by one
        # flush. Both end with a flush of the destination.
        layer-durable) "$COPY_BENCH" durable "$src" "$dst" >/dev/null || status=$? ;;
        layer-staged) "$COPY_BENCH" staged "$src" "$dst" >/dev/null || status=$? ;;
    esac
    end=$(now_us)
    if [ "$status" -ne 0 ]; then
        log "$tool exited with status $status"
        return 1
    fi
    printf '%s' "$((end - start))"
}

# One scenario: `prepare` runs before every repetition of every tool (untimed).
run_scenario() {
    local tree=$1 scenario=$2 tools=$3 prepare=$4 src=$5
    local tool rep us
    declare -A samples=()
    for rep in $(seq 1 "$reps"); do
        if [ "$scenario" = changed ]; then
            change_files "$work/$tree.changed"
        fi
        # Every other repetition runs the tools in reverse order, so none always comes first
        # after the write-back.
        local order=$tools
        if [ $((rep % 2)) -eq 0 ]; then
            order=$(printf '%s\n' $tools | tac | tr '\n' ' ')
        fi
        for tool in $order; do
            local dst="$work/$tree.$tool"
            if [ "$prepare" = empty ]; then
                rm -rf "$dst"
                case $tool in cp | cp+sync) ;; *) mkdir "$dst" ;; esac
            fi
            us=$(time_once "$tool" "$src" "$dst")
            samples[$tool]+="$us "
            case $tool in
                vandrel | vandrel+sync) check_equal "$src" "$dst" ;;
                # The layer copies files and folders; folder times are not part of a mirror.
                layer-*) check_equal "$src" "$dst" ;;
            esac
            log "  $tree $scenario $tool run $rep: $(awk -v u="$us" 'BEGIN { printf "%.3f s", u / 1e6 }')"
        done
    done
    for tool in $tools; do
        # shellcheck disable=SC2086
        figure["$tree $scenario $tool"]=$(median ${samples[$tool]})
    done
}

run_tree() {
    local tree=$1 src="$work/$1.src"
    log "Generating $tree in $src"
    "make_$tree" "$src"
    find "$src" -exec touch -h -d "@$base_time" {} +
    pick_changed "$src" >"$work/$tree.changed"

    log "Timing $tree ($reps repetitions, warm cache)"
    run_scenario "$tree" initial "vandrel rsync cp" empty "$src"
    rm -rf "$work/$tree.cp"
    if [ "$tree" = many ]; then
        run_scenario "$tree" durable "vandrel+sync rsync+sync cp+sync layer-durable layer-staged" \
            empty "$src"
        rm -rf "$work/$tree".*sync "$work/$tree".layer-*
    fi
    run_scenario "$tree" noop "vandrel rsync" keep "$src"
    if [ "$tree" != big ]; then
        run_scenario "$tree" changed "vandrel rsync" keep "$src"
    fi
    # One more check, after the re-runs; the rsync copy as well, so both tools did the same.
    check_equal "$src" "$work/$tree.vandrel"
    check_equal "$src" "$work/$tree.rsync"
    rm -rf "$src" "$work/$tree.vandrel" "$work/$tree.rsync"
    sync
}

for tree in $trees; do
    run_tree "$tree"
done

# Report --------------------------------------------------------------------------------------

describe_tree() {
    case $1 in
        many) printf '50,000 x 4 KiB, 520 dirs' ;;
        flat) printf '20,000 x 4 KiB, one dir' ;;
        big) printf 'one 1 GiB file' ;;
    esac
}

# Target for vandrel's time against rsync's (and cp's), as a factor: no-op at most 0.5 of rsync,
# initial and 1 % re-run below 1.0 of rsync, the 1 GiB copy at most 1.1 of cp.
print_table() {
    local tree scenario
    printf 'machine: %s cores, %s at %s, warm page cache, median of %s runs, %s\n' "$(nproc)" \
        "$(df -T "$work" | awk 'NR == 2 { print $2 }')" "$work" "$reps" "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf '\n| %-25s | %-8s | %9s | %9s | %9s | %13s | %10s | %-24s |\n' \
        tree scenario vandrel rsync cp vandrel/rsync vandrel/cp target
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' --------------------------- ---------- ----------: \
        ----------: ----------: --------------: -----------: --------------------------
    for tree in $trees; do
        for scenario in initial noop changed; do
            [ -n "${figure["$tree $scenario vandrel"]:-}" ] || continue
            awk -v tree="$(describe_tree "$tree")" -v scenario="$scenario" -v big="$tree" \
                -v v="${figure["$tree $scenario vandrel"]}" -v r="${figure["$tree $scenario rsync"]:-}" \
                -v c="${figure["$tree $scenario cp"]:-}" '
                function secs(u) { return u == "" ? "-" : sprintf("%.3f s", u / 1e6) }
                BEGIN {
                    name = scenario == "noop" ? "no-op" : (scenario == "changed" ? "1 %" : scenario)
                    vr = v / r; vc = c == "" ? "" : v / c
                    if (scenario == "noop") { goal = "<= 0.5 x rsync"; met = vr <= 0.5 }
                    else { goal = "< rsync"; met = vr < 1 }
                    if (big == "big" && scenario == "initial") {
                        goal = goal ", <= 1.1 x cp"; met = met && vc <= 1.1
                    }
                    printf "| %-25s | %-8s | %9s | %9s | %9s | %13.2f | %10s | %-24s |\n",
                        tree, name, secs(v), secs(r), secs(c), vr,
                        vc == "" ? "-" : sprintf("%.2f", vc), goal (met ? " met" : " MISSED")
                }'
        done
    done
}

# The initial mirror made durable, against the others followed by `sync`.
print_durable_table() {
    local base=${figure["many durable cp+sync"]:-}
    [ -n "$base" ] || return 0
    printf '\n| %-45s | %9s | %11s | %-18s |\n' "50,000 x 4 KiB, initial, on the disk" time "x (cp+sync)" target
    printf '|%s|%s|%s|%s|\n' ----------------------------------------------- ----------: \
        ------------: --------------------
    local tool label
    for tool in cp+sync rsync+sync vandrel+sync layer-durable layer-staged; do
        case $tool in
            cp+sync) label='cp -a, then sync' ;;
            rsync+sync) label='rsync -a --delete, then sync' ;;
            vandrel+sync) label='vandrel --mirror, then sync' ;;
            layer-durable) label='file-system layer, each copy flushed' ;;
            layer-staged) label='file-system layer, staged, one flush a folder' ;;
        esac
        awk -v label="$label" -v t="${figure["many durable $tool"]}" -v b="$base" -v tool="$tool" '
            BEGIN {
                goal = (tool ~ /^(vandrel|layer)/) ? (t / b <= 0.8 ? "<= 0.8 met" : "<= 0.8 MISSED") : "-"
                printf "| %-45s | %7.3f s | %11.2f | %-18s |\n", label, t / 1e6, t / b, goal
            }'
    done
}

printf '\n'
print_table
print_durable_table
