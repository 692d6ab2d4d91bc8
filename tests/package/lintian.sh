#!/usr/bin/env bash
# Runs lintian on the package in DIR; fails on any error tag (warnings are
# printed, not fatal).
#   lintian.sh DIR
set -euo pipefail
command -v lintian >/dev/null || {
    echo "lintian is missing: bash scripts/setup-deps.sh lintian" >&2
    exit 1
}
debs=("$1"/*.deb)
lintian --fail-on error --display-info --tag-display-limit 0 "${debs[@]}"
