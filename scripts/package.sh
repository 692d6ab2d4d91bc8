#!/usr/bin/env bash
# Builds the Debian package from the release preset:
#   build/release/package/quorvane_VERSION_ARCH.deb
# Install it with apt, which brings the libraries it depends on:
#   sudo apt install ./build/release/package/quorvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh dpkg-dev file
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
cpack --config build/release/CPackConfig.cmake
