#!/usr/bin/env bash
# The manual page of quorvane-cli renders without a warning from man and
# documents every option, report kind and format the tool's --help lists, and
# every tag that quorvane-cli checks lists.
#   manual_test.sh QUORVANE_CLI MANUAL_PAGE
set -uo pipefail
cli=$1
page=$2

help=$("$cli" --help) || {
    echo "FAIL: $cli --help"
    exit 1
}
failed=0
passed=0
check() { # check DESCRIPTION COMMAND...
    local description=$1
    shift
    if "$@"; then
        ((passed++))
    else
        echo "FAIL: $description"
        ((failed++))
    fi
}

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
check "man warns: $warnings" test -z "$warnings"

# The rendered text, with hyphens as typed.
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b | sed 's/‐/-/g')
# Each option and each report kind is an item of its own section, its name
# starting the item's first line (a short name before the long one).
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<<"$text"; }
options_section=$(section OPTIONS)
kinds_section=$(section 'REPORT KINDS')
count=0
for option in $(grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' <<<"$help" | sed 's/^  //; s/, /,_/'); do
    ((count++))
    check "${option/,_/, } is not an item of OPTIONS" \
        grep -qE -- "^ +${option/,_/, }( |$)" <<<"$options_section"
done
for kind in $(sed -n '/^Report kinds:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help"); do
    ((count++))
    check "$kind is not an item of REPORT KINDS" grep -qE -- "^ +$kind( |$)" <<<"$kinds_section"
done
for format in $(grep -oE -- '--format [a-z|]+' <<<"$help" | cut -d' ' -f2 | tr '|' ' '); do
    ((count++))
    check "$format is not in the manual page" grep -qE -- "(^|[^a-z-])$format([^a-z-]|$)" <<<"$text"
done
check "--help not understood (only $count words)" test "$count" -ge 20
# Every tag quorvane-cli checks lists is an item of CHECKS, with its level.
checks_section=$(section CHECKS)
tags=0
while read -r tag level _; do
    ((tags++))
    check "$tag ($level) is not an item of CHECKS" \
        grep -qE -- "^ +$tag \\($level" <<<"$checks_section"
done < <("$cli" checks | grep -E '^  [A-Z][A-Z0-9_]+  ')
check "checks listed no tag" test "$tags" -gt 0

echo "$passed passed, $failed failed"
((failed == 0))
