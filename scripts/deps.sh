# Installs the Debian packages named in the arguments that are missing. Sourced by the scripts.
# Another apt-get, or the system's own updates, may hold the package locks meanwhile: each call
# waits up to ten minutes for them instead of failing at once.
APT_LOCK_WAIT=600

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt-get update with the wait: it does not wait for the lock of the package lists by itself
# (apt 2.6 waits only for dpkg's lock), so it is tried again while another process holds it.
apt_update() {
    local deadline=$((SECONDS + APT_LOCK_WAIT))
    local errors
    errors=$(mktemp)
    until as_root env LC_ALL=C apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT update -qq 2>"$errors"; do
        if ! grep -q 'Could not get lock' "$errors" || [ $SECONDS -ge $deadline ]; then
            cat "$errors" >&2
            rm -f "$errors"
            return 1
        fi
        sleep 1
    done
    cat "$errors" >&2
    rm -f "$errors"
}

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing ${missing[*]}" >&2
    apt_update || return 1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$APT_LOCK_WAIT \
        install -y -qq "${missing[@]}"
}

# What building the Linux program needs.
BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
                fonts-ipafont-gothic fontconfig)
# What the tests need on top; the window's test on a real X server needs a virtual one, a
# tool that finds and drives its window, and one that photographs it. The disks people back up
# to (FAT through FUSE, exFAT on a loop device), ACLs, the ext4 image of the power-loss test,
# and an sshfs share of a local sshd whose server stops answering.
TEST_PACKAGES=(libgtest-dev libgmock-dev xvfb xauth xdotool imagemagick
               fusefat dosfstools fuse3 exfat-fuse exfatprogs acl e2fsprogs sshfs openssh-server)
# What the Windows program needs: the mingw-w64 cross compiler (posix threads), GoogleTest's
# sources to build for it, Wine to run its tests, the locale data for a Japanese Wine and the
# font Wine draws the dialogs with.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64 locales fonts-ipafont-gothic)
# What making the packages and checking them needs: dpkg-shlibdeps for the package's
# dependencies, lintian, the desktop-file checker, man to render the manual page, Python's
# zipfile to read the Windows zip.
PACKAGE_PACKAGES=(dpkg-dev file lintian desktop-file-utils man-db groff-base python3)
# What bench/run.sh needs, and only it: the peers it times against, GNU time for the peak
# memory, and the share rows' sshd, sshfs and network namespace.
BENCH_PACKAGES=(rsync time python3 openssh-server openssh-client sshfs fuse3 iproute2 util-linux)
