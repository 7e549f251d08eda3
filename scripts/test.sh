#!/usr/bin/env bash
# Builds everything with the sanitizers and warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

cmake --preset test -G Ninja
cmake --build --preset test
ctest --preset test
