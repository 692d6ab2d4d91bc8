#!/usr/bin/env bash
# Builds the desktop program and starts it (build/dev/bin/quorvane). It asks
# the public DNS resolvers and root servers, like any run of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target quorvane quorvane-cli
exec build/dev/bin/quorvane
