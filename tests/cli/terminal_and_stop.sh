#!/usr/bin/env bash
# The terminal and a stop, with the built program. `progress`: the progress line through a real
# pseudo-terminal on standard error (its redraw rate, its first text, nothing of it when standard
# error is a file) and --quiet. `stop`: SIGTERM during one long copy (the abandoned copy's
# failure line, the count, the stop said in the summary and the report, exit status 4).
set -euo pipefail
vandrel=$1
part=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

case $part in
progress)
    python3 - "$work/src" <<'PY'
import os, sys
for d in range(20):
    os.makedirs(os.path.join(sys.argv[1], "d%02d" % d))
    for i in range(200):
        with open(os.path.join(sys.argv[1], "d%02d" % d, "f%03d" % i), "wb") as f:
            f.write(b"x" * 1000)
PY
    mkdir "$work/dst"
    # Standard error on a pseudo-terminal, standard output in a file: every chunk of the
    # terminal with the time it came.
    python3 - "$vandrel" "$work" <<'PY' || failures=$((failures + 1))
import os, pty, re, subprocess, sys, time
vandrel, work = sys.argv[1], sys.argv[2]
def run(args, name):
    master, slave = pty.openpty()
    with open(os.path.join(work, name + ".out"), "wb") as out:
        started = time.monotonic()
        process = subprocess.Popen([vandrel] + args, stdout=out, stderr=slave,
                                   stdin=subprocess.DEVNULL)
        os.close(slave)
        terminal = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            terminal += chunk
        status = process.wait()
        elapsed = time.monotonic() - started
    os.close(master)
    return status, terminal.decode("utf-8"), elapsed, open(os.path.join(work, name + ".out"), encoding="utf-8").read()

problems = []
status, terminal, elapsed, out = run(["--mirror", work + "/src", work + "/dst", "--report", "none"], "full")
draws = re.findall(r"\r(進行状況 [^\r\x1b]*)\x1b\[K", terminal)
if status != 0:
    problems.append("exit %d" % status)
if not draws:
    problems.append("no progress line on the terminal: %r" % terminal[:300])
else:
    # The first drawing already knows the plan: nothing done of all the files and their bytes.
    if draws[0] != "進行状況 0/4,020 件, 0 B/3.8 MB (0%)":
        problems.append("first progress line: %r" % draws[0])
    # At most five a second, however many action lines the run wrote.
    if len(draws) > elapsed * 5 + 2:
        problems.append("%d redraws in %.2f s" % (len(draws), elapsed))
    # The share only grows, is never behind the actions reported (the bytes of copies written
    # ahead of their lines may put it ahead), and is 100% only when everything is done.
    last = 0
    for draw in draws:
        done, planned, percent = re.match(r"進行状況 ([0-9,]+)/([0-9,]+) 件.*\(([0-9]+)%\)", draw).groups()
        done, planned, percent = int(done.replace(",", "")), int(planned.replace(",", "")), int(percent)
        if percent < last or percent < done * 100 // planned - 1 or (percent == 100) != (done == planned):
            problems.append("a share that is not the work done: %r" % draw)
        last = percent
if out.count("Copy : ") != 4000 or out.count("Create Directory : ") != 20:
    problems.append("action lines: %d copies" % out.count("Copy : "))
if not terminal.endswith("\r\x1b[K"):
    problems.append("the progress line was not erased at the end: %r" % terminal[-80:])
print("progress: %d redraws for 4,020 actions in %.2f s" % (len(draws), elapsed))

# --quiet: no action line for what worked, no progress line; the failure, its reason and the
# summary stay.
os.mkfifo(os.path.join(work, "src", "pipe"))
os.remove(os.path.join(work, "src", "d00", "f000"))
status, terminal, elapsed, out = run(["--mirror", work + "/src", work + "/dst", "--report", "none", "--quiet"], "quiet")
if status != 1:
    problems.append("--quiet: exit %d" % status)
if "進行状況" in terminal:
    problems.append("--quiet drew a progress line")
lines = out.splitlines()
if lines[:3] != ["Copy : %s/src/pipe...Failure !!" % work, "ミラーリング終了。",
                 "1個のエラーが発生しました。"] or len(lines) != 4:
    problems.append("--quiet printed: %r" % lines)
if "  理由: " in out:
    problems.append("--quiet put a reason on standard output")
if not re.fullmatch(r"コピー 0 個 \(0 B\)、フォルダ作成 0 個、削除 1 個、所要時間 \d+秒", lines[-1]):
    problems.append("--quiet counts: %r" % lines[-1])
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
    # Standard error that is no terminal gets no progress line at all.
    rm -rf "$work/dst"
    mkdir "$work/dst"
    "$vandrel" --mirror "$work/src" "$work/dst" --report none >/dev/null 2>"$work/err" || true
    if grep -q "進行状況" "$work/err"; then fail "a progress line on a standard error that is a file"; fi
    ;;
stop)
    mkdir "$work/src" "$work/dst"
    printf 'small' >"$work/src/a.txt"
    # One copy long enough to be under way when the signal comes.
    head -c 536870912 /dev/zero | tr '\0' 'v' >"$work/src/big.bin"
    "$vandrel" --mirror "$work/src" "$work/dst" --report-file "$work/Report.txt" \
        >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 1 1000); do
        find "$work/dst" -name '.vandrel-*' -size +1k | grep -q . && break
        sleep 0.005
    done
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 4 ] || fail "SIGTERM: exit $status, not 4"
    line="Copy : $work/src/big.bin...Failure !!"
    grep -qxF "$line" "$work/out" || fail "SIGTERM: no failure line for the abandoned copy"
    grep -qxF "  理由: ミラーリングの中止により中断しました" "$work/err" || fail "SIGTERM: no reason"
    grep -qxF "1個のエラーが発生しました。" "$work/out" || fail "SIGTERM: the abandoned copy is not counted"
    grep -qxF "ミラーリングを中止しました。" "$work/out" || fail "SIGTERM: the summary does not say it stopped"
    grep -qx 'コピー [01] 個 ([0-9.]* [KM]\?B)、フォルダ作成 0 個、削除 0 個、所要時間 [0-9]*秒' "$work/out" ||
        fail "SIGTERM: no counts line"
    # The report: the failure line, the stop, then the end banner.
    python3 - "$work/Report.txt" "$line" <<'PY' || fail "SIGTERM: the report"
import sys
report = open(sys.argv[1], encoding="utf-8", newline="").read()
tail = sys.argv[2] + "\r\nミラーリングを中止しました。\r\n\r\n=====================ミラーリング終了"
assert tail in report, report
PY
    [ ! -e "$work/dst/big.bin" ] || fail "SIGTERM: the abandoned copy is in place"
    if find "$work/dst" -name '.vandrel-*' | grep -q .; then fail "SIGTERM: a temporary file is left"; fi
    cat "$work/out" "$work/err"
    ;;
*)
    echo "unknown part $part" >&2
    exit 2
    ;;
esac
[ "$failures" = 0 ] && echo "terminal and stop ($part): ok"
exit "$failures"
