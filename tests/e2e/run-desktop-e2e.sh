#!/usr/bin/env bash
# End-to-end test of the desktop program: inside the DNS world of
# dns-world.sh, which also carries the program's built-in resolver and root
# addresses on its private loopback, the unchanged program scans a fixture
# zone (driven offscreen by gui_copy_driver) and its "Copy All Results" text
# must equal quorvane-cli's text output for the same domain. Then the program
# itself runs under Xvfb with the accessibility bus, is driven by the
# keyboard alone, and its results are read through the AT-SPI tree as a
# screen reader reads them (desktop_screen_reader.py): they too must make
# quorvane-cli's text. That run also presses "DNSSEC Validation": the program
# has no anchor option, so the world's root key is mounted over the system's
# anchor file (/usr/share/dns/root.key) for it alone, and its verdict must be
# quorvane-cli's with --trust-anchor.
#
#   run-desktop-e2e.sh GUI_COPY_DRIVER QUORVANE_CLI QUORVANE
#
# Needs Xvfb, xdotool, dbus, at-spi2-core and python3-pyatspi (scripts/test.sh
# installs them); a missing one fails the screen reader case.
# Exit status: 0 passed, 1 failed, 77 skipped (not root).
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $# -ne 3 || ! -x $1 || ! -x $2 || ! -x $3 ]]; then
    echo "usage: run-desktop-e2e.sh GUI_COPY_DRIVER QUORVANE_CLI QUORVANE" >&2
    exit 1
fi
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
DRIVER=$(absolute "$1")
CLI=$(absolute "$2")
PROGRAM=$(absolute "$3")
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: the end-to-end tests need root (network namespaces, port 53)"
    exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-desktop-e2e.XXXXXX")
WORLD=$WORK/world
cleanup() {
    local status=$?
    trap - EXIT
    trap "" INT TERM
    bash "$HERE/dns-world.sh" stop "$WORLD" || echo "warning: stopping the DNS world failed" >&2
    rm -rf "$WORK"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! bash "$HERE/dns-world.sh" start "$WORLD" >"$WORK/start.out" 2>&1; then
    echo "FAIL: the DNS world did not start"
    cat "$WORK/start.out"
    exit 1
fi

in_world() { bash "$HERE/dns-world.sh" exec "$WORLD" "$@"; }

mkdir -m 700 "$WORK/runtime"
# Both with their built-in servers; no server option anywhere.
in_world env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$WORK/runtime" \
    timeout 120 "$DRIVER" example.test >"$WORK/desktop.txt" 2>"$WORK/desktop.err"
desktop_status=$?
in_world timeout 120 "$CLI" scan example.test >"$WORK/cli.txt" 2>"$WORK/cli.err"
cli_status=$?

passed=0 failed=0
if ((desktop_status != 0)); then
    echo "FAIL desktop: exit status $desktop_status"
    cat "$WORK/desktop.err"
    failed=1
elif ((cli_status != 0)); then
    echo "FAIL desktop: quorvane-cli exit status $cli_status"
    cat "$WORK/cli.err"
    failed=1
elif ! grep -q '^  192.0.2.10$' "$WORK/desktop.txt"; then
    echo "FAIL desktop: the copied text holds no scan of the fixture zone"
    cat "$WORK/desktop.txt"
    failed=1
elif ! diff -u --label quorvane-cli --label desktop "$WORK/cli.txt" "$WORK/desktop.txt"; then
    echo "FAIL desktop: the copied text differs from quorvane-cli's"
    failed=1
else
    echo "PASS desktop-copy-all"
    passed=1
fi

# The chain of trust as quorvane-cli validates it from the world's anchor:
# the verdict the desktop program must show with that anchor mounted.
source "$WORLD/world.env"
in_world timeout 60 "$CLI" report dnssec-chain --trust-anchor "$QUORVANE_E2E_ANCHOR" \
    example.test >"$WORK/chain.txt" 2>"$WORK/chain.err"
verdict=$(tail -n 1 "$WORK/chain.txt")
if [[ $verdict != Insecure:* ]]; then
    echo "FAIL desktop: quorvane-cli's chain verdict for example.test is not insecure: $verdict"
    cat "$WORK/chain.err"
    cli_status=1
    failed=$((failed + 1))
fi

# The screen reader's run: a private session bus (the accessibility bus is
# started on it), the program under a virtual X server, all in the world, in
# a mount namespace of its own where the world's root key is the system's.
if ((cli_status == 0)); then
    mkdir -m 700 "$WORK/reader"
    if in_world unshare --mount --propagation private \
        sh -c 'mount --bind "$1" /usr/share/dns/root.key && shift && exec "$@"' sh \
        "$QUORVANE_E2E_ANCHOR" env XDG_RUNTIME_DIR="$WORK/runtime" timeout 120 \
        dbus-run-session -- /usr/bin/python3 "$HERE/desktop_screen_reader.py" \
        "$PROGRAM" "$WORK/cli.txt" example.test "$WORK/reader" "$verdict" 2>"$WORK/reader.err"; then
        passed=$((passed + 1))
    else
        echo "FAIL desktop-screen-reader (exit status $?)"
        tail -n 20 "$WORK/reader.err"
        failed=$((failed + 1))
    fi
fi
echo "$passed passed, $failed failed"
exit $((failed == 0 ? 0 : 1))
