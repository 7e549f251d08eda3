#!/usr/bin/env bash
# Builds the release programs and packs them with CPack:
#   build/packages/vandrel_VERSION_amd64.deb      (Debian 12 and later; apt-get install ./...)
#   build/packages/Vandrel-VERSION-win64.zip      (Vandrel.exe and お読みください.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

out=$PWD/build/packages
mkdir -p "$out"
rm -f "$out"/vandrel_*.deb "$out"/Vandrel-*-win64.zip
cmake --preset default -G Ninja >/dev/null
cmake --build --preset default -j6
cmake --preset windows >/dev/null
cmake --build --preset windows -j6
for build in default windows; do
    cpack --config "build/$build/CPackConfig.cmake" -B "$out" >/dev/null
done
# CPack's staging folders; the packages are what counts.
rm -rf "$out/_CPack_Packages"
ls "$out"/vandrel_*_amd64.deb "$out"/Vandrel-*-win64.zip
