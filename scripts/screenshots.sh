#!/usr/bin/env bash
# Takes the README's screenshots of the desktop program: the results view and
# the advanced tools view, in the dark and the light palette, saved as
#   docs/screenshot-results-dark.png   docs/screenshot-tools-dark.png
#   docs/screenshot-results-light.png  docs/screenshot-tools-light.png
#   docs/screenshot-summary-dark.png   docs/screenshot-summary-light.png
#   docs/screenshot-health-dark.png    docs/screenshot-health-light.png
# (the summary and the zone health of mailsec.test, whose grades show in their
# colours), the same four at 1600 by 1000
#   docs/screenshot-large-results-dark.png  docs/screenshot-large-tools-dark.png
#   docs/screenshot-large-results-light.png docs/screenshot-large-tools-light.png
# and the tools view's pictures in each palette, at the window's default 900
# by 700 and at 1600 by 1000:
#   docs/screenshot-spf-tree-PALETTE-SIZE.png     (example.test's include loop)
#   docs/screenshot-delegation-PALETTE-SIZE.png   (example.test's zone health)
#   docs/screenshot-chain-PALETTE-SIZE.png        (expired.test's bogus chain)
#
# The real program runs under a virtual X server inside the private DNS world
# of tests/e2e/dns-world.sh, whose loopback carries the program's built-in
# resolver and root addresses: it scans the fixture zone example.test and
# nothing it sends can leave the namespace. Needs root (namespaces, port 53);
# installs Xvfb, xdotool and ImageMagick when missing.
#
#   bash scripts/screenshots.sh [OUTPUT_DIR]     (default: docs)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

if [[ ${1:-} == --inside-world ]]; then
    # ---- runs inside the namespace --------------------------------------------
    out=$2
    export DISPLAY=:77 XDG_RUNTIME_DIR=$3
    # The world's servers sit on loopback addresses: zone health grades them
    # by the lab profile, as the end-to-end run does.
    export XDG_CONFIG_HOME=$3/config
    mkdir -p "$XDG_CONFIG_HOME/quorvane"
    cp "$ROOT/data/profile/lab.json" "$XDG_CONFIG_HOME/quorvane/profile.json"
    Xvfb "$DISPLAY" -screen 0 1700x1100x24 -nolisten tcp >"$XDG_RUNTIME_DIR/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    "$ROOT/build/dev/bin/quorvane" >"$XDG_RUNTIME_DIR/quorvane.log" 2>&1 &
    program=$!
    trap 'kill "$program" "$xvfb" 2>/dev/null || true' EXIT
    window=$(xdotool search --sync --onlyvisible --name '^Quorvane Analysis Tool$' | head -1)
    sleep 1 # the domain field takes the focus once the event loop runs

    # Positions inside the 900 by 700 window.
    click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
    nav_dns() { click 60 76; }
    nav_spf_deep() { click 90 338; }
    nav_health() { click 90 242; }
    nav_summary() { click 90 518; }
    nav_dnssec_validation() { click 90 614; }
    shot() {
        # The pointer out of the way, at the window's bottom right.
        read -r width height < <(xdotool getwindowgeometry "$window" |
            sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
        xdotool mousemove --window "$window" $((width - 10)) $((height - 10))
        sleep 0.5
        import -window "$window" "$out/$1"
    }
    scan() {
        click 380 52
        xdotool key ctrl+a
        xdotool type --delay 30 "${1:-example.test}"
        xdotool key Return
        sleep 5
    }
    summary() {
        nav_dns
        scan mailsec.test
        nav_summary
        sleep 8
        shot "screenshot-summary-$1.png"
        nav_health
        sleep 8
        shot "screenshot-health-$1.png"
    }

    # The three pictures at one size of the window: the SPF include tree and
    # the delegation of example.test, the chain of trust of expired.test.
    pictures_at() {
        xdotool windowsize --sync "$window" "$2" "$3"
        sleep 1
        local tag="$1-$2x$3"
        nav_dns
        scan example.test
        nav_spf_deep
        sleep 4
        shot "screenshot-spf-tree-$tag.png"
        nav_health
        sleep 8
        shot "screenshot-delegation-$tag.png"
        nav_dns
        scan expired.test
        nav_dnssec_validation
        sleep 6
        shot "screenshot-chain-$tag.png"
        xdotool windowsize --sync "$window" 900 700
        sleep 1
    }
    pictures() {
        pictures_at "$1" 900 700
        pictures_at "$1" 1600 1000
    }

    scan
    shot screenshot-results-dark.png
    nav_spf_deep
    sleep 3
    shot screenshot-tools-dark.png
    summary dark
    pictures dark

    # A theme change repaints what is shown at once: the light shots are of
    # the results and reports drawn in the dark palette.
    xdotool key ctrl+shift+t
    nav_dns
    shot screenshot-results-light.png
    nav_spf_deep
    sleep 3
    shot screenshot-tools-light.png
    summary light
    pictures light

    # The same at 1600 by 1000, in both palettes.
    xdotool windowsize --sync "$window" 1600 1000
    sleep 1
    nav_dns
    scan
    shot screenshot-large-results-light.png
    nav_spf_deep
    sleep 3
    shot screenshot-large-tools-light.png
    xdotool key ctrl+shift+t
    shot screenshot-large-tools-dark.png
    nav_dns
    shot screenshot-large-results-dark.png
    exit 0
fi

# ---- outside: build, start the world, run the part above inside it ------------
[[ $(id -u) -eq 0 ]] || { echo "screenshots.sh: needs root (network namespaces, port 53)" >&2; exit 1; }
out=$(mkdir -p "${1:-docs}" && cd "${1:-docs}" && pwd)
bash scripts/setup-deps.sh xvfb xdotool imagemagick x11-utils
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target quorvane

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-shots.XXXXXX")
cleanup() {
    bash tests/e2e/dns-world.sh stop "$work/world" || true
    rm -rf "$work"
}
trap cleanup EXIT
bash tests/e2e/dns-world.sh start "$work/world" >"$work/world.log" 2>&1 ||
    { cat "$work/world.log"; exit 1; }
mkdir -m 700 "$work/runtime"
# The world's root key as the system's trust anchor, for this run alone (a
# mount namespace of its own), so that DNSSEC Validation reads the world.
source "$work/world/world.env"
bash tests/e2e/dns-world.sh exec "$work/world" unshare --mount --propagation private \
    sh -c 'mount --bind "$1" /usr/share/dns/root.key && shift && exec "$@"' sh \
    "$QUORVANE_E2E_ANCHOR" bash "$ROOT/scripts/screenshots.sh" --inside-world "$out" "$work/runtime"
ls -l "$out"/screenshot-*.png
