#!/usr/bin/env bash
# Builds the program and starts it; arguments go to the program (none opens the window). The
# program runs in the caller's folder, so relative folders mean what they mean there.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake --preset default -G Ninja >/dev/null
cmake --build --preset default >&2
program=$PWD/build/default/app/vandrel
cd "$caller"
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    ensure_packages xvfb xauth
    exec xvfb-run -a -s '-screen 0 1024x768x24' "$program"
fi
exec "$program" "$@"
