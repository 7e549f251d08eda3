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
#   BENCH_DIR   scratch folder for the trees (default: a fresh folder under /tmp); needs ~4.5 GiB,
#               and 3 million inodes and ~12 GiB for the million-file trees
#   BENCH_REPS  repetitions per figure, the median is reported (default 5)
#   BENCH_MILLION_REPS  repetitions for the million-file trees (default 1)
#   BENCH_TREES which trees to run, of: many flat big mflat mtree (default all five)
#   VANDREL     the program to time (default: build/default/app/vandrel, built first)
#   COPY_BENCH  the file-system layer's copy benchmark (default: build/default/bench/vandrel_copy_bench)
#   BENCH_KEEP  1 keeps the scratch folder afterwards
#
# The page cache stays warm: every tool reads a source that is in memory. Dirty pages are
# written back (`sync`) before each timed run, outside the timing, so one tool's write-back is
# not charged to the next. On the million-file trees every run goes through `/usr/bin/time`,
# which also gives its peak resident memory.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages rsync time python3

reps="${BENCH_REPS:-5}"
million_reps="${BENCH_MILLION_REPS:-1}"
trees="${BENCH_TREES:-many flat big mflat mtree}"

if [ -z "${VANDREL:-}" ]; then
    ensure_packages "${BUILD_PACKAGES[@]}"
    (cd "$repo" && cmake --preset default -G Ninja >/dev/null &&
        cmake --build --preset default -j"${BENCH_JOBS:-6}" >/dev/null)
    VANDREL="$repo/build/default/app/vandrel"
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

# Files of a few bytes (their own number), `dirs` folders of `files` each (none: all in the root),
# every entry with the base time. Python, since a process per file would take an hour.
make_small_files() {
    python3 - "$1" "$2" "$3" "$base_time" <<'EOF'
import os, sys
root, dirs, files, when = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
os.makedirs(root)
folders = [root] if dirs == 0 else [os.path.join(root, "d%04d" % d) for d in range(dirs)]
number = 0
for folder in folders:
    if folder != root:
        os.mkdir(folder)
    for f in range(files):
        path = os.path.join(folder, "f%07d" % number)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, b"%d\n" % number)
        os.close(fd)
        os.utime(path, (when, when))
        number += 1
for folder in reversed(folders):
    os.utime(folder, (when, when))
EOF
}

# 1,000,000 files of a few bytes in one folder.
make_mflat() { make_small_files "$1" 0 1000000; }

# 1,000,000 files of a few bytes: 1,000 folders of 1,000 files.
make_mtree() { make_small_files "$1" 1000 1000; }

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
declare -A memory  # "tree scenario tool" -> median peak resident set size in KiB

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs one tool once and prints its wall time in microseconds. With `measure_memory` set, the
# tool runs under `/usr/bin/time`, whose peak resident set size (KiB) lands in $work/rss: for
# rsync the largest of its three processes.
measure_memory=0
time_once() {
    local tool=$1 src=$2 dst=$3 start end status=0
    local -a wrap=()
    if [ "$measure_memory" = 1 ]; then
        wrap=(/usr/bin/time -f %M -o "$work/rss")
    fi
    sync
    start=$(now_us)
    case $tool in
        vandrel) "${wrap[@]}" "$VANDREL" --mirror "$src" "$dst" --report none >/dev/null || status=$? ;;
        rsync) "${wrap[@]}" rsync -a --delete "$src/" "$dst/" || status=$? ;;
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
    declare -A samples=() rss_samples=()
    for rep in $(seq 1 "$scenario_reps"); do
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
            local rss=""
            if [ "$measure_memory" = 1 ]; then
                rss=$(tail -1 "$work/rss")
                rss_samples[$tool]+="$rss "
            fi
            case $tool in
                vandrel | vandrel+sync) check_equal "$src" "$dst" ;;
                # The layer copies files and folders; folder times are not part of a mirror.
                layer-*) check_equal "$src" "$dst" ;;
            esac
            log "  $tree $scenario $tool run $rep: $(awk -v u="$us" 'BEGIN { printf "%.3f s", u / 1e6 }')" \
                "${rss:+(peak $rss KiB) }load $(cut -d' ' -f1-3 /proc/loadavg)"
        done
    done
    for tool in $tools; do
        # shellcheck disable=SC2086
        figure["$tree $scenario $tool"]=$(median ${samples[$tool]})
        if [ -n "${rss_samples[$tool]:-}" ]; then
            # shellcheck disable=SC2086
            memory["$tree $scenario $tool"]=$(median ${rss_samples[$tool]})
        fi
    done
}

# The million-file trees: initial and no-op, vandrel and rsync, time and peak memory.
run_million_tree() {
    local tree=$1 src="$work/$1.src" start
    log "Generating $tree in $src"
    start=$(now_us)
    "make_$tree" "$src"
    log "  generated in $((($(now_us) - start) / 1000000)) s"
    log "Timing $tree ($million_reps repetitions, warm cache)"
    scenario_reps=$million_reps measure_memory=1
    run_scenario "$tree" initial "vandrel rsync" empty "$src"
    run_scenario "$tree" noop "vandrel rsync" keep "$src"
    scenario_reps=$reps measure_memory=0
    check_equal "$src" "$work/$tree.rsync"
    rm -rf "$src" "$work/$tree.vandrel" "$work/$tree.rsync"
    sync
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

scenario_reps=$reps
log "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for tree in $trees; do
    case $tree in
        mflat | mtree) run_million_tree "$tree" ;;
        *) run_tree "$tree" ;;
    esac
done
log "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

# Report --------------------------------------------------------------------------------------

describe_tree() {
    case $1 in
        many) printf '50,000 x 4 KiB, 520 dirs' ;;
        flat) printf '20,000 x 4 KiB, one dir' ;;
        big) printf 'one 1 GiB file' ;;
        mflat) printf '1,000,000 x few B, one dir' ;;
        mtree) printf '1,000,000 x few B, 1000 dirs' ;;
    esac
}

# Targets for vandrel's time, as factors: no-op at most 0.3 of rsync and the 1 % re-run at most
# 0.5 of rsync (both trees of many files), the initial mirror of the 520 folders at most 0.6 of
# `cp -a`, the 1 GiB copy within 5 % of `cp -a`. The rest has no target of its own.
print_table() {
    local tree scenario any=0
    for tree in $trees; do case $tree in many | flat | big) any=1 ;; esac; done
    [ "$any" = 1 ] || return 0
    printf 'machine: %s cores, %s at %s, warm page cache, median of %s runs, %s\n' "$(nproc)" \
        "$(df -T "$work" | awk 'NR == 2 { print $2 }')" "$work" "$reps" "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf '\n| %-25s | %-8s | %9s | %9s | %9s | %13s | %10s | %-22s |\n' \
        tree scenario vandrel rsync cp vandrel/rsync vandrel/cp target
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' --------------------------- ---------- ----------: \
        ----------: ----------: --------------: -----------: ------------------------
    for tree in $trees; do
        case $tree in mflat | mtree) continue ;; esac
        for scenario in initial noop changed; do
            [ -n "${figure["$tree $scenario vandrel"]:-}" ] || continue
            awk -v tree="$(describe_tree "$tree")" -v scenario="$scenario" -v kind="$tree" \
                -v v="${figure["$tree $scenario vandrel"]}" -v r="${figure["$tree $scenario rsync"]:-}" \
                -v c="${figure["$tree $scenario cp"]:-}" '
                function secs(u) { return u == "" ? "-" : sprintf("%.3f s", u / 1e6) }
                BEGIN {
                    name = scenario == "noop" ? "no-op" : (scenario == "changed" ? "1 %" : scenario)
                    vr = v / r; vc = c == "" ? "" : v / c
                    goal = ""
                    if (kind != "big" && scenario == "noop") { goal = "<= 0.3 x rsync"; met = vr <= 0.3 }
                    if (kind != "big" && scenario == "changed") { goal = "<= 0.5 x rsync"; met = vr <= 0.5 }
                    if (kind == "many" && scenario == "initial") { goal = "<= 0.6 x cp"; met = vc <= 0.6 }
                    if (kind == "big" && scenario == "initial") { goal = "<= 1.05 x cp"; met = vc <= 1.05 }
                    printf "| %-25s | %-8s | %9s | %9s | %9s | %13.2f | %10s | %-22s |\n",
                        tree, name, secs(v), secs(r), secs(c), vr,
                        vc == "" ? "-" : sprintf("%.2f", vc), goal == "" ? "-" : goal (met ? " met" : " MISSED")
                }'
        done
    done
}

# The million-file trees: time and peak memory, target faster than rsync with no more memory.
print_million_table() {
    local tree scenario any=0
    for tree in $trees; do case $tree in mflat | mtree) any=1 ;; esac; done
    [ "$any" = 1 ] || return 0
    printf '\nmillion-file trees: %s cores, %s, warm page cache, median of %s runs, peak resident memory\n' \
        "$(nproc)" "$(df -T "$work" | awk 'NR == 2 { print $2 }')" "$million_reps"
    printf '\n| %-28s | %-8s | %9s | %9s | %13s | %12s | %12s | %-25s |\n' tree scenario vandrel \
        rsync vandrel/rsync "vandrel peak" "rsync peak" target
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------------------------ ---------- ----------: \
        ----------: --------------: -------------: -------------: ---------------------------
    for tree in $trees; do
        case $tree in mflat | mtree) ;; *) continue ;; esac
        for scenario in initial noop; do
            awk -v tree="$(describe_tree "$tree")" -v scenario="$scenario" \
                -v v="${figure["$tree $scenario vandrel"]}" -v r="${figure["$tree $scenario rsync"]}" \
                -v vm="${memory["$tree $scenario vandrel"]}" -v rm="${memory["$tree $scenario rsync"]}" '
                BEGIN {
                    name = scenario == "noop" ? "no-op" : scenario
                    printf "| %-28s | %-8s | %7.3f s | %7.3f s | %13.2f | %8.1f MiB | %8.1f MiB | %-25s |\n",
                        tree, name, v / 1e6, r / 1e6, v / r, vm / 1024, rm / 1024,
                        "faster " (v < r ? "met" : "MISSED") ", memory " (vm <= rm ? "met" : "MISSED")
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
print_million_table
print_durable_table
