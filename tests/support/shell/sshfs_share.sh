# Sourced: a folder served by an sshd of the test's own on 127.0.0.1 and mounted with sshfs, in
# the current mount namespace (the caller runs inside `unshare -m`). Needs root, sshfs, sshd.
#   share_up WORK [logged]   serves WORK/share at WORK/mnt; exits 77 when the server or the
#                     mount cannot be had; sets $share, $mnt and $share_server (the sshd's pid);
#                     logged: the sftp-server writes every request it gets to $share_log
#   share_processes   the pids serving the mount (the sshd and its sessions)
#   share_stop / share_answer   SIGSTOP / SIGCONT them: a server that stops answering
#   share_down        answers again and takes everything down (trapped on EXIT by share_up)
#   share_needs       exits 77 with the reason where this machine cannot have such a share
#   share_flushed_before_rename REQUESTS FOLDER COUNT   true when the server's log REQUESTS
#                     shows each copy's temporary file flushed (fsync@openssh.com) before its
#                     rename, for all COUNT files of FOLDER; prints what it found
#   share_process_gone PID   true once PID has exited (a zombie not yet collected counts; only a
#                     thread the share holds in the kernel may linger)
#   share_make_files FOLDER COUNT SIZE [FOLDERS]   COUNT files of SIZE random bytes, spread over
#                     FOLDERS subfolders when given

share_needs() {
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: needs root for a mount namespace and FUSE"; exit 77
    elif ! command -v sshfs >/dev/null || [ ! -x /usr/sbin/sshd ] || [ ! -c /dev/fuse ]; then
        echo "SKIP: sshfs, openssh-server or /dev/fuse missing"; exit 77
    elif ! unshare -m true 2>/dev/null; then
        echo "SKIP: no mount namespace here"; exit 77
    fi
}

share_make_files() {
    python3 - "$@" <<'PY'
import os, sys
root, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
folders = int(sys.argv[4]) if len(sys.argv) > 4 else 0
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % folders)) if folders else root
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d" % i), "wb") as f:
        f.write(os.urandom(size))
PY
}

share_flushed_before_rename() {
    python3 - "$@" <<'PY'
import os, re, sys
flushed, placed = set(), 0
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r'fsync "([^"]*)"', line)
    if m:
        flushed.add(m.group(1))
    m = re.search(r'rename old "([^"]*)" new "([^"]*)"', line)
    if m:
        if m.group(1) in flushed:
            placed += 1
        else:
            print("renamed before its flush: %s -> %s" % m.groups())
names = [n for n in os.listdir(sys.argv[2]) if n != ".vandrel"]  # the run's own folder
print("copies flushed at the server before their rename: %d of %d" % (placed, len(names)))
sys.exit(0 if placed == len(names) == int(sys.argv[3]) else 1)
PY
}

share_process_gone() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

share_wait_until() {  # share_wait_until SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

share_descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1"); do
        echo "$child"
        share_descendants "$child"
    done
}

share_processes() {
    echo "$share_server"
    share_descendants "$share_server"
}

share_stop() {
    local p
    for p in $(share_processes); do kill -STOP "$p"; done
}

share_answer() {
    local p
    for p in $(share_processes); do kill -CONT "$p" 2>/dev/null; done
}

share_down() {
    share_answer
    fusermount3 -u -z "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null
    if [ -n "${share_sshfs:-}" ]; then
        kill "$share_sshfs" 2>/dev/null
        wait "$share_sshfs" 2>/dev/null
    fi
    kill "$share_server" 2>/dev/null
    wait "$share_server" 2>/dev/null
}

share_up() {
    local work=$1
    local subsystem=internal-sftp
    share=$work/share
    mnt=$work/mnt
    mkdir -p "$share" "$mnt" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey" || exit 77
    ssh-keygen -q -t ed25519 -N '' -f "$work/userkey" || exit 77
    cp "$work/userkey.pub" "$work/authorized_keys"
    share_log=$work/sftp.log
    if [ "${2:-}" = logged ]; then
        [ -x /usr/lib/openssh/sftp-server ] || { echo "SKIP: no sftp-server"; exit 77; }
        printf '#!/bin/sh\nexec /usr/lib/openssh/sftp-server -e -l DEBUG3 2>>"%s"\n' \
            "$share_log" >"$work/sftp-logged"
        chmod +x "$work/sftp-logged"
        subsystem=$work/sftp-logged
    fi
    local port
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/hostkey
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $work/sshd.pid
Subsystem sftp $subsystem
CONFIG
    /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
    share_server=$!
    share_sshfs=""
    trap share_down EXIT
    local options=(-o IdentityFile="$work/userkey" -o StrictHostKeyChecking=no
                   -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR)
    if ! share_wait_until 30 ssh "${options[@]}" -p "$port" root@127.0.0.1 true 2>/dev/null; then
        echo "SKIP: the test's own sshd did not answer"; cat "$work/sshd.log"; exit 77
    fi
    touch "$share/.mounted"
    sshfs -f -o "port=$port,IdentityFile=$work/userkey,StrictHostKeyChecking=no" \
        -o "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR" \
        "root@127.0.0.1:$share" "$mnt" 2>"$work/sshfs.log" &
    share_sshfs=$!
    if ! share_wait_until 30 test -e "$mnt/.mounted"; then
        echo "SKIP: sshfs could not mount the share"; cat "$work/sshfs.log"; exit 77
    fi
}
