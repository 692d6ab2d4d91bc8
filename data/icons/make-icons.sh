#!/usr/bin/env bash
# Rebuilds the raster icons from quorvane.svg, rendered with rsvg-convert:
#   hicolor/SIZExSIZE/quorvane.png   the desktop's icon theme sizes, installed
#                                    under share/icons/hicolor
#   app.ico                          the same sizes packed with icotool; the
#                                    program's window icon
#   bash data/icons/make-icons.sh      (needs librsvg2-bin and icoutils)
set -euo pipefail
cd "$(dirname "$0")"
sizes=(16 24 32 48 64 128 256)
pngs=()
for size in "${sizes[@]}"; do
    mkdir -p "hicolor/${size}x${size}"
    png="hicolor/${size}x${size}/quorvane.png"
    rsvg-convert -w "$size" -h "$size" quorvane.svg -o "$png"
    pngs+=("$png")
done
# The largest size stays PNG-compressed inside the icon, as is usual.
icotool -c -o app.ico "${pngs[@]:0:6}" -r "${pngs[6]}"
echo "wrote $(pwd)/hicolor and $(pwd)/app.ico"
