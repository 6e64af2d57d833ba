#!/usr/bin/env bash
# Installs what the build needs and is missing (as root on Debian), builds, and runs every test
# through CTest.
set -euo pipefail
cd "$(dirname "$0")"
./install-packages.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROVE_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
