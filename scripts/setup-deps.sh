#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# shellcheck source=lib/apt-wait.sh
. "$(dirname "$0")/lib/apt-wait.sh"

packages=(build-essential cmake ninja-build ccache pkg-config clang
          libldns-dev libidn2-dev libcurl4-openssl-dev libunistring-dev libpsl-dev publicsuffix libssl-dev libgtest-dev googletest
          qt6-base-dev qt6-svg-dev nlohmann-json3-dev fonts-dejavu-core python3-yaml python3 openssl dns-root-data bind9-dnsutils)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    apt_wait_run "${sudo_cmd[@]}" apt-get update -qq
    apt_wait_run "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The desktop tests check number formats under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
        echo "warning: no de_DE.UTF-8 locale; the decimal-comma test will be skipped" >&2
fi
