#!/usr/bin/env bash
# The packages of scripts/package.sh as a user gets them. The .deb: its files, unpacked into a
# scratch root and run from there (the version, a run, the window from lib/vandrel/), its menu
# entry, icons and manual page, lintian, and as root an install and removal with apt-get. The
# zip: its entries, the read-me, and the version resource of the exe inside it (read under
# Wine; the Wine server must be running).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
packages=$root/build/packages
version_test=$root/build/windows/tests/cli/vandrel_version_resource_tests.exe
work=$(mktemp -d)
pids=()
installed=0
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # A package this test installed does not stay, whatever failed.
    if [ "$installed" -eq 1 ]; then
        apt-get -o DPkg::Lock::Timeout=600 remove -y -qq vandrel >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package test: $*" >&2
    exit 1
}
export LC_ALL=C.UTF-8

version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
deb=$packages/vandrel_${version}_amd64.deb
zip=$packages/Vandrel-${version}-win64.zip
[ -f "$deb" ] || fail "missing $deb"
[ -f "$zip" ] || fail "missing $zip"

# --- the Debian package ---------------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = vandrel ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
# dpkg-shlibdeps found the C++ runtime of the program and Qt of the window module.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# The file dialog's Japanese buttons come from Qt's translations.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qE '(^|, )qt6-translations-l10n($|,| )' <<<"$depends, $recommends" ||
    fail "neither Depends nor Recommends has qt6-translations-l10n: $depends; $recommends"
expected_files="./usr/bin/vandrel
./usr/lib/vandrel/vandrel-window.so
./usr/share/applications/vandrel.desktop
./usr/share/doc/vandrel/README.md
./usr/share/doc/vandrel/changelog.gz
./usr/share/doc/vandrel/copyright
./usr/share/icons/hicolor/16x16/apps/vandrel.png
./usr/share/icons/hicolor/256x256/apps/vandrel.png
./usr/share/icons/hicolor/32x32/apps/vandrel.png
./usr/share/icons/hicolor/48x48/apps/vandrel.png
./usr/share/icons/hicolor/scalable/apps/vandrel.svg
./usr/share/man/man1/vandrel.1.gz"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected_files" ] || fail "the package's files differ:
$(diff <(echo "$expected_files") <(echo "$files"))"
# No maintainer scripts: the triggers of desktop-file-utils and hicolor-icon-theme update the
# menu and the icon cache, and the private window module needs no ldconfig.
dpkg-deb -e "$deb" "$work/control"
control_files=$(cd "$work/control" && ls | tr '\n' ' ')
[ "$control_files" = "control md5sums " ] || fail "the control archive holds $control_files"

tree=$work/root
dpkg -x "$deb" "$tree"
vandrel=$tree/usr/bin/vandrel
[ "$("$vandrel" --version)" = "Vandrel $version" ] || fail "installed --version"

# One run from the installed tree, relative folders. Root could write to usr/bin: the report
# still goes to the per-user folder, since the program is installed.
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$work/run/src/sub" "$work/run/dst/stale"
printf 'alpha' >"$work/run/src/sub/a.txt"
(cd "$work/run" && "$vandrel" --mirror src dst >"$work/run.out") || fail "installed --mirror"
diff -r -x .vandrel "$work/run/src" "$work/run/dst" || fail "installed --mirror left a difference"
[ "$(tail -n 2 "$work/run.out" | head -n 1)" = "エラーはありませんでした。" ] || fail "run summary"
tail -n 1 "$work/run.out" | grep -q '^コピー 1 個 (5 B)、フォルダ作成 1 個、削除 1 個、' || fail "run counts"
grep -q $'^Copy : src/sub/a.txt\r$' "$XDG_CONFIG_HOME/vandrel/Report.txt" ||
    fail "no report in the per-user folder"
[ -z "$(find "$tree" -name Report.txt -o -name Vandrel.ini)" ] || fail "files written into the tree"

# The window, offscreen, from three layouts: installed (module in lib/vandrel/), a copied folder
# with the module beside the program, and the program alone (it says so and exits 2).
mkdir -p "$work/copied" "$work/alone"
cp "$vandrel" "$tree/usr/lib/vandrel/vandrel-window.so" "$work/copied/"
cp "$vandrel" "$work/alone/"
# Opens the window of $1 and waits until module $2 and Qt Widgets are mapped, then checks
# that the window keeps running.
window_opens() {
    QT_QPA_PLATFORM=offscreen "$1" --settings "$work/window.ini" >"$work/window.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    local tries
    for tries in $(seq 100); do
        if grep -qF "$2" "/proc/$pid/maps" 2>/dev/null &&
            grep -q 'libQt6Widgets' "/proc/$pid/maps" 2>/dev/null; then
            sleep 1
            kill -0 "$pid" 2>/dev/null || fail "the window of $1 closed: $(cat "$work/window.log")"
            kill "$pid"
            wait "$pid" 2>/dev/null || true
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    fail "the window of $1 did not load $2: $(cat "$work/window.log")"
}
window_opens "$vandrel" "$tree/usr/lib/vandrel/vandrel-window.so"
window_opens "$work/copied/vandrel" "$work/copied/vandrel-window.so"
status=0
QT_QPA_PLATFORM=offscreen "$work/alone/vandrel" 2>"$work/alone.err" || status=$?
[ "$status" -eq 2 ] && grep -q "the window cannot be opened" "$work/alone.err" ||
    fail "a program without its module: status $status, $(cat "$work/alone.err")"

# The menu entry: valid, naming the installed program and icon; each icon of the size its
# folder says.
desktop=$tree/usr/share/applications/vandrel.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
for line in 'Name=Vandrel' 'Name[ja]=ミラーリングツール' 'Exec=vandrel' 'Icon=vandrel' \
    'Categories=Utility;FileTools;'; do
    grep -qxF "$line" "$desktop" || fail "desktop file lacks $line"
done
grep -q '^Comment=.' "$desktop" && grep -q '^Comment\[ja\]=.' "$desktop" || fail "no comments"
for size in 16 32 48 256; do
    file "$tree/usr/share/icons/hicolor/${size}x$size/apps/vandrel.png" |
        grep -q "PNG image data, $size x $size" || fail "icon of ${size}x$size"
done
file "$tree/usr/share/icons/hicolor/scalable/apps/vandrel.svg" | grep -q SVG || fail "svg icon"

# The manual page renders without a warning and has every option of --help and every exit
# status it names.
page=$tree/usr/share/man/man1/vandrel.1.gz
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/page.txt") || fail "man -l failed"
[ -z "$warnings" ] || fail "man -l warns: $warnings"
grep -q "^NAME" "$work/page.txt" && grep -q "Vandrel $version" "$work/page.txt" ||
    fail "manual page header"
source_text=$(zcat "$page")
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' <<<"$source_text")
help_options=$("$vandrel" --help | grep -oE -- '(^| |\[)--?[a-z][a-z-]*' | tr -d ' [' | sort -u)
[ -n "$help_options" ] || fail "--help names no option"
for option in $help_options; do
    grep -qF -- "${option//-/\\-}" <<<"$source_text" || fail "the manual page lacks $option"
    # A whole word of the synopsis: --report is not found inside --report-file.
    grep -qE -- "(^|[ \[])${option//-/\\\\-}([] .]|\$)" <<<"$synopsis" ||
        fail "the manual page's synopsis lacks $option"
done
exit_section=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' <<<"$source_text")
for code in $("$vandrel" --help | sed -n '/^Exit status:/,$p' | grep -oE '\b[0-9]\b' | sort -u); do
    grep -qx "\.B $code" <<<"$exit_section" || fail "the manual page lacks exit status $code"
done

if command -v lintian >/dev/null; then
    status=0
    tags=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
    # Root gets a notice that lintian would rather not run as root; it is not about the package.
    grep -v '^running with root privileges' <<<"$tags" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings"
else
    echo "package test: lintian is not installed; the .deb was not checked with it" >&2
fi

# Installed with apt-get and removed again: nothing is left, not even dpkg's record of its
# configuration files (state rc). Only as root, and never over a vandrel already installed.
if [ "$(id -u)" -ne 0 ]; then
    echo "package test: not root; installing and removing the .deb is left out" >&2
elif dpkg-query -W -f='${db:Status-Abbrev}' vandrel 2>/dev/null | grep -q '^[a-z]i'; then
    echo "package test: vandrel is installed on this machine; installing and removing the .deb is left out" >&2
else
    installed=1
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$deb" \
        >"$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' vandrel)" = "ii " ] || fail "not installed"
    [ "$(/usr/bin/vandrel --version)" = "Vandrel $version" ] || fail "the installed program"
    apt-get -o DPkg::Lock::Timeout=600 remove -y -qq vandrel >"$work/apt.log" 2>&1 ||
        fail "apt-get remove: $(cat "$work/apt.log")"
    installed=0
    state=$(dpkg-query -W -f='${db:Status-Abbrev}' vandrel 2>/dev/null || true)
    [ -z "$state" ] || [[ "$state" == un* ]] || fail "after apt-get remove, dpkg -l shows $state"
    for path in /usr/bin/vandrel /usr/lib/vandrel /usr/share/doc/vandrel; do
        [ ! -e "$path" ] || fail "$path stayed after apt-get remove"
    done
fi

# --- the Windows zip ------------------------------------------------------------------------
unpacked=$work/zip
python3 - "$zip" "$unpacked" "Vandrel-$version-win64" <<'EOF' || fail "zip entries"
import sys, zipfile
archive, target, folder = sys.argv[1:]
with zipfile.ZipFile(archive) as z:
    names = sorted(i.filename for i in z.infolist() if not i.is_dir())
    expected = sorted([f"{folder}/Vandrel.exe", f"{folder}/お読みください.txt"])
    if names != expected:
        sys.exit(f"entries {names}, expected {expected}")
    for info in z.infolist():
        # Windows shows a name as UTF-8 only when the entry says so.
        if not info.filename.isascii() and not info.flag_bits & 0x800:
            sys.exit(f"{info.filename} is not marked as UTF-8")
    z.extractall(target)
EOF
readme=$unpacked/Vandrel-$version-win64/お読みください.txt
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "read-me has no BOM"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null || fail "read-me is not UTF-8"
[ "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")" ] || fail "read-me lines not CR LF"
for text in 'Vandrel.exe' '%APPDATA%\Vandrel\' 'Vandrel.ini' 'Report.txt' '--mirror' '--run'; do
    grep -qF -- "$text" "$readme" || fail "read-me does not mention $text"
done
exe=$unpacked/Vandrel-$version-win64/Vandrel.exe
[ -f "$version_test" ] || fail "missing $version_test (build the windows preset)"
VANDREL_EXE="Z:${exe//\//\\}" bash "$root/scripts/wine.sh" run "$version_test" >"$work/version.log" 2>&1 ||
    fail "the zip's Vandrel.exe: $(cat "$work/version.log")"

echo "package test: ok ($(basename "$deb"), $(basename "$zip"))"
