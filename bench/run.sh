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
#   BENCH_SHARE_REPS    repetitions for the rows on the sshfs share (default: BENCH_REPS)
#   BENCH_TREES which rows to run, of: many flat big small folders loaded rename share share-rtt
#               versions mflat mtree (default all)
#   VANDREL     the program to time (default: build/default/app/vandrel, built first)
#   COPY_BENCH  the file-system layer's copy benchmark (default: build/default/bench/vandrel_copy_bench)
#   BENCH_KEEP  1 keeps the scratch folder afterwards
#   BENCH_RUN_LIMIT  seconds after which a vandrel run is stopped (SIGTERM) and counted as taking
#               at least that long; the destination is then completed by rsync, untimed
#
# The page cache stays warm: every tool reads a source that is in memory. Dirty pages are
# written back (`sync`) before each timed run, outside the timing, so one tool's write-back is
# not charged to the next. On the million-file trees and the 100,000 folders every run goes
# through `/usr/bin/time`, which also gives its peak resident memory.
#
# The share rows serve a folder of the scratch folder through an sshd of the script's own on
# 127.0.0.1 (its own host key, key authentication only), inside a network namespace of the
# script's own, and mount it with sshfs; the round-trip row puts bench/delay_proxy.py between
# them.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
source "$repo/scripts/deps.sh"
ensure_packages "${BENCH_PACKAGES[@]}"

reps="${BENCH_REPS:-5}"
million_reps="${BENCH_MILLION_REPS:-1}"
share_reps="${BENCH_SHARE_REPS:-$reps}"
trees="${BENCH_TREES:-many flat big small folders loaded rename share share-rtt versions mflat mtree}"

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
    ! declare -F share_teardown >/dev/null || share_teardown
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

# 20,000 files of 2 KiB: 50 folders of 100 folders of 4 files (5,050 directories).
make_small() {
    python3 - "$1" "$base_time" <<'EOF_PY'
import os, sys
root, when = sys.argv[1], int(sys.argv[2])
for top in range(50):
    for sub in range(100):
        folder = os.path.join(root, "d%02d" % top, "s%03d" % sub)
        os.makedirs(folder)
        for f in range(4):
            with open(os.path.join(folder, "f%d" % f), "wb") as out:
                out.write(os.urandom(2048))
EOF_PY
}

# 100,000 files of a few bytes, one in each of 100,000 folders.
make_folders() { make_small_files "$1" 100000 1; }

# The folder a user renames: `2025` holding 5,000 files of 210 KiB (1 GiB) in 50 folders, and
# `2024` with 100 files of 4 KiB that stay where they are.
make_rename() {
    local sub
    for sub in $(seq -w 0 49); do
        mkdir -p "$1/2025/m$sub"
        head -c $((100 * 214748)) /dev/urandom | split -b 214748 -a 2 -d - "$1/2025/m$sub/f"
    done
    mkdir -p "$1/2024"
    head -c $((100 * 4096)) /dev/urandom | split -b 4096 -a 2 -d - "$1/2024/f"
}

# 10,000 files of 1 KiB to 1 MiB (evenly spread on a log scale, about 1.4 GiB) in 200 folders.
make_share() {
    python3 - "$1" <<'EOF_PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(22)
for d in range(200):
    folder = os.path.join(root, "d%03d" % d)
    os.makedirs(folder)
    for f in range(50):
        with open(os.path.join(folder, "f%02d" % f), "wb") as out:
            out.write(os.urandom(int(1024 * 1024 ** rng.random())))
EOF_PY
}

# Every hundredth file of the tree (sorted by path): the files a 1 % change touches.
pick_changed() {
    find "$1" -type f | sort | awk 'NR % 100 == 1'
}

# Gives the picked files new content of the same size and a newer modification time.
change_files() {
    change_round=$((change_round + 1))
    python3 - "$1" "$((base_time + 10 * change_round))" <<'EOF_PY'
import os, sys
when = int(sys.argv[2])
with open(sys.argv[1]) as names:
    for name in names.read().splitlines():
        size = os.stat(name).st_size
        with open(name, "r+b") as out:
            out.write(os.urandom(size))
        os.utime(name, (when, when))
EOF_PY
}

# Checking ------------------------------------------------------------------------------------

# The destination equals the source: every file's content (checksums), size, modification
# time, permission bits, owner, link targets, and no entry more or less. Directory times are
# not part of what a mirror copies, nor is the destination's own `.vandrel` (its versions).
check_equal() {
    local src=$1 dst=$2 differences
    differences="$(rsync -n -a -c -O --delete --exclude=/.vandrel --itemize-changes "$src/" "$dst/")"
    if [ -n "$differences" ]; then
        log "MISMATCH between $src and $dst:"
        printf '%s\n' "$differences" | head -20 >&2
        return 1
    fi
}

# Timing --------------------------------------------------------------------------------------

declare -A figure  # "tree scenario tool" -> median in microseconds
declare -A memory  # "tree scenario tool" -> median peak resident set size in KiB
declare -A limited # "tree scenario tool" -> 1 when a run was stopped at BENCH_RUN_LIMIT

median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Runs one tool once and prints its wall time in microseconds. With `measure_memory` set, the
# tool runs under `/usr/bin/time`, whose peak resident set size (KiB) lands in $work/rss: for
# rsync the largest of its three processes. `presync=0` leaves out the write-back before the
# run (the caller made it), `vandrel_args` adds arguments to vandrel's.
measure_memory=0
presync=1
vandrel_args=()
run_limit="${BENCH_RUN_LIMIT:-}"
time_once() {
    local tool=$1 src=$2 dst=$3 start end status=0
    local -a wrap=()
    if [ "$measure_memory" = 1 ]; then
        wrap=(/usr/bin/time -f %M -o "$work/rss")
    fi
    case $tool in
        vandrel | vandrel+sync) [ -z "$run_limit" ] || wrap+=(timeout -s TERM "$run_limit") ;;
    esac
    [ "$presync" = 0 ] || sync
    start=$(now_us)
    case $tool in
        vandrel) "${wrap[@]}" "$VANDREL" --mirror "$src" "$dst" --report none "${vandrel_args[@]}" \
            >/dev/null || status=$? ;;
        vandrel-noversions) "${wrap[@]}" "$VANDREL" --mirror "$src" "$dst" --report none \
            --no-versions --allow-mass-delete >/dev/null || status=$? ;;
        vandrel-versions) "${wrap[@]}" "$VANDREL" --mirror "$src" "$dst" --report none \
            --allow-mass-delete >/dev/null || status=$? ;;
        rsync) "${wrap[@]}" rsync -a --delete "$src/" "$dst/" || status=$? ;;
        cp) "${wrap[@]}" cp -a "$src" "$dst" || status=$? ;;
        # Durable copies: the others leave their data in memory, so they are timed with the
        # `sync` that puts it on the disk.
        vandrel+sync) { "${wrap[@]}" "$VANDREL" --mirror "$src" "$dst" --report none >/dev/null &&
            sync; } || status=$? ;;
        rsync+sync) { "${wrap[@]}" rsync -a --delete "$src/" "$dst/" && sync; } || status=$? ;;
        cp+sync) { "${wrap[@]}" cp -a "$src" "$dst" && sync; } || status=$? ;;
        # Straight to the share's sshd (through the delaying proxy), `dst` being the folder on
        # the server.
        rsync-ssh) in_ns rsync -a --delete -e "ssh -F $share_tmp/ssh_config" "$src/" \
            "vandrel-share-rtt:$dst/" || status=$? ;;
        # The file-system layer alone, copying the tree the way a run's act phase does: every
        # copy flushed before its rename, or each folder's copies staged and committed by one
        # flush. Both end with a flush of the destination.
        layer-durable) "$COPY_BENCH" durable "$src" "$dst" >/dev/null || status=$? ;;
        layer-staged) "$COPY_BENCH" staged "$src" "$dst" >/dev/null || status=$? ;;
    esac
    end=$(now_us)
    if [ "$status" -eq 124 ] && [ -n "$run_limit" ]; then
        touch "$work/limit-reached"
        printf '%s' "$((run_limit * 1000000))"
        return 0
    fi
    if [ "$status" -ne 0 ]; then
        log "$tool exited with status $status"
        return 1
    fi
    printf '%s' "$((end - start))"
}

# Where a tool's copy of a tree lives, and that folder as the script reaches it directly (on the
# server's side for the share rows, where removing through the mount would take minutes).
declare -A current_dst=()
dest_of() {
    local tree=$1 tool=$2 rep=$3 prepare=$4
    case $tree in
        share | share-rtt)
            # A fresh name for every initial run: sshfs caches what it saw under the old one.
            if [ "$prepare" = empty ] || [ -z "${current_dst["$tree $tool"]:-}" ]; then
                local base=$share_mnt
                [ "$tree" = share-rtt ] && base=$share_rtt_mnt
                [ "$tool" = rsync-ssh ] && base=$share_served
                current_dst["$tree $tool"]="$base/$tree.$tool.$rep"
            fi
            printf '%s' "${current_dst["$tree $tool"]}" ;;
        *) printf '%s' "$work/$tree.$tool" ;;
    esac
}
local_of() {
    local path=$1
    case $path in
        "$share_mnt"/*) printf '%s' "$share_served/${path#"$share_mnt"/}" ;;
        "$share_rtt_mnt"/*) printf '%s' "$share_served/${path#"$share_rtt_mnt"/}" ;;
        *) printf '%s' "$path" ;;
    esac
}

# Another process writing 2 GiB to the scratch folder's file system: started after the
# write-back, the timed run begins once 512 MiB of it are written and it goes on meanwhile.
writer_pid=""
start_writer() {
    rm -f "$work/writer.bin"
    sync
    dd if=/dev/zero of="$work/writer.bin" bs=1M count=2048 status=none &
    writer_pid=$!
    local _
    for _ in $(seq 1 300); do
        [ "$(stat -c %s "$work/writer.bin" 2>/dev/null || echo 0)" -lt $((512 << 20)) ] || break
        sleep 0.01
    done
}
stop_writer() {
    [ -n "$writer_pid" ] || return 0
    wait "$writer_pid" || true
    writer_pid=""
    rm -f "$work/writer.bin"
}

# One scenario: `prepare` runs before every repetition of every tool (untimed). The scenarios
# `changed` and `loaded` change 1 % of the files before each repetition; `loaded` times each
# run while another process writes to the file system.
run_scenario() {
    local tree=$1 scenario=$2 tools=$3 prepare=$4 src=$5
    local tool rep us
    declare -A samples=() rss_samples=()
    for rep in $(seq 1 "$scenario_reps"); do
        case $scenario in changed | loaded) change_files "$work/$tree.changed" ;; esac
        # Every other repetition runs the tools in reverse order, so none always comes first
        # after the write-back.
        local order=$tools
        if [ $((rep % 2)) -eq 0 ]; then
            order=$(printf '%s\n' $tools | tac | tr '\n' ' ')
        fi
        for tool in $order; do
            local old="${current_dst["$tree $tool"]:-}"
            local dst
            dst=$(dest_of "$tree" "$tool" "$rep" "$prepare")
            current_dst["$tree $tool"]=$dst
            if [ "$prepare" = empty ]; then
                [ -z "$old" ] || rm -rf "$(local_of "$old")"
                rm -rf "$(local_of "$dst")"
                case $tool in cp | cp+sync) ;; *) mkdir "$dst" ;; esac
            fi
            if [ "$scenario" = loaded ]; then
                start_writer
                us=$(presync=0 time_once "$tool" "$src" "$dst")
                stop_writer
            else
                us=$(time_once "$tool" "$src" "$dst")
            fi
            samples[$tool]+="$us "
            if [ -e "$work/limit-reached" ]; then
                rm -f "$work/limit-reached"
                limited["$tree $scenario $tool"]=1
                log "  $tree $scenario $tool run $rep stopped after $run_limit s; rsync completes it"
                rsync -a --delete "$src/" "$(local_of "$dst")/"
            fi
            local rss=""
            if [ "$measure_memory" = 1 ]; then
                rss=$(tail -1 "$work/rss")
                rss_samples[$tool]+="$rss "
            fi
            case $tool in
                vandrel | vandrel+sync | vandrel-versions | vandrel-noversions)
                    check_equal "$src" "$(local_of "$dst")" ;;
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
    # The durable copies, which the initial targets compare: each followed by `sync`.
    case $tree in
        many) run_scenario "$tree" durable \
            "vandrel+sync rsync+sync cp+sync layer-durable layer-staged" empty "$src" ;;
        big) run_scenario "$tree" durable "vandrel+sync cp+sync" empty "$src" ;;
    esac
    rm -rf "$work/$tree".*sync "$work/$tree".layer-*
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

# The cost of versions (row `versions`): the 1 % re-run of the 50,000 files, and a run that
# deletes 10,000 files of 4 KiB spread over 500 of the 520 folders, each with versions (the default) and with
# --no-versions. With versions the replaced and deleted files are renamed into
# .vandrel/versions/ instead of being unlinked.
run_versions() {
    local tree=versions src="$work/versions.src" tool rep us
    log "Generating $tree in $src"
    make_many "$src"
    find "$src" -exec touch -h -d "@$base_time" {} +
    pick_changed "$src" >"$work/$tree.changed"
    log "Timing $tree ($reps repetitions, warm cache)"
    for tool in vandrel-versions vandrel-noversions; do
        rsync -a "$src/" "$work/$tree.$tool/"
    done
    run_scenario "$tree" changed "vandrel-versions vandrel-noversions" keep "$src"
    declare -A samples=()
    for rep in $(seq 1 "$reps"); do
        for tool in vandrel-versions vandrel-noversions; do
            local dst="$work/$tree.$tool"
            # 20 files of 4 KiB in each of 500 folders, as the tree's own files are.
            local folder
            while IFS= read -r folder; do
                head -c $((20 * 4096)) /dev/urandom | split -b 4096 -a 2 -d - "$dst/$folder/excess"
            done < <(cd "$src" && find . -mindepth 1 -type d | head -500)
            us=$(time_once "$tool" "$src" "$dst")
            samples[$tool]+="$us "
            check_equal "$src" "$dst"
            log "  $tree delete $tool run $rep: $(awk -v u="$us" 'BEGIN { printf "%.3f s", u / 1e6 }')" \
                "load $(cut -d' ' -f1-3 /proc/loadavg)"
        done
    done
    for tool in vandrel-versions vandrel-noversions; do
        # shellcheck disable=SC2086
        figure["$tree delete $tool"]=$(median ${samples[$tool]})
    done
    rm -rf "$src" "$work/$tree".*
    sync
}

wants() { case " $trees " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# 20,000 files in 5,000 small folders: the durable initial mirror and the re-runs.
run_small() {
    local tree=small src="$work/small.src"
    log "Generating $tree in $src"
    make_small "$src"
    find "$src" -exec touch -h -d "@$base_time" {} +
    pick_changed "$src" >"$work/$tree.changed"
    log "Timing $tree ($reps repetitions, warm cache)"
    run_scenario "$tree" initial "vandrel+sync rsync+sync cp+sync" empty "$src"
    mv "$work/$tree.vandrel+sync" "$work/$tree.vandrel"
    mv "$work/$tree.rsync+sync" "$work/$tree.rsync"
    rm -rf "$work/$tree.cp+sync"
    run_scenario "$tree" noop "vandrel rsync" keep "$src"
    run_scenario "$tree" changed "vandrel rsync" keep "$src"
    check_equal "$src" "$work/$tree.rsync"
    rm -rf "$src" "$work/$tree".*
    sync
}

# 100,000 folders of one file: the durable initial mirror and the no-op with their peak memory
# (row `folders`), and the 1 % re-run while another process writes (row `loaded`).
run_folders() {
    local tree=folders src="$work/folders.src"
    log "Generating $tree in $src"
    make_folders "$src"
    pick_changed "$src" >"$work/$tree.changed"
    if wants folders; then
        log "Timing $tree ($reps repetitions, warm cache)"
        measure_memory=1
        run_scenario "$tree" initial "vandrel+sync rsync+sync cp+sync" empty "$src"
        mv "$work/$tree.vandrel+sync" "$work/$tree.vandrel"
        mv "$work/$tree.rsync+sync" "$work/$tree.rsync"
        rm -rf "$work/$tree.cp+sync"
        run_scenario "$tree" noop "vandrel rsync" keep "$src"
        measure_memory=0
    else
        # Any exact copy is the state a mirror leaves; `cp -a` makes it fastest.
        log "Copying $tree (untimed)"
        cp -a "$src" "$work/$tree.vandrel"
        cp -a "$src" "$work/$tree.rsync"
    fi
    if wants loaded; then
        log "Timing $tree 1 % re-run under another writer ($reps repetitions)"
        run_scenario "$tree" loaded "vandrel rsync" keep "$src"
    fi
    check_equal "$src" "$work/$tree.vandrel"
    check_equal "$src" "$work/$tree.rsync"
    rm -rf "$src" "$work/$tree".*
    sync
}

# A renamed top folder: the initial mirror, then `2025` renamed `2025_old` in the source and the
# re-run, then `2025_old` moved into a new folder as `archive/2025` and the re-run, each
# repetition from an empty destination. Each re-run deletes the whole old copy unless it finds
# the move, so the deletion guard is told to let it run.
run_rename() {
    local tree=rename src="$work/rename.src" rep tool us
    declare -A first=() again=() moved=()
    log "Generating $tree in $src"
    make_rename "$src"
    find "$src" -exec touch -h -d "@$base_time" {} +
    log "Timing $tree ($reps repetitions, warm cache)"
    for rep in $(seq 1 "$reps"); do
        for tool in vandrel rsync; do
            local dst="$work/$tree.$tool"
            rm -rf "$dst"
            mkdir "$dst"
            us=$(time_once "$tool" "$src" "$dst")
            first[$tool]+="$us "
            mv "$src/2025" "$src/2025_old"
            local us2
            vandrel_args=(--allow-mass-delete)
            us2=$(time_once "$tool" "$src" "$dst")
            vandrel_args=()
            again[$tool]+="$us2 "
            [ "$tool" = rsync ] || check_equal "$src" "$dst"
            mkdir "$src/archive"
            mv "$src/2025_old" "$src/archive/2025"
            local us3
            vandrel_args=(--allow-mass-delete)
            us3=$(time_once "$tool" "$src" "$dst")
            vandrel_args=()
            moved[$tool]+="$us3 "
            [ "$tool" = rsync ] || check_equal "$src" "$dst"
            mv "$src/archive/2025" "$src/2025"
            rmdir "$src/archive"
            log "  $tree $tool run $rep: initial $(awk -v u="$us" 'BEGIN { printf "%.3f s", u / 1e6 }')," \
                "after the rename $(awk -v u="$us2" 'BEGIN { printf "%.3f s", u / 1e6 }'),"\
                "after the move $(awk -v u="$us3" 'BEGIN { printf "%.3f s", u / 1e6 }')" \
                "load $(cut -d' ' -f1-3 /proc/loadavg)"
        done
    done
    for tool in vandrel rsync; do
        # shellcheck disable=SC2086
        figure["$tree initial $tool"]=$(median ${first[$tool]})
        # shellcheck disable=SC2086
        figure["$tree renamed $tool"]=$(median ${again[$tool]})
        # shellcheck disable=SC2086
        figure["$tree moved $tool"]=$(median ${moved[$tool]})
    done
    rm -rf "$src" "$work/$tree".*
    sync
}

# The share: an sshd of the script's own serving $share_served, reached on 127.0.0.1 at its own
# port, directly and through a proxy that delays each direction by 5 ms; two sshfs mounts of it.
# All of it inside a network namespace of the script's own, so the delay slows nothing else.
share_tmp="" share_served="/nonexistent-share" share_mnt="/nonexistent-mnt" share_rtt_mnt="/nonexistent-rtt"
ns_pid="" sshd_pid="" proxy_pid=""
in_ns() {
    if [ -n "$ns_pid" ]; then
        nsenter -t "$ns_pid" -n -- "$@"
    else
        "$@"
    fi
}
# Starts a command in the background, in the namespace, and sets bg_pid to its own process id
# (nsenter replaces itself with the command, so that id is the command's).
bg_pid=""
bg_in_ns() {
    if [ -n "$ns_pid" ]; then
        nsenter -t "$ns_pid" -n -- "$@" &
    else
        "$@" &
    fi
    bg_pid=$!
}
free_port() {
    in_ns python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
share_setup() {
    share_tmp="$work/share"
    share_served="$share_tmp/served" share_mnt="$share_tmp/mnt" share_rtt_mnt="$share_tmp/mnt-rtt"
    mkdir -p "$share_served" "$share_mnt" "$share_rtt_mnt"
    chmod 700 "$share_tmp"
    if unshare -n true 2>/dev/null; then
        unshare -n sleep 7200 &
        ns_pid=$!
        local _
        for _ in $(seq 1 100); do
            [ "$(readlink "/proc/$ns_pid/ns/net")" = "$(readlink /proc/self/ns/net)" ] || break
            sleep 0.05
        done
        in_ns ip link set lo up
        log "share: network namespace of process $ns_pid"
    else
        log "share: no network namespace here (unshare -n failed), the proxy runs on the machine's loopback"
    fi
    ssh-keygen -q -t ed25519 -N '' -C vandrel-bench-host -f "$share_tmp/host_key"
    ssh-keygen -q -t ed25519 -N '' -C vandrel-bench-client -f "$share_tmp/client_key"
    cp "$share_tmp/client_key.pub" "$share_tmp/authorized_keys"
    printf 'vandrel-share %s\n' "$(cut -d' ' -f1-2 "$share_tmp/host_key.pub")" >"$share_tmp/known_hosts"
    local sshd_port proxy_port
    sshd_port=$(free_port)
    cat >"$share_tmp/sshd_config" <<EOF_CFG
ListenAddress 127.0.0.1:$sshd_port
HostKey $share_tmp/host_key
PidFile $share_tmp/sshd.pid
AuthorizedKeysFile $share_tmp/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF_CFG
    mkdir -p /run/sshd
    bg_in_ns /usr/sbin/sshd -D -e -f "$share_tmp/sshd_config" 2>"$share_tmp/sshd.log"
    sshd_pid=$bg_pid
    proxy_port=$(free_port)
    bg_in_ns python3 "$repo/bench/delay_proxy.py" "$proxy_port" "$sshd_port" 5 7200 >"$share_tmp/proxy.out"
    proxy_pid=$bg_pid
    local host
    for host in vandrel-share vandrel-share-rtt; do
        printf 'Host %s\n  HostName 127.0.0.1\n  Port %s\n  User root\n' "$host" \
            "$([ "$host" = vandrel-share ] && echo "$sshd_port" || echo "$proxy_port")"
        printf '  HostKeyAlias vandrel-share\n  UserKnownHostsFile %s\n  StrictHostKeyChecking yes\n' \
            "$share_tmp/known_hosts"
        printf '  IdentityFile %s\n  IdentitiesOnly yes\n  BatchMode yes\n  PasswordAuthentication no\n' \
            "$share_tmp/client_key"
    done >"$share_tmp/ssh_config"
    local attempt ok=0
    for attempt in $(seq 1 100); do
        [ "$attempt" -eq 1 ] || sleep 0.1
        if in_ns ssh -F "$share_tmp/ssh_config" vandrel-share-rtt true 2>/dev/null; then ok=1; break; fi
    done
    if [ "$ok" != 1 ]; then
        log "share: the sshd does not answer:"
        cat "$share_tmp/sshd.log" >&2
        return 1
    fi
    in_ns sshfs -F "$share_tmp/ssh_config" "vandrel-share:$share_served" "$share_mnt"
    in_ns sshfs -F "$share_tmp/ssh_config" "vandrel-share-rtt:$share_served" "$share_rtt_mnt"
    local start
    start=$(now_us)
    in_ns ssh -F "$share_tmp/ssh_config" vandrel-share-rtt true
    log "share: sshd on 127.0.0.1:$sshd_port, proxy on $proxy_port; one ssh through the proxy" \
        "$((($(now_us) - start) / 1000)) ms"
}
share_teardown() {
    local m
    for m in "$share_mnt" "$share_rtt_mnt"; do
        if mountpoint -q "$m" 2>/dev/null; then
            fusermount3 -u "$m" 2>/dev/null || umount -l "$m" || true
        fi
    done
    local pid
    for pid in $proxy_pid $sshd_pid $ns_pid; do
        kill "$pid" 2>/dev/null || true
    done
    proxy_pid="" sshd_pid="" ns_pid=""
}

# 10,000 files on the share: initial, no-op and 1 % re-run through sshfs (row `share`, against
# rsync onto the same mount; row `share-rtt`, through the 10 ms round trip, against rsync over
# ssh straight to the sshd through the same proxy).
run_share() {
    local src="$work/share.src"
    log "Generating the share tree in $src"
    make_share "$src"
    find "$src" -exec touch -h -d "@$base_time" {} +
    pick_changed "$src" >"$work/share.changed"
    cp "$work/share.changed" "$work/share-rtt.changed"
    share_setup
    scenario_reps=$share_reps
    local tree tools
    for tree in share share-rtt; do
        wants "$tree" || continue
        tools="vandrel rsync"
        [ "$tree" = share-rtt ] && tools="vandrel rsync-ssh"
        log "Timing $tree ($share_reps repetitions, warm cache)"
        run_scenario "$tree" initial "$tools" empty "$src"
        run_scenario "$tree" noop "$tools" keep "$src"
        run_scenario "$tree" changed "$tools" keep "$src"
        local tool
        for tool in $tools; do
            check_equal "$src" "$(local_of "${current_dst["$tree $tool"]}")"
        done
    done
    scenario_reps=$reps
    share_teardown
    rm -rf "$src" "$work/share"
    sync
}

scenario_reps=$reps
log "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
folders_done=0 share_done=0
for tree in $trees; do
    case $tree in
        mflat | mtree) run_million_tree "$tree" ;;
        small) run_small ;;
        rename) run_rename ;;
        folders | loaded) [ "$folders_done" = 1 ] || run_folders; folders_done=1 ;;
        share | share-rtt) [ "$share_done" = 1 ] || run_share; share_done=1 ;;
        versions) run_versions ;;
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
# `cp -a` + `sync`, the 1 GiB copy within 5 % of `cp -a` + `sync`: a durable copy against a
# durable copy, from the durable runs (vandrel + `sync`). The rest has no target of its own.
print_table() {
    local tree scenario any=0
    for tree in $trees; do case $tree in many | flat | big) any=1 ;; esac; done
    [ "$any" = 1 ] || return 0
    printf 'machine: %s cores, %s at %s, warm page cache, median of %s runs, %s\n' "$(nproc)" \
        "$(df -T "$work" | awk 'NR == 2 { print $2 }')" "$work" "$reps" "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf '\n| %-25s | %-8s | %9s | %9s | %9s | %13s | %10s | %-31s |\n' \
        tree scenario vandrel rsync cp vandrel/rsync vandrel/cp target
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' --------------------------- ---------- ----------: \
        ----------: ----------: --------------: -----------: ---------------------------------
    for tree in $trees; do
        case $tree in many | flat | big) ;; *) continue ;; esac
        for scenario in initial noop changed; do
            [ -n "${figure["$tree $scenario vandrel"]:-}" ] || continue
            awk -v tree="$(describe_tree "$tree")" -v scenario="$scenario" -v kind="$tree" \
                -v v="${figure["$tree $scenario vandrel"]}" -v r="${figure["$tree $scenario rsync"]:-}" \
                -v c="${figure["$tree $scenario cp"]:-}" \
                -v dv="${figure["$tree durable vandrel+sync"]:-}" -v dc="${figure["$tree durable cp+sync"]:-}" '
                function secs(u) { return u == "" ? "-" : sprintf("%.3f s", u / 1e6) }
                BEGIN {
                    name = scenario == "noop" ? "no-op" : (scenario == "changed" ? "1 %" : scenario)
                    vr = v / r; vc = c == "" ? "" : v / c
                    goal = ""
                    if (kind != "big" && scenario == "noop") { goal = "<= 0.3 x rsync"; met = vr <= 0.3 }
                    if (kind != "big" && scenario == "changed") { goal = "<= 0.5 x rsync"; met = vr <= 0.5 }
                    if (kind == "many" && scenario == "initial" && dc != "") {
                        goal = sprintf("%.2f <= 0.6 x cp+sync", dv / dc); met = dv / dc <= 0.6 }
                    if (kind == "big" && scenario == "initial" && dc != "") {
                        goal = sprintf("%.2f <= 1.05 x cp+sync", dv / dc); met = dv / dc <= 1.05 }
                    printf "| %-25s | %-8s | %9s | %9s | %9s | %13.2f | %10s | %-31s |\n",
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
    local tree
    for tree in many big; do
        local base=${figure["$tree durable cp+sync"]:-}
        [ -n "$base" ] || continue
        local limit=0.8
        [ "$tree" = big ] && limit=1.05
        printf '\n| %-45s | %9s | %11s | %-18s |\n' "$(describe_tree "$tree"), initial, on the disk" time \
            "x (cp+sync)" target
        printf '|%s|%s|%s|%s|\n' ----------------------------------------------- ----------: \
            ------------: --------------------
        local tool label
        for tool in cp+sync rsync+sync vandrel+sync layer-durable layer-staged; do
            [ -n "${figure["$tree durable $tool"]:-}" ] || continue
            case $tool in
                cp+sync) label='cp -a, then sync' ;;
                rsync+sync) label='rsync -a --delete, then sync' ;;
                vandrel+sync) label='vandrel --mirror, then sync' ;;
                layer-durable) label='file-system layer, each copy flushed' ;;
                layer-staged) label='file-system layer, staged, one flush a folder' ;;
            esac
            awk -v label="$label" -v t="${figure["$tree durable $tool"]}" -v b="$base" -v tool="$tool" \
                -v limit="$limit" '
                BEGIN {
                    goal = (tool ~ /^(vandrel|layer)/) ? ("<= " limit (t / b <= limit + 0 ? " met" : " MISSED")) : "-"
                    printf "| %-45s | %7.3f s | %11.2f | %-18s |\n", label, t / 1e6, t / b, goal
                }'
        done
    done
}

# The rows of small folders, other writers, renamed folders and the share: vandrel against the
# peer each target names, as a factor, with the peak memory where it was measured.
print_new_table() {
    local any=0 tree
    for tree in $trees; do case $tree in small | folders | loaded | rename | share | share-rtt | versions) any=1 ;; esac; done
    [ "$any" = 1 ] || return 0
    printf '\nmedian of %s runs (%s on the share)\n' "$reps" "$share_reps"
    printf '\n| %-34s | %-8s | %9s | %-20s | %9s | %6s | %-19s | %-19s |\n' tree scenario vandrel peer \
        "peer time" ratio "peak (vandrel/peer)" target
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------------------------------ ---------- ----------: \
        ---------------------- ----------: -------: --------------------- ---------------------
    # key label scenario vandrel-key peer-key peer-label limit
    local rows=(
        "small|20,000 x 2 KiB, 5,050 dirs|initial|small initial vandrel+sync|small initial cp+sync|cp -a + sync|0.8"
        "small|20,000 x 2 KiB, 5,050 dirs|initial|small initial vandrel+sync|small initial rsync+sync|rsync -a + sync|-"
        "small|20,000 x 2 KiB, 5,050 dirs|no-op|small noop vandrel|small noop rsync|rsync -a --delete|0.3"
        "small|20,000 x 2 KiB, 5,050 dirs|1 %|small changed vandrel|small changed rsync|rsync -a --delete|-"
        "folders|100,000 x few B, 100,000 dirs|initial|folders initial vandrel+sync|folders initial cp+sync|cp -a + sync|0.8"
        "folders|100,000 x few B, 100,000 dirs|initial|folders initial vandrel+sync|folders initial rsync+sync|rsync -a + sync|mem"
        "folders|100,000 x few B, 100,000 dirs|no-op|folders noop vandrel|folders noop rsync|rsync -a --delete|0.5 mem"
        "loaded|100,000 dirs, another writer|1 %|folders loaded vandrel|folders loaded rsync|rsync -a --delete|0.5"
        "rename|5,000 x 210 KiB, renamed folder|renamed|rename renamed vandrel|rename initial vandrel|vandrel, initial|0.05"
        "rename|5,000 x 210 KiB, renamed folder|renamed|rename renamed vandrel|rename renamed rsync|rsync -a --delete|-"
        "rename|5,000 x 210 KiB, moved folder|moved|rename moved vandrel|rename initial vandrel|vandrel, initial|0.05"
        "rename|5,000 x 210 KiB, moved folder|moved|rename moved vandrel|rename moved rsync|rsync -a --delete|-"
        "share|10,000 x 1 KiB-1 MiB, sshfs|initial|share initial vandrel|share initial rsync|rsync onto the mount|0.5"
        "share|10,000 x 1 KiB-1 MiB, sshfs|no-op|share noop vandrel|share noop rsync|rsync onto the mount|0.5"
        "share|10,000 x 1 KiB-1 MiB, sshfs|1 %|share changed vandrel|share changed rsync|rsync onto the mount|0.5"
        "share-rtt|10,000 x 1 KiB-1 MiB, sshfs 10 ms|initial|share-rtt initial vandrel|share-rtt initial rsync-ssh|rsync -e ssh|3"
        "share-rtt|10,000 x 1 KiB-1 MiB, sshfs 10 ms|no-op|share-rtt noop vandrel|share-rtt noop rsync-ssh|rsync -e ssh|1"
        "share-rtt|10,000 x 1 KiB-1 MiB, sshfs 10 ms|1 %|share-rtt changed vandrel|share-rtt changed rsync-ssh|rsync -e ssh|3"
        "versions|50,000 x 4 KiB, 520 dirs, versions|1 %|versions changed vandrel-versions|versions changed vandrel-noversions|vandrel --no-versions|1.1"
        "versions|50,000 x 4 KiB, 520 dirs, versions|del 10k|versions delete vandrel-versions|versions delete vandrel-noversions|vandrel --no-versions|1.1"
    )
    local row key label scenario vkey pkey plabel limit
    for row in "${rows[@]}"; do
        IFS='|' read -r key label scenario vkey pkey plabel limit <<<"$row"
        wants "$key" || continue
        [ -n "${figure[$vkey]:-}" ] && [ -n "${figure[$pkey]:-}" ] || continue
        awk -v label="$label" -v scenario="$scenario" -v v="${figure[$vkey]}" -v p="${figure[$pkey]}" \
            -v plabel="$plabel" -v limit="$limit" -v vm="${memory[$vkey]:-}" -v pm="${memory[$pkey]:-}" \
            -v vl="${limited[$vkey]:-}" -v pl="${limited[$pkey]:-}" '
            BEGIN {
                ratio = v / p
                # A run stopped at the limit took at least that long.
                vt = sprintf("%s%7.3f s", vl ? ">" : "", v / 1e6); pt = sprintf("%s%7.3f s", pl ? ">" : "", p / 1e6)
                rt = sprintf("%s%.2f", vl ? ">" : (pl ? "<" : ""), ratio)
                goal = ""
                n = split(limit, parts, " ")
                for (i = 1; i <= n; i++) {
                    if (parts[i] == "-") continue
                    if (parts[i] == "mem") {
                        goal = goal (goal == "" ? "" : ", ") "mem " (vm != "" && vm + 0 <= pm + 0 ? "met" : "MISSED")
                    } else {
                        goal = goal (goal == "" ? "" : ", ") "<= " parts[i] " " (ratio <= parts[i] + 0 ? (vl ? "unknown" : "met") : "MISSED")
                    }
                }
                peak = (vm == "" || pm == "") ? "-" : sprintf("%.1f/%.1f MiB", vm / 1024, pm / 1024)
                printf "| %-34s | %-8s | %9s | %-20s | %9s | %6s | %-19s | %-19s |\n",
                    label, scenario, vt, plabel, pt, rt, peak, goal == "" ? "-" : goal
            }'
    done
}

printf '\n'
print_table
print_million_table
print_durable_table
print_new_table
