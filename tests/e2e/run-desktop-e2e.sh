#!/usr/bin/env bash
# End-to-end test of the desktop program: inside the DNS world of
# dns-world.sh, which also carries the program's built-in resolver and root
# addresses on its private loopback, the unchanged program scans a fixture
# zone (driven offscreen by gui_copy_driver) and its "Copy All Results" text
# must equal quorvane-cli's text output for the same domain.
#
#   run-desktop-e2e.sh GUI_COPY_DRIVER QUORVANE_CLI
#
# Exit status: 0 passed, 1 failed, 77 skipped (not root).
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ $# -ne 2 || ! -x $1 || ! -x $2 ]]; then
    echo "usage: run-desktop-e2e.sh GUI_COPY_DRIVER QUORVANE_CLI" >&2
    exit 1
fi
DRIVER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
CLI=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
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

failed=0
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
fi
echo "$((1 - failed)) passed, $failed failed"
exit "$failed"
