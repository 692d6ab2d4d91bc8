#!/usr/bin/env bash
# Builds the desktop program and starts it (build/dev/bin/quorvane). It asks
# the public DNS resolvers and root servers, like any run of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target quorvane quorvane-cli quorvane_data
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
    echo "The desktop program needs a display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "quorvane-cli runs the same scans and reports without one: build/dev/bin/quorvane-cli --help" >&2
    exit 1
fi
exec build/dev/bin/quorvane
