#!/usr/bin/env bash
# Wine for the Windows build, in a prefix of its own inside build/ and under a Japanese system
# locale (ANSI code page 932, as on the Japanese Windows the program is made for).
#   wine.sh prepare   create the prefix once (null graphics driver, MS PGothic -> IPAPGothic)
#   wine.sh start     keep the Wine server running across the tests
#   wine.sh run EXE [ARGS]   run a program (CTest's emulator); VANDREL_WINE_LOCALE=C.UTF-8
#                            runs it under a Western locale instead (code page 1252)
#   wine.sh stop      wait for the programs to end, then stop the server
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine takes the ANSI code page from the locale, and needs the locale itself to name unix
# files correctly; it is compiled once into build/ so the system stays untouched.
locales="$root/build/locale"
japanese() { LOCPATH="$locales" LC_ALL=ja_JP.UTF-8 "$@"; }

ensure_locale() {
    [ -d "$locales/ja_JP.UTF-8" ] && return 0
    mkdir -p "$locales"
    localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" 2>/dev/null ||
        [ -d "$locales/ja_JP.UTF-8" ]
}

prepare() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        ensure_locale
        if [ ! -f "$WINEPREFIX/.vandrel-ready" ]; then
            # No Mono or Gecko: nothing here needs them, and their installers would ask.
            WINEDLLOVERRIDES="mscoree,mshtml=" japanese wineboot -i >/dev/null 2>&1
            wineserver -w
            # Debian's Wine does not find its own fonts (Marlett draws the caption buttons).
            cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
            # Dialogs run without a display; a screenshot uses a prefix of its own.
            if [ "${VANDREL_WINE_DISPLAY:-0}" != 1 ]; then
                japanese wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null
            fi
            japanese wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS PGothic' /t REG_SZ \
                /d IPAPGothic /f >/dev/null
            japanese wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' /t REG_SZ \
                /d IPAPGothic /f >/dev/null
            wineserver -w
            touch "$WINEPREFIX/.vandrel-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
}

case "${1:-}" in
    prepare) prepare ;;
    start)
        prepare
        # Fails only when this prefix's server is already running, which is as good.
        japanese wineserver -p 2>/dev/null || true
        # The first program of a server starts Wine's own services, which stay and would hold
        # on to the output pipe of whichever test came first (CTest then waits for its end):
        # start them here, on nothing.
        japanese wine cmd /c exit </dev/null >/dev/null 2>&1 || true
        ;;
    run)
        shift
        [ -f "$WINEPREFIX/.vandrel-ready" ] || prepare
        exec env LOCPATH="$locales" LC_ALL="${VANDREL_WINE_LOCALE:-ja_JP.UTF-8}" wine "$@"
        ;;
    stop)
        # A persistent server waits for nothing more than its programs: give them a moment,
        # then end it (and anything still running).
        timeout 30 wineserver -w 2>/dev/null || true
        wineserver -k 2>/dev/null || true
        timeout 30 wineserver -w 2>/dev/null || true
        ;;
    *) echo "usage: $0 prepare|start|run EXE [ARGS]|stop" >&2; exit 2 ;;
esac
