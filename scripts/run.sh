#!/usr/bin/env bash
# Builds the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
