#!/usr/bin/env bash
# The manual page of quorvane-cli renders without a warning from man and
# documents every option, report kind and format the tool's --help lists.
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
words=$(grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' <<<"$help" | sed 's/.* //')
words+=" $(grep -oE '^  -[a-z],' <<<"$help" | tr -d ' ,')"
words+=" $(sed -n '/^Report kinds:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help")"
words+=" $(grep -oE -- '--format [a-z|]+' <<<"$help" | cut -d' ' -f2 | tr '|' ' ')"
count=0
for word in $words; do
    ((count++))
    check "$word is not in the manual page" grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$text"
done
check "--help not understood (only $count words)" test "$count" -ge 20

echo "$passed passed, $failed failed"
((failed == 0))
