#!/usr/bin/env bash
# Rebuilds app.ico from quorvane.svg: the sizes Windows and the desktop
# environments ask for, rendered with rsvg-convert and packed with icotool.
#   bash data/icons/make-ico.sh      (needs librsvg2-bin and icoutils)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" quorvane.svg -o "$work/$size.png"
    pngs+=("$work/$size.png")
done
# The largest size stays PNG-compressed inside the icon, as is usual.
icotool -c -o app.ico "${pngs[@]:0:6}" -r "${pngs[6]}"
echo "wrote $(pwd)/app.ico"
