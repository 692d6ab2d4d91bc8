#!/usr/bin/env bash
# Builds the Debian package of a configured and built tree and unpacks it as a
# user's machine would hold it:
#   build-deb.sh CPACK BUILD_DIR
# leaves BUILD_DIR/package/quorvane_VERSION_ARCH.deb (the only .deb there) and
# its files under BUILD_DIR/package/root.
set -euo pipefail
cpack=$1
build=$2
out=$build/package

for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || {
        echo "$tool is missing: bash scripts/setup-deps.sh dpkg-dev file" >&2
        exit 1
    }
done

rm -rf "$out"
"$cpack" --config "$build/CPackConfig.cmake" # writes into $out
shopt -s nullglob
debs=("$out"/*.deb)
if ((${#debs[@]} != 1)); then
    echo "expected one package in $out, found ${#debs[@]}" >&2
    exit 1
fi
dpkg-deb -x "${debs[0]}" "$out/root"
dpkg-deb --info "${debs[0]}"
dpkg-deb --contents "${debs[0]}"
