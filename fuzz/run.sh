#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from its seed corpus; fails on
# any crash. Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
for target in reply spf mail_records normalize formats; do
    work=$(mktemp -d)
    cp -r "$here/corpus/$target/." "$work/"
    echo "--- fuzz_$target for ${seconds}s"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$build/fuzz/crash-$target-" "$work" 2>&1 | tail -n 12
    rm -rf "$work"
done
