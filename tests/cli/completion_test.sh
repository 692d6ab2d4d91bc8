#!/usr/bin/env bash
# The bash completion of quorvane-cli offers what the tool's own --help
# lists (commands, report kinds, formats, options) and nothing at the places
# where the user types a value of their own.
#   completion_test.sh QUORVANE_CLI COMPLETION_SCRIPT
set -uo pipefail
cli=$1
# shellcheck source=/dev/null
source "$2"

help=$("$cli" --help) || {
    echo "FAIL: $cli --help"
    exit 1
}
options=$(grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' <<<"$help" | sed 's/.* //' | sort | tr '\n' ' ')
kinds=$(sed -n '/^Report kinds:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help" | tr ' ' '\n' | sort | tr '\n' ' ')
# "--format FORMAT   text, json, csv, zone or dot: ...": the choices its help names.
formats=$(sed -n 's/^  --format FORMAT *\([a-z, ]*\) or \([a-z]*\):.*/\1, \2/p' <<<"$help" |
    tr -d ' ' | tr ',' '\n' | sort | tr '\n' ' ')

failed=0
passed=0
# expect LINE EXPECTED: completing at the end of LINE offers EXPECTED (sorted,
# space-separated, empty for nothing).
expect() {
    COMP_LINE=$1
    COMP_POINT=${#1}
    COMPREPLY=()
    _quorvane_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    if [[ $got == "$2" ]]; then
        ((passed++))
    else
        echo "FAIL: '$1' offers '$got', expected '$2'"
        ((failed++))
    fi
}

# Parsing --help itself went right: without this the comparisons below could
# pass on two empty lists.
[[ $options == *--format* && $kinds == *dnssec* && $formats == *json* ]] || {
    echo "FAIL: --help not understood: options '$options' kinds '$kinds' formats '$formats'"
    exit 1
}

expect "quorvane-cli " "checks profile report scan "
expect "quorvane-cli s" "scan "
# After a dash, exactly the options --help lists, wherever the dash stands.
expect "quorvane-cli -" "$options"
expect "quorvane-cli scan --" "$options"
expect "quorvane-cli report dmarc --" "$options"
expect "quorvane-cli scan --p" "--primary --profile --progress "
expect "quorvane-cli report " "$kinds"
expect "quorvane-cli report spf-" "spf-deep spf-test "
expect "quorvane-cli scan --format " "$formats"
expect "quorvane-cli scan --format j" "json "
# Options and their values (a server list with a port is one word) don't
# count as the command or the kind.
expect "quorvane-cli --primary 127.0.0.1:5353 --no-pacing " "checks profile report scan "
expect "quorvane-cli --primary [::1]:5353,127.0.0.2 report --progress " "$kinds"
expect "quorvane-cli report --format csv d" "dkim dmarc dnssec dnssec-chain "
# A value written after "=" is part of its option's word; after "--" every
# word is the command, the kind or the domain, even one starting with a dash.
expect "quorvane-cli --format=csv --max-in-flight=4 " "checks profile report scan "
expect "quorvane-cli -- s" "scan "
expect "quorvane-cli report -- -" ""
expect "quorvane-cli -- report --primary " ""
# Values of the user's own, and the domain, get nothing.
expect "quorvane-cli scan --primary " ""
expect "quorvane-cli scan --max-in-flight " ""
expect "quorvane-cli scan --discovered-port 53" ""
expect "quorvane-cli scan " ""
expect "quorvane-cli report dmarc " ""
expect "quorvane-cli scan example.test " ""
# A path for the resolver configuration.
dir=$(mktemp -d)
touch "$dir/resolv.conf" "$dir/resolv.other"
expect "quorvane-cli scan --resolv-conf $dir/resolv.c" "$dir/resolv.conf "
rm -r "$dir"

echo "$passed passed, $failed failed"
((failed == 0))
