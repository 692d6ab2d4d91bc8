#!/usr/bin/env bash
# Builds and runs every test: the developer build; the release build (as
# packaged, with the Debian package built, checked by lintian, unpacked and
# tried); the engine, command-line and desktop program tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer and the threaded engine ones
# under ThreadSanitizer (the desktop program's tests run on Qt's offscreen
# platform, never under ThreadSanitizer); each fuzz target for a minute; then
# the end-to-end tests against real DNS servers in a private network
# namespace, the desktop program's among them (read through its accessibility
# tree as a screen reader reads it).
set -euo pipefail
cd "$(dirname "$0")/.."

# The end-to-end DNS world; the desktop program under a virtual X server read
# through the accessibility bus; the package checks of the release preset; man
# for the manual page check.
bash scripts/setup-deps.sh nsd unbound knot-dnsutils ldnsutils iproute2 \
    xvfb xdotool dbus at-spi2-core python3-pyatspi \
    dpkg-dev file lintian desktop-file-utils appstream man-db

jobs=$(nproc)
run_preset() {
    local preset=$1 log
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    log=$(mktemp)
    cmake --build --preset "$preset" -j "$jobs" | tee "$log"
    # The release build is a packager's first sight of the project: it must
    # print no warning (the other presets turn warnings into errors).
    if [[ $preset == release ]] && grep -q 'warning:' "$log"; then
        echo "the release build printed warnings:" >&2
        grep 'warning:' "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
    ctest --preset "$preset"
}

run_preset dev
run_preset release
run_preset asan
run_preset tsan

echo "=== fuzz ==="
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh build/fuzz 60

echo "=== end-to-end ==="
ctest --test-dir build/dev -L e2e --output-on-failure --no-tests=ignore
