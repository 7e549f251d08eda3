#!/usr/bin/env bash
# Builds everything with the sanitizers and warnings as errors, and runs every test: the Linux
# program natively, then Vandrel.exe cross-built with mingw-w64 and its tests under Wine, then
# the packages and the start command.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" \
    "${PACKAGE_PACKAGES[@]}"

status=0
cmake --preset test -G Ninja
cmake --build --preset test
ctest --preset test --output-on-failure || status=1

# The Windows build: one Wine prefix (created once, in build/wine), one Wine server kept alive
# across all tests and ended afterwards, so no Wine process outlives the run.
cmake --preset windows
cmake --build --preset windows
trap 'bash scripts/wine.sh stop' EXIT
bash scripts/wine.sh start
# A test that fails under Wine runs once more: Wine's own start-up fails a test now and then
# (seen on a pure function); one that fails twice fails the run, and shows its output.
ctest --preset windows --output-on-failure --repeat until-pass:2 || status=1

# The packages as a user installs them (the zip's exe is read under the same Wine server), and
# the start command from another folder.
if bash scripts/package.sh; then
    bash tests/packaging/package_test.sh || status=1
else
    echo "scripts/package.sh failed" >&2
    status=1
fi
bash tests/scripts/start_test.sh || status=1
exit $status
