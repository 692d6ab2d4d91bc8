#!/usr/bin/env bash
# End-to-end tests of quorvane-cli against the loopback DNS world of
# dns-world.sh: every scan format and report kind over real servers (NSD,
# Unbound), compared with hand-written expected output in expected/, and the
# record texts the program prints compared with what kdig prints for the same
# questions.
#
#   run-e2e.sh QUORVANE_CLI
#
# Exit status: 0 all cases passed, 1 a case failed or the world did not start,
# 77 skipped (not root: network namespaces and port 53 need it).
# QUORVANE_E2E_KEEP=1 keeps the work directory (world, outputs, logs).
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
EXPECTED=$HERE/expected
WORLD_SCRIPT=$HERE/dns-world.sh

if [[ $# -ne 1 || ! -x $1 ]]; then
    echo "usage: run-e2e.sh QUORVANE_CLI (an executable)" >&2
    exit 1
fi
CLI=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: the end-to-end tests need root (network namespaces, port 53)"
    exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-e2e.XXXXXX")
WORLD=$WORK/world
OUT=$WORK/out
mkdir -p "$OUT"
passed=0
failed=0
world_failed=0

print_logs() {
    local log
    for log in "$WORLD"/logs/*; do
        [[ -s $log ]] || continue
        echo "----- ${log#"$WORK"/} -----"
        cat "$log"
    done
}

cleanup() {
    local status=$?
    # A second signal must not cut the clean-up short.
    trap - EXIT
    trap "" INT TERM
    bash "$WORLD_SCRIPT" stop "$WORLD" || echo "warning: stopping the DNS world failed" >&2
    if ((failed > 0 || world_failed)); then
        echo "===== server logs ====="
        print_logs
    fi
    if [[ ${QUORVANE_E2E_KEEP:-} == 1 ]]; then
        echo "work directory kept: $WORK"
    else
        rm -rf "$WORK"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! bash "$WORLD_SCRIPT" start "$WORLD" >"$WORK/start.out" 2>&1; then
    world_failed=1
    echo "FAIL: the DNS world did not start"
    cat "$WORK/start.out"
    exit 1
fi
# shellcheck source=/dev/null
source "$WORLD/world.env"

in_world() { ip netns exec "$QUORVANE_E2E_NETNS" "$@"; }

# The program, run inside the world and pointed at its servers.
cli() {
    in_world timeout 60 "$CLI" --primary "$QUORVANE_E2E_RESOLVER" --fallback "$QUORVANE_E2E_RESOLVER" \
        --root "$QUORVANE_E2E_ROOT" --resolv-conf "$QUORVANE_E2E_RESOLV_CONF" "$@"
}

kdig_short() { in_world kdig @"$QUORVANE_E2E_RESOLVER" +time=2 +retry=1 +short "$@"; }

# ---- key material of the signed zones ------------------------------------------
# The DNSSEC reports list keys and signatures made afresh at every start; the
# expected files name them by marker and these values come from the signer's
# output, the zone files the servers load. The signer orders a record set
# canonically, so the ZSK (flags 256) precedes the KSK (flags 257).

# Record data of owner/type in a zone file ("RRSIG:DNSKEY" for the RRSIG that
# covers the DNSKEY set), without the signer's trailing comment.
zone_rdata() {
    local file=$1 owner=$2 type=$3
    awk -v owner="$owner" -v type="$type" -F'\t' '
        $1 == owner {
            rdata = $5
            sub(/ *;.*$/, "", rdata)
            split(type, want, ":")
            if ($4 == want[1] && (want[2] == "" || rdata ~ ("^" want[2] " ")))
                print rdata
        }' "$file"
}

declare -A MARKERS
for zone in signed island; do
    upper=${zone^^}
    file=$WORLD/zones/$zone.test.zone
    MARKERS[@${upper}_ZSK@]=$(zone_rdata "$file" "$zone.test." DNSKEY | grep '^256 ')
    MARKERS[@${upper}_KSK@]=$(zone_rdata "$file" "$zone.test." DNSKEY | grep '^257 ')
    MARKERS[@${upper}_DNSKEY_RRSIG@]=$(zone_rdata "$file" "$zone.test." RRSIG:DNSKEY)
done
MARKERS[@SIGNED_DS@]=$(zone_rdata "$WORLD/zones/test.zone" signed.test. DS)
# test. is signed too, so its DS sets come with their signature.
MARKERS[@SIGNED_DS_RRSIG@]=$(zone_rdata "$WORLD/zones/test.zone" signed.test. RRSIG:DS)

# The expected file with its markers replaced.
render_expected() {
    local text marker
    text=$(cat "$1"; echo x)
    text=${text%x}
    for marker in "${!MARKERS[@]}"; do
        text=${text//"$marker"/"${MARKERS[$marker]}"}
    done
    printf '%s' "$text"
}

pass() {
    echo "PASS $1"
    passed=$((passed + 1))
}

fail() {
    echo "FAIL $1: $2"
    failed=$((failed + 1))
}

# check NAME EXPECTED_STATUS EXPECTED_FILE FORMAT -- ARGS...
# Runs the program with ARGS and compares its standard output with the expected
# file. FORMAT says how the output ends its lines: "text" (line feeds), "json"
# (line feeds but none after the closing brace), "csv" (CR LF after every row).
# Standard error must stay empty.
check() {
    local name=$1 want_status=$2 expected=$3 format=$4
    shift 5
    local out=$OUT/$name.out err=$OUT/$name.err status
    cli "$@" >"$out" 2>"$err"
    status=$?
    if [[ $status -ne $want_status ]]; then
        fail "$name" "exit status $status, expected $want_status"
        sed 's/^/    stderr: /' "$err"
        return
    fi
    if [[ -s $err ]]; then
        fail "$name" "unexpected standard error output"
        sed 's/^/    stderr: /' "$err"
        return
    fi
    case $format in
        json)
            if [[ $(tail -c 1 "$out") != "}" ]]; then
                fail "$name" "JSON output does not end with the closing brace alone"
                return
            fi
            echo >>"$out"
            ;;
        csv)
            if grep -qv $'\r$' "$out" || [[ $(tail -c 2 "$out" | od -An -c | tr -d ' ') != '\r\n' ]]; then
                fail "$name" "a CSV row does not end with CR LF"
                return
            fi
            sed -i 's/\r$//' "$out"
            ;;
    esac
    render_expected "$EXPECTED/$expected" >"$OUT/$name.expected"
    if diff -u --label "expected/$expected" --label "actual" "$OUT/$name.expected" "$out" >"$OUT/$name.diff"; then
        pass "$name"
    else
        fail "$name" "output differs from expected/$expected"
        cat "$OUT/$name.diff"
    fi
}

# same_texts NAME PROGRAM_FILE KDIG_FILE [ignore-case]
# The program's record texts (one a line) against kdig's, in answer order.
same_texts() {
    local name=$1 ours=$2 theirs=$3 flags=()
    [[ ${4:-} == ignore-case ]] && flags=(-i)
    if [[ ! -s $ours ]]; then
        fail "$name" "the program gave no record texts to compare"
    elif diff -u "${flags[@]}" --label program --label kdig "$ours" "$theirs" >"$OUT/$name.diff"; then
        pass "$name"
    else
        fail "$name" "record texts differ from kdig's"
        cat "$OUT/$name.diff"
    fi
}

# The strings of one key's array in the program's JSON output, unescaped (the
# escapes the exporter writes: \" \\ \n \t \r \b \f \uXXXX of ASCII).
json_array() {
    local key=$1 file=$2
    awk -v key="$key" '
        function hex(digits,    v, k) {
            v = 0
            for (k = 1; k <= length(digits); k++)
                v = v * 16 + index("0123456789abcdef", tolower(substr(digits, k, 1))) - 1
            return v
        }
        $0 == "        \"" key "\": [" { inside = 1; next }
        inside && $0 ~ /^        \]/ { exit }
        inside {
            s = $0
            sub(/^            "/, "", s)
            sub(/",?$/, "", s)
            out = ""
            for (i = 1; i <= length(s); i++) {
                c = substr(s, i, 1)
                if (c != "\\") { out = out c; continue }
                n = substr(s, ++i, 1)
                if (n == "n") out = out "\n"
                else if (n == "t") out = out "\t"
                else if (n == "r") out = out "\r"
                else if (n == "b") out = out "\b"
                else if (n == "f") out = out "\f"
                else if (n == "u") { out = out sprintf("%c", hex(substr(s, i + 1, 4))); i += 4 }
                else out = out n
            }
            print out
        }' "$file"
}

# The record lines of a DNSSEC report section that starts with HEADING: the
# indented lines after it, up to the next empty line or heading.
report_section() {
    local heading=$1 file=$2
    awk -v heading="$heading" '
        $0 == heading { inside = 1; next }
        # kdig writes a signature without the "RRSIG " the report names it by.
        inside && /^  / { line = substr($0, 3); sub(/^RRSIG /, "", line); print line; next }
        inside { exit }' "$file"
}

# The PTR names the reverse report gives for one address.
report_ptr() {
    local ip=$1 file=$2
    awk -v ip="$ip" '
        $0 == "IP: " ip { inside = 1; next }
        inside && /^  PTR → / { sub(/^  PTR → /, ""); print; next }
        inside { exit }' "$file"
}

echo "DNS world: namespace $QUORVANE_E2E_NETNS, resolver $QUORVANE_E2E_RESOLVER, root $QUORVANE_E2E_ROOT"

# ---- scans ------------------------------------------------------------------------
check scan-example-json 0 scan-example.test.json json -- scan --format json --no-pacing example.test
check scan-nonexistent-json 1 scan-nonexistent.test.json json -- scan --format json --no-pacing nonexistent.test
check scan-idn-json 0 scan-buecher.test.json json -- scan --format json --no-pacing bücher.test
# Typed in Unicode and in mixed case: every line carries the A-label form the
# questions ask, never the name as typed.
check scan-idn-zone 0 scan-buecher-mixed-case.zone text -- scan --format zone --no-pacing BÜCHER.Test
check scan-signed-csv 0 scan-signed.test.csv csv -- scan --format csv --no-pacing signed.test

# ---- reports ------------------------------------------------------------------------
check report-spf-test-pass 0 report-spf-test-example.test.txt text -- report spf-test --no-pacing example.test
check report-spf-test-fail 0 report-spf-test-signed.test.txt text -- report spf-test --no-pacing signed.test
check report-spf-deep 0 report-spf-deep-example.test.txt text -- report spf-deep example.test
check report-dmarc 0 report-dmarc-example.test.txt text -- report dmarc example.test
check report-dmarc-none 0 report-dmarc-unsigned.test.txt text -- report dmarc unsigned.test
check report-dkim 0 report-dkim-example.test.txt text -- report dkim example.test
# A subdomain without a record of its own: the organizational domain's applies.
check report-dmarc-fallback 0 report-dmarc-shop.mailauth.test.txt text -- report dmarc shop.mailauth.test
# Real keys, a user's selector after the nine, an alias without a key.
check report-dkim-keys 0 report-dkim-mailauth.test.txt text -- report dkim --selector s2048 mailauth.test
check report-reverse 0 report-reverse-example.test.txt text -- report reverse --no-pacing example.test
check report-dnssec-signed 0 report-dnssec-signed.test.txt text -- report dnssec --trust-anchor "$QUORVANE_E2E_ANCHOR" signed.test
check report-dnssec-island 0 report-dnssec-island.test.txt text -- report dnssec --trust-anchor "$QUORVANE_E2E_ANCHOR" island.test
check report-dnssec-unsigned 0 report-dnssec-unsigned.test.txt text -- report dnssec --trust-anchor "$QUORVANE_E2E_ANCHOR" Unsigned.Test

# ---- mail security: every record well formed, the MTA-STS policy over HTTPS --------------
# The policy comes from the world's HTTPS server, whose certificate only the
# world's own authority vouches for.
https=(--ca-file "$QUORVANE_E2E_CA_FILE" --https-port "$QUORVANE_E2E_HTTPS_PORT")
check report-mta-sts 0 report-mta-sts-mailsec.test.txt text -- report mta-sts "${https[@]}" mailsec.test
check report-tls-rpt 0 report-tls-rpt-mailsec.test.txt text -- report tls-rpt mailsec.test
check report-bimi 0 report-bimi-mailsec.test.txt text -- report bimi mailsec.test
check report-caa 0 report-caa-mailsec.test.txt text -- report caa mailsec.test
# The DNSSEC line is the chain of trust's verdict from the world's own root
# anchor: mailsec.test is delegated without a DS (insecure, WARN), signed.test
# is signed all the way from the root (secure, PASS).
summary=("${https[@]}" --trust-anchor "$QUORVANE_E2E_ANCHOR")
check report-summary 0 report-summary-mailsec.test.txt text -- report summary "${summary[@]}" mailsec.test
check report-summary-signed 0 report-summary-signed.test.txt text -- report summary "${summary[@]}" signed.test
# A domain that does not exist gets one line that says so.
check report-summary-nonexistent 0 report-summary-nonexistent.test.txt text -- report summary "${summary[@]}" nonexistent.test
# A broken chain (an expired signature over the DNSKEY set) fails the line.
cli report summary --trust-anchor "$QUORVANE_E2E_ANCHOR" expired.test >"$OUT/report-summary-expired.out" 2>&1
if grep -q '^DNSSEC: FAIL — bogus — expired\.test\. DNSKEY (zone expired\.test\., key tag [0-9]*): signature expired' \
    "$OUT/report-summary-expired.out"; then
    pass report-summary-expired
else
    fail report-summary-expired "the DNSSEC line does not fail the broken chain:"
    sed 's/^/    /' "$OUT/report-summary-expired.out"
fi
# Without the world's authority the system's store is asked, which does not
# know it: the fetch is refused as a TLS failure and the policy is not used.
cli report mta-sts --https-port "$QUORVANE_E2E_HTTPS_PORT" mailsec.test >"$OUT/report-mta-sts-untrusted.out" 2>&1
if grep -q '^Verdict: no policy .*TLS failure' "$OUT/report-mta-sts-untrusted.out" &&
    ! grep -q '^  Mode: ' "$OUT/report-mta-sts-untrusted.out"; then
    pass report-mta-sts-untrusted
else
    fail report-mta-sts-untrusted "a certificate from an unknown authority was not refused:"
    sed 's/^/    /' "$OUT/report-mta-sts-untrusted.out"
fi

# ---- DMARC as RFC 9989 reads it, BIMI as its draft reads it ---------------------------
# Each name is one case: the record line joined, np for a name that does not
# exist, a repeated tag, t=y, a policy only the tree walk finds (an
# intermediate name, a public suffix's psd=y record), pct no longer counted;
# with the line that says what receivers still on RFC 7489 do where it differs.
for name in walk.test ghost.walk.test dup.walk.test x.mid.tree.test brand.psd trial.brand.test \
    sampled.brand.test; do
    check "report-dmarc-$name" 0 "report-dmarc-$name.txt" text -- report dmarc "$name"
done
# The organizational domain's logo, sp=none, an organizational domain at
# p=none, pct beside reject, test mode.
for name in shop.brand.test lax.brand.test news.open.brand.test sampled.brand.test \
    trial.brand.test; do
    check "report-bimi-$name" 0 "report-bimi-$name.txt" text -- report bimi "$name"
done
check report-summary-sampled 0 report-summary-sampled.brand.test.txt text -- \
    report summary "${summary[@]}" sampled.brand.test

# ---- the program's record texts against kdig's ----------------------------------------
# Both ask the same resolver, so both see the same records in the same order.
scan_json=$OUT/scan-example-json.out
for type in A AAAA MX NS TXT SOA; do
    json_array "$type" "$scan_json" >"$OUT/kdig-$type.program"
    kdig_short "$type" example.test >"$OUT/kdig-$type.kdig"
    same_texts "kdig-$type" "$OUT/kdig-$type.program" "$OUT/kdig-$type.kdig"
done

for ip in 192.0.2.10 192.0.2.25 2001:db8::10; do
    report_ptr "$ip" "$OUT/report-reverse.out" >"$OUT/kdig-PTR-$ip.program"
    kdig_short -x "$ip" >"$OUT/kdig-PTR-$ip.kdig"
    same_texts "kdig-PTR-$ip" "$OUT/kdig-PTR-$ip.program" "$OUT/kdig-PTR-$ip.kdig"
done

# A 2048-bit DKIM key published as two strings: the report shows it as one
# piece, kdig's strings joined.
kdig_short TXT default._domainkey.mailauth.test >"$OUT/kdig-dkim-split.raw"
if grep -q '" "' "$OUT/kdig-dkim-split.raw"; then
    sed -e 's/" "//g' -e 's/^"//' -e 's/"$//' "$OUT/kdig-dkim-split.raw" >"$OUT/kdig-dkim-split.kdig"
    sed -n 's/^    \(v=DKIM1; k=rsa; .*\)$/\1/p' "$OUT/report-dkim-keys.out" >"$OUT/kdig-dkim-split.program"
    same_texts kdig-dkim-split "$OUT/kdig-dkim-split.program" "$OUT/kdig-dkim-split.kdig"
else
    fail kdig-dkim-split "kdig shows the key in one string; the fixture proves nothing"
fi

# The report lists the DNSKEY set and its RRSIG, as kdig does with +dnssec.
report_section "DNSKEY records found:" "$OUT/report-dnssec-signed.out" >"$OUT/kdig-DNSKEY.program"
kdig_short +dnssec DNSKEY signed.test >"$OUT/kdig-DNSKEY.kdig"
same_texts kdig-DNSKEY "$OUT/kdig-DNSKEY.program" "$OUT/kdig-DNSKEY.kdig"

# kdig writes a DS digest in upper-case hex, the program in lower case.
report_section "DS records found at parent:" "$OUT/report-dnssec-signed.out" >"$OUT/kdig-DS.program"
kdig_short +dnssec DS signed.test >"$OUT/kdig-DS.kdig"
same_texts kdig-DS "$OUT/kdig-DS.program" "$OUT/kdig-DS.kdig" ignore-case

# A key set in the middle of a rollover, with signatures far beyond what
# resolutions take over UDP: the report lists every key and signature, as kdig
# does, and the verdict stands.
cli report dnssec --trust-anchor "$QUORVANE_E2E_ANCHOR" rollover.test >"$OUT/report-dnssec-rollover.out" 2>"$OUT/report-dnssec-rollover.err"
if in_world kdig @"$QUORVANE_E2E_RESOLVER" +notcp +bufsize=1232 +dnssec DNSKEY rollover.test |
    grep -qi '^;; flags:.* tc'; then
    pass "rollover-keys-exceed-1232-bytes"
else
    fail "rollover-keys-exceed-1232-bytes" "the DNSKEY answer fits in 1,232 bytes; the fixture proves nothing"
fi
report_section "DNSKEY records found:" "$OUT/report-dnssec-rollover.out" >"$OUT/kdig-DNSKEY-rollover.program"
kdig_short +dnssec DNSKEY rollover.test >"$OUT/kdig-DNSKEY-rollover.kdig"
same_texts kdig-DNSKEY-rollover "$OUT/kdig-DNSKEY-rollover.program" "$OUT/kdig-DNSKEY-rollover.kdig"
report_section "DS records found at parent:" "$OUT/report-dnssec-rollover.out" >"$OUT/kdig-DS-rollover.program"
kdig_short +dnssec DS rollover.test >"$OUT/kdig-DS-rollover.kdig"
same_texts kdig-DS-rollover "$OUT/kdig-DS-rollover.program" "$OUT/kdig-DS-rollover.kdig" ignore-case
keys=$(grep -c '^  25[67] 3 8 ' "$OUT/report-dnssec-rollover.out")
if [[ $keys -eq 3 && $(tail -n 2 "$OUT/report-dnssec-rollover.out") == "DNSSEC is fully enabled (DNSKEY + DS present)."$'\n'"Validation (DNSSEC Validation): Secure — the chain of trust holds from the root to rollover.test." &&
      ! -s $OUT/report-dnssec-rollover.err ]]; then
    pass report-dnssec-rollover
else
    fail report-dnssec-rollover "expected 3 keys and the fully-enabled verdict, got $keys keys:"
    sed 's/^/    /' "$OUT/report-dnssec-rollover.out" "$OUT/report-dnssec-rollover.err"
fi

# ---- the chain of trust, against delv ------------------------------------------------
# Each zone keeps or breaks one link of the chain from the world's signed root.
# The program's verdict must be delv's (delv validates itself, from the same
# anchor, over the world's non-validating resolver), and its verdict line must
# name the link the zone was built to break.
delv_verdict() {
    local out
    out=$(in_world timeout 30 delv @"$QUORVANE_E2E_RESOLVER" -a "$QUORVANE_E2E_DELV_ANCHOR" +root=. \
        "$1" "$2" 2>&1)
    case $out in
        *"; fully validated"* | *"; negative response, fully validated"*) echo secure ;;
        *"; unsigned answer"*) echo insecure ;;
        *"resolution failed"* | *"broken trust chain"* | *"no valid RRSIG"* | *"no valid signature"*)
            echo bogus ;;
        *) echo "unknown (delv said: ${out//$'\n'/ | })" ;;
    esac
}

# chain_case NAME TYPE VERDICT TEXT: TEXT is part of the program's verdict line.
chain_case() {
    local name=$1 type=$2 want=$3 text=$4 out=$OUT/chain-$1.out theirs ours last
    cli report dnssec-chain --trust-anchor "$QUORVANE_E2E_ANCHOR" "$name" >"$out" 2>"$OUT/chain-$name.err"
    last=$(tail -n 1 "$out")
    ours=${last%%:*}
    ours=${ours,,}
    theirs=$(delv_verdict "$name" "$type")
    if [[ $ours != "$want" || $theirs != "$want" ]]; then
        fail "chain-$name" "verdict $ours, delv $theirs, expected $want"
        sed 's/^/    /' "$out" "$OUT/chain-$name.err"
    elif [[ $last != *"$text"* ]]; then
        fail "chain-$name" "the verdict line does not say: $text"
        sed 's/^/    /' "$out"
    elif [[ -s $OUT/chain-$name.err ]]; then
        fail "chain-$name" "unexpected standard error output"
        sed 's/^/    stderr: /' "$OUT/chain-$name.err"
    else
        pass "chain-$name"
    fi
}

chain_case signed.test SOA secure "holds from the root to signed.test."
chain_case rollover.test SOA secure "holds from the root to rollover.test."
chain_case rsa.test SOA secure "holds from the root to rsa.test."
chain_case ed25519.test SOA secure "holds from the root to ed25519.test."
chain_case nsec3.test SOA secure "holds from the root to nsec3.test."
chain_case www.example.test A insecure "ends at example.test.: test. proves with NSEC that example.test. has no DS record"
chain_case unsigned.test SOA insecure "ends at unsigned.test.: test. proves with NSEC that unsigned.test. has no DS record"
chain_case island.test SOA insecure "ends at island.test.: test. proves with NSEC that island.test. has no DS record"
chain_case unsigned.nsec3.test SOA insecure \
    "ends at unsigned.nsec3.test.: nsec3.test. proves with NSEC3 that unsigned.nsec3.test. has no DS record"
# Denial proofs: a name that does not exist needs a signed record that covers
# it, and a missing DS an NSEC3 record that matches or covers the child's hash.
chain_case b.gap-nsec.test A secure "holds from the root to b.gap-nsec.test."
chain_case p.gap-nsec.test A bogus \
    "p.gap-nsec.test. NS (zone gap-nsec.test.): bad denial proof: the NSEC records do not prove it"
chain_case unsigned.gap-nsec3.test SOA bogus \
    "unsigned.gap-nsec3.test. DS (zone gap-nsec3.test.): bad denial proof: the NSEC3 records do not prove it"
chain_case expired.test SOA bogus \
    "expired.test. DNSKEY (zone expired.test., key tag $(awk '{ print $5; exit }' "$WORLD/keys/expired.test.ds")): signature expired (valid from 2020-01-01 00:00:00 UTC until 2020-02-01 00:00:00 UTC)"
chain_case ghost-ds.test SOA bogus \
    "ghost-ds.test. DNSKEY (zone ghost-ds.test., key tag $(awk '{ print $5; exit }' "$WORLD/keys/ghost-ds.test.ds")): no DS digest matches any DNSKEY"
chain_case zsk-only.test SOA bogus \
    "zsk-only.test. DNSKEY (zone zsk-only.test., key tag $(awk '{ print $5; exit }' "$WORLD/keys/zsk-only.test.ds")): no valid RRSIG over the DNSKEY set from a key the DS names"

# The same chain as a Graphviz graph: a cluster per zone from the root down,
# expired.test.'s band and keys bogus, the DS record naming its KSK secure;
# when graphviz is installed, dot must read it (it is never needed to run).
cli report dnssec-chain --format dot --trust-anchor "$QUORVANE_E2E_ANCHOR" expired.test \
    >"$OUT/chain-expired.dot" 2>"$OUT/chain-expired-dot.err"
dot_problem=
grep -q '^digraph chain_of_trust {$' "$OUT/chain-expired.dot" || dot_problem="no digraph"
for zone in '.' 'test.' 'expired.test.'; do
    grep -q "label=\"$zone\"; color=" "$OUT/chain-expired.dot" || dot_problem+=" no cluster $zone"
done
grep -q 'label="KSK [0-9]*\\nalgorithm [0-9]*, [0-9]* bits, flags 257".*tooltip="bogus: signature expired' \
    "$OUT/chain-expired.dot" || dot_problem+=" no bogus KSK"
if command -v dot >/dev/null && ! dot -Tsvg "$OUT/chain-expired.dot" -o "$OUT/chain-expired.svg" \
    2>>"$OUT/chain-expired-dot.err"; then
    dot_problem+=" dot refuses it"
fi
[[ -s $OUT/chain-expired-dot.err ]] && dot_problem+=" standard error output"
if [[ -z $dot_problem ]]; then
    pass chain-expired-dot
else
    fail chain-expired-dot "$dot_problem"
    sed 's/^/    /' "$OUT/chain-expired.dot" "$OUT/chain-expired-dot.err"
fi

# Without --trust-anchor the program takes the system's anchor, the real root's
# keys, which the world's root does not have: the report says which anchor it
# used, and the chain breaks at the root.
cli report dnssec-chain signed.test >"$OUT/chain-system-anchor.out" 2>&1
if grep -qx 'Trust anchor: /usr/share/dns/root.key (key tags 20326, 38696)' "$OUT/chain-system-anchor.out" &&
    [[ $(tail -n 1 "$OUT/chain-system-anchor.out") == "Bogus: . DNSKEY (zone ., key tag 20326): no DS digest matches any DNSKEY" ]]; then
    pass chain-system-anchor
else
    fail chain-system-anchor "expected the system anchor and a break at the root"
    sed 's/^/    /' "$OUT/chain-system-anchor.out"
fi

# ---- zone health: two clean zones and one planted fault each --------------------
# report health must find each fault with the check that names it, naming the
# server where one server has it, and nothing else above INFO; both clean
# zones pass every check. Each case lists the start of every line above INFO
# the report must print, in order. Every server of the world has a loopback
# address, which the default profile fails: the reports grade by the lab
# profile, which allows loopback and documentation addresses.
LAB_PROFILE=$HERE/../../data/profile/lab.json
# HEALTH_PROFILE, when set, is the profile instead ("": the default), and
# names the case after it.
health_case() {
    local zone=$1 name=health-${1%.test} out expected got profile=()
    shift
    if [[ -v HEALTH_PROFILE ]]; then
        name+=-${HEALTH_PROFILE:-default}
        [[ -n $HEALTH_PROFILE ]] && profile=(--profile "$HEALTH_PROFILE")
    else
        profile=(--profile "$LAB_PROFILE")
    fi
    out=$OUT/$name.out
    cli report health "${profile[@]}" --trust-anchor "$QUORVANE_E2E_ANCHOR" "$zone" >"$out" 2>&1
    expected=$(printf '%s\n' "$@")
    got=$(grep -v -E '^===|: (PASS|INFO) — ' "$out")
    local ok=1 i=0 line
    local -a want=("$@")
    mapfile -t lines <<<"$got"
    [[ -z $got ]] && lines=()
    ((${#lines[@]} == ${#want[@]})) || ok=0
    for line in "${lines[@]}"; do
        [[ $ok == 1 && $line == "${want[$i]}"* ]] || ok=0
        i=$((i + 1))
    done
    if ((ok)) && [[ $(head -n 1 "$out") == "=== Zone Health for $zone ===" ]]; then
        pass "$name"
    else
        fail "$name" "expected these lines above INFO, in order:"
        [[ -n $expected ]] && printf '    %s…\n' "$@"
        echo "  got:"
        sed 's/^/    /' "$out"
    fi
}
health_case clean.test
health_case clean-signed.test
health_case refused.test "authoritative: FAIL — ns2.refused.test (127.63.0.1) answered REFUSED"
health_case noaa.test "authoritative: FAIL — ns2.noaa.test (127.64.0.1) answered without the AA bit"
health_case silent.test "authoritative: FAIL — ns2.silent.test (127.64.0.2) did not answer"
health_case nsmatch.test "ns-match: WARN — ns3.nsmatch.test in the zone's own NS set but not in the delegation at test"
health_case serials.test "serials: WARN — ns2.serials.test (127.63.0.1) serves serial 2026121601, 1 behind 2026121602"
health_case noglue.test "glue: FAIL — the delegation at test has no glue for ns2.noglue.test"
health_case single.test "ns-count: FAIL — a single name server, ns1.single.test"
health_case onenet.test "ns-diversity: WARN — every IPv4 address is in 127.61.0.0/24"
health_case recursive.test "open-resolver: FAIL — ns2.recursive.test (127.64.0.3) answers recursive questions"
health_case axfr.test "axfr: WARN — ns1.axfr.test (127.61.0.1) hands the whole zone to anyone" \
    "axfr: WARN — ns2.axfr.test (127.62.0.1) hands the whole zone to anyone"
health_case formerr.test "edns: WARN — ns2.formerr.test (127.64.0.4) answers only without EDNS: with it, it answered FORMERR"
health_case notcp.test "tcp: FAIL — ns2.notcp.test (127.64.0.5) over TCP"
health_case timers.test "soa-timers: WARN — refresh 60 s" "soa-timers: WARN — retry 30 s" \
    "soa-timers: WARN — expire 3600 s" "soa-timers: WARN — minimum 10 s"
health_case mxcname.test "cname: WARN — the MX target mail.mxcname.test is an alias"
health_case apexcname.test "cname: FAIL — the apex apexcname.test is an alias (CNAME to clean.test)"
health_case nscname.test "ns-alias: FAIL — the NS name alias.clean.test is an alias (CNAME to ns2.clean.test)"
health_case badds.test "ds-match: FAIL — the DS with key tag $(awk '{ print $5; exit }' "$WORLD/keys/badds.test.ds") (algorithm 13) at the parent matches no DNSKEY badds.test publishes"
# Consistency across the zone's servers: ns2 serves a copy that differs in one
# field; a difference in TTL alone is INFO. The delegation: two names on one
# address, a referral over 512 octets, sibling glue that is not the name's
# address.
health_case soamname.test "soa-consistency: WARN — ns2.soamname.test (127.64.2.1) gives the SOA primary (MNAME) ns2.soamname.test; 1 other server gives ns1.soamname.test"
health_case soarname.test "soa-consistency: WARN — ns2.soarname.test (127.64.2.1) gives the SOA mailbox (RNAME) dns.soarname.test; 1 other server gives hostmaster.soarname.test"
health_case soatimers.test "soa-consistency: WARN — ns2.soatimers.test (127.64.2.1) gives the SOA timers refresh 7200, retry 3600, expire 1209600, minimum 3600; 1 other server gives refresh 14400"
health_case nsset.test "ns-consistency: WARN — ns2.nsset.test (127.64.2.1) gives the NS set ns1.nsset.test; 1 other server gives ns1.nsset.test, ns2.nsset.test"
health_case nsaddr.test "address-consistency: WARN — ns2.nsaddr.test (127.64.2.1) gives ns2.nsaddr.test A 127.64.2.9; 1 other server gives 127.64.2.1"
health_case ttlonly.test
health_case sharedaddr.test "ns-addresses: WARN — ns2.sharedaddr.test, ns3.sharedaddr.test share the address 127.62.0.1"
health_case bigref.test "referral-size: WARN — the referral for the longest name in the zone, with 7 NS names and the least glue (1 record), is 665 octets: over 512"
health_case sibglue.test "glue: FAIL — the glue for ns.sibhost.test, a name in a sibling zone, at the parent is 127.64.2.20, the name has 127.62.0.1"
health_case sibhost.test
# The parent's servers compared: ns2.nic.test serves another NS set, and other
# glue, than ns.nic.test (Zonemaster merges the parent's answers and reports
# neither).
health_case parentns.test "parent-consistency: WARN — the server of test ns2.nic.test (127.72.0.1) delegates to ns1.parentns.test; 1 other server gives ns1.parentns.test, ns2.parentns.test"
health_case parentglue.test "parent-consistency: WARN — the server of test ns2.nic.test (127.72.0.1) gives the glue ns1.parentglue.test 127.61.0.1; 1 other server gives ns1.parentglue.test 127.61.0.1, ns2.parentglue.test 127.62.0.1"
# The name server cases: each fault server's one fault, named with it.
health_case samesource.test "same-source: FAIL — ns2.samesource.test (127.64.1.1) replies from 127.64.1.129, not the address asked"
health_case ednsversion.test "edns-version: WARN — ns2.ednsversion.test (127.64.1.2), asked with EDNS version 1, answered NOERROR, not BADVERS"
health_case ednsoption.test "edns-options: WARN — ns2.ednsoption.test (127.64.1.3), asked with an unknown EDNS option, echoed the option (code 65001)"
health_case ednsflags.test "edns-flags: WARN — ns2.ednsflags.test (127.64.1.4), asked with an unassigned EDNS flag, set unassigned flags (0x0001)"
health_case ednspayload.test "edns-payload: WARN — ns2.ednspayload.test (127.64.1.5) offers a UDP payload of 256 octets, below 512"
health_case aaaa.test "aaaa: FAIL — ns2.aaaa.test (127.64.1.6), asked for the apex's AAAA records, answered NXDOMAIN"
health_case upward.test "upward-referral: WARN — ns2.upward.test (127.64.1.7) answers a question outside its zones with a referral to the root"
health_case qnamecase.test "qname-case: WARN — ns2.qnamecase.test (127.64.1.8), asked for QnAmEcAsE.tEsT., echoes it as qnamecase.test."
health_case casesensitive.test "qname-case: FAIL — ns2.casesensitive.test (127.64.1.9), asked for CaSeSeNsItIvE.tEsT., answered NXDOMAIN"
health_case ednstrunc.test "edns-truncated: WARN — ns2.ednstrunc.test (127.64.1.10), asked with EDNS and 512 bytes, truncated its reply to the DNSKEY set without EDNS"
# The DNSSEC cases: one planted fault each, and three valid setups (a SHA-384
# DS beside the SHA-256 one, CDS and CDNSKEY of the signing key, their delete
# form) that get nothing above INFO.
health_case expiring.test \
    "signature-lifetimes: WARN — the SOA signature ns1.expiring.test (127.61.0.1) serves expires at" \
    "signature-lifetimes: WARN — the SOA signature ns2.expiring.test (127.62.0.1) serves expires at"
health_case nsec3iter.test "nsec3-params: WARN — NSEC3 uses 10 extra iterations; RFC 9276 3.1 says 0 (every server)" \
    "nsec3-params: WARN — NSEC3 uses the salt abcd; RFC 9276 3.1 says none (every server)"
health_case rsa1024.test "dnssec-algorithms: WARN — RSA key " "dnssec-algorithms: WARN — RSA key "
health_case noalgsig.test "dnssec-signing: WARN — algorithm 8 of the DNSKEY set gives no signature over SOA, DNSKEY (every server; RFC 4035 2.2)"
health_case cdsother.test "cds-cdnskey: WARN — the CDS for key " "cds-cdnskey: WARN — the CDNSKEY for key "
health_case cdsdiff.test \
    "cds-cdnskey: FAIL — ns2.cdsdiff.test (127.64.4.1) publishes another CDS set (0 records) than the other servers (1)" \
    "cds-cdnskey: FAIL — ns2.cdsdiff.test (127.64.4.1) publishes another CDNSKEY set (0 records) than the other servers (1)"
health_case badsig.test \
    "dnssec-signing: FAIL — the SOA signature by key $(awk '$4 == "RRSIG" && $5 == "SOA" { print $11; exit }' "$WORLD/zones/badsig.test.zone") (algorithm 13) does not verify (ns2.badsig.test (127.64.4.2); RFC 4035 5.3)"
health_case nsecnone.test "nsec-denial: FAIL — the NXDOMAIN answer for a name the zone does not have carries no NSEC or NSEC3 (every server; RFC 4035 3.1.3)"
health_case extrads.test
health_case cdsok.test
health_case cdsdelete.test

health_case nullmx.test
health_case nullmxmix.test "mx: FAIL — the MX set ns1.nullmxmix.test (127.61.0.1) serves holds a null MX beside 1 other record"
health_case mxnoaddr.test "mx: FAIL — the MX target mail.mxnoaddr.test has no address (A or AAAA), nor does any other"
health_case mxdash.test "syntax: WARN — the MX target (in the answer of ns1.mxdash.test (127.61.0.1)) ma--il.mxdash.test: its label \"ma--il\" has \"--\""
health_case mnamedash.test "syntax: FAIL — the SOA's MNAME (in the answer of ns1.mnamedash.test (127.61.0.1)) primary-.mnamedash.test: its label \"primary-\" starts or ends with a hyphen"
health_case mnamelocal.test "soa-mname: WARN — the SOA ns1.mnamelocal.test (127.61.0.1) serves names the primary localhost"
health_case rnameat.test "syntax: WARN — the SOA's RNAME (in the answer of ns1.rnameat.test (127.61.0.1)) host"
health_case rnamedots.test "syntax: WARN — the SOA's RNAME (in the answer of ns1.rnamedots.test (127.61.0.1)) first\\.\\.last.rnamedots.test is no mail address"
health_case retryorder.test "soa-timers: WARN — retry 7200 s is not below refresh 3600 s"
health_case nsunderscore.test "syntax: FAIL — the NS name ns_2.nsunderscore.test: its label \"ns_2\" holds a character but letters, digits and hyphens"
health_case soatwo.test "soa-count: FAIL — ns2.soatwo.test (127.64.3.1) answers 2 SOA records for the zone"
# The default profile fails the loopback addresses every server here has.
HEALTH_PROFILE="" health_case clean.test \
    "ns-special-use: FAIL — ns1.clean.test (127.61.0.1) is in 127.0.0.0/8, loopback (RFC 1122)" \
    "ns-special-use: FAIL — ns2.clean.test (127.62.0.1) is in 127.0.0.0/8, loopback (RFC 1122)"
# The same report as typed JSON, each finding with its id and server.
cli report health --profile "$LAB_PROFILE" --format json --trust-anchor "$QUORVANE_E2E_ANCHOR" silent.test >"$OUT/health-json.out" 2>&1
if python3 -c '
import json, sys
report = json.load(open(sys.argv[1]))
bad = [c for c in report["checks"] if c["grade"] not in ("PASS", "INFO")]
assert [(c["id"], c["grade"], c.get("server"), c.get("address")) for c in bad] == \
    [("authoritative", "FAIL", "ns2.silent.test", "127.64.0.2")], bad
' "$OUT/health-json.out"; then
    pass health-json
else
    fail health-json "expected one FAIL finding naming ns2.silent.test (127.64.0.2)"
    sed 's/^/    /' "$OUT/health-json.out"
fi

# Zonemaster, an independent zone checker, on the same world (its root hints
# the world's root): each fault it can see is there for it too, and the clean
# zones give it nothing above NOTICE but what a loopback world can't avoid (its
# servers have private addresses without reverse names). Its address-prefix
# check needs an AS database on the Internet, so onenet.test's one /24 is ours
# alone to find, as are the open resolver, the MX alias, the apex alias and
# sibglue.test's sibling glue, which it does not check for.
zonemaster_case() {
    local zone=$1 name=zonemaster-${1%.test} out tag
    shift
    out=$OUT/$name.out
    in_world timeout 120 zonemaster-cli --hints "$WORLD/conf/root.hints" --no-ipv6 --level NOTICE \
        --show-testcase --raw "$zone" >"$out" 2>&1
    local missing=()
    for tag in "$@"; do
        grep -qE "^ *[0-9.]+ +[A-Z]+ +[A-Z0-9_]+ +$tag( |$)" "$out" || missing+=("$tag")
    done
    if (($# == 0)); then
        grep -E '^ *[0-9.]+ +(WARNING|ERROR|CRITICAL) ' "$out" |
            grep -vE 'NAMESERVER_IP_PRIVATE_NETWORK|NAMESERVER_IP_WITHOUT_REVERSE' >"$out.left"
        [[ -s $out.left ]] && missing+=("nothing above NOTICE, but: $(cat "$out.left")")
    fi
    if ((${#missing[@]} == 0)); then
        pass "$name"
    else
        fail "$name" "zonemaster-cli did not say: ${missing[*]}"
        sed 's/^/    /' "$out"
    fi
}
if command -v zonemaster-cli >/dev/null; then
    zonemaster_case clean.test
    zonemaster_case clean-signed.test
    zonemaster_case refused.test IS_NOT_AUTHORITATIVE
    zonemaster_case noaa.test IS_NOT_AUTHORITATIVE
    zonemaster_case silent.test CN01_NO_RESPONSE_UDP
    zonemaster_case nsmatch.test EXTRA_NAME_CHILD
    zonemaster_case serials.test MULTIPLE_SOA_SERIALS
    zonemaster_case noglue.test EXTRA_ADDRESS_CHILD
    zonemaster_case single.test NOT_ENOUGH_NS_DEL
    zonemaster_case axfr.test AXFR_AVAILABLE
    zonemaster_case formerr.test NO_EDNS_SUPPORT
    zonemaster_case notcp.test CN02_NO_RESPONSE_TCP
    zonemaster_case timers.test EXPIRE_MINIMUM_VALUE_LOWER
    zonemaster_case nscname.test NS_IS_CNAME
    zonemaster_case badds.test DS02_NO_DNSKEY_FOR_DS
    zonemaster_case soamname.test MULTIPLE_SOA_MNAMES
    zonemaster_case soarname.test MULTIPLE_SOA_RNAMES
    zonemaster_case soatimers.test MULTIPLE_SOA_TIME_PARAMETER_SET
    zonemaster_case nsset.test MULTIPLE_NS_SET
    # Zonemaster asks the address the zone gives (127.64.2.9) as a server of
    # its own; the glue and the zone's other server agree on 127.64.2.1.
    zonemaster_case nsaddr.test CN01_NO_RESPONSE_UDP
    zonemaster_case ttlonly.test
    zonemaster_case sharedaddr.test DEL_NS_SAME_IP
    zonemaster_case bigref.test REFERRAL_SIZE_TOO_LARGE
    # The name server cases it reports at NOTICE or above. It takes the reply
    # from another address for the server's own, tells an echoed EDNS flag
    # only at DEBUG, does not judge the payload size offered, compares two
    # mixed-case names with each other, never with the lower-case one, and
    # looks at truncated replies only in a signed zone: those of samesource,
    # ednsflags, ednspayload, casesensitive and ednstrunc are ours alone.
    zonemaster_case ednsversion.test N10_EDNS_RESPONSE_ERROR
    zonemaster_case ednsoption.test N11_RETURNS_UNKNOWN_OPTION_CODE
    zonemaster_case aaaa.test AAAA_UNEXPECTED_RCODE
    zonemaster_case upward.test UPWARD_REFERRAL
    zonemaster_case qnamecase.test QNAME_CASE_INSENSITIVE
    # Zonemaster warns of a signature's expiry only within 12 hours
    # (REMAINING_SHORT), and of NSEC3 iterations only above 100
    # (MANY_ITERATIONS): expiring.test's three days and nsec3iter.test's 10
    # iterations and salt (RFC 9276 3.1 asks for none) are ours alone to find.
    zonemaster_case rsa1024.test DNSKEY_SMALLER_THAN_REC
    zonemaster_case noalgsig.test DS13_ALGO_NOT_SIGNED_DNSKEY DS13_ALGO_NOT_SIGNED_SOA
    zonemaster_case cdsother.test DS16_CDS_MATCHES_NO_DNSKEY DS17_CDNSKEY_MATCHES_NO_DNSKEY
    zonemaster_case cdsdiff.test DS15_INCONSISTENT_CDS DS15_INCONSISTENT_CDNSKEY
    zonemaster_case badsig.test DS09_RRSIG_NOT_VALID_BY_DNSKEY
    zonemaster_case nsecnone.test DS10_MISSING_NSEC_NSEC3
    zonemaster_case extrads.test
    zonemaster_case cdsok.test
    zonemaster_case cdsdelete.test
    zonemaster_case nullmx.test
    zonemaster_case nullmxmix.test Z09_NULL_MX_WITH_OTHER_MX
    zonemaster_case mxdash.test MX_DISCOURAGED_DOUBLE_DASH
    zonemaster_case mnamelocal.test Z01_MNAME_IS_LOCALHOST
    zonemaster_case rnameat.test RNAME_MISUSED_AT_SIGN
    zonemaster_case rnamedots.test RNAME_RFC822_INVALID
    zonemaster_case nsunderscore.test NAMESERVER_NON_ALLOWED_CHARS
    zonemaster_case soatwo.test MULTIPLE_SOA
    # Zonemaster sees the MX host without an address through the RNAME's mail
    # domain (the zone itself). It does not check a hyphen at a label's edge
    # in the MNAME (mnamedash.test), nor say above NOTICE that a retry is
    # longer than the refresh (retryorder.test): those are ours alone to find.
    zonemaster_case mxnoaddr.test RNAME_MAIL_DOMAIN_INVALID
else
    fail zonemaster "zonemaster-cli is not installed (dns-world.sh install puts it in)"
fi

# DNSViz, a second reference for the DNSSEC and consistency cases: one probe
# of every zone below, of the authoritative servers only, from the world's
# root (so it talks to nothing but the world), then each zone graded, the
# signed ones against the world's trust anchor. A case passes when each code
# named is among the zone's errors and warnings; a zone named with no code
# must get no error (warnings are allowed: ldns-signzone's signatures start
# at the moment of signing, which DNSViz warns is within clock skew). Of the
# planted faults DNSViz 0.9 reports the ones below; it has no check of CDS and
# CDNSKEY, NSEC3 iterations, RSA sizes, signatures that expire within days or
# serials that differ, so those are ours and Zonemaster's alone.
#
# Debian's dnsviz 0.9.4 looks for pygraphviz.release, which Debian's
# pygraphviz no longer has, whenever it is given a trust anchor: dnsviz_grok
# puts the module in place before it runs. With a trust anchor it fails on a
# zone without a DS (a KeyError in its own code), so unsigned zones are graded
# without one: their DNSSEC status is not what is being compared.
DNSVIZ_SIGNED=(clean-signed.test badds.test noalgsig.test badsig.test extrads.test cdsok.test
               cdsdelete.test)
DNSVIZ_UNSIGNED=(clean.test nsmatch.test noglue.test refused.test noaa.test silent.test notcp.test
                 formerr.test)
dnsviz_grok() {
    in_world timeout 120 /usr/bin/python3 -c '
import sys, types, pygraphviz
release = types.ModuleType("pygraphviz.release")
release.version = pygraphviz.__version__
sys.modules["pygraphviz.release"] = release
pygraphviz.release = release
sys.argv = ["dnsviz"] + sys.argv[1:]
exec(compile(open("/usr/bin/dnsviz").read(), "/usr/bin/dnsviz", "exec"))
' grok -P "$@"
}
dnsviz_case() {
    local zone=$1 name=dnsviz-${1%.test} out anchor=()
    shift
    out=$OUT/$name
    [[ " ${DNSVIZ_SIGNED[*]} " == *" $zone "* ]] && anchor=(-t "$QUORVANE_E2E_ANCHOR")
    if ! dnsviz_grok "${anchor[@]}" -r "$OUT/dnsviz-probe.json" -o "$out.json" "$zone" \
        >"$out.log" 2>&1; then
        fail "$name" "dnsviz grok failed:"
        sed 's/^/    /' "$out.log"
        return
    fi
    local verdict
    verdict=$(python3 - "$out.json" "$zone." "$@" <<'PY'
import json, sys
report, zone, wanted = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3:]
found = {}
def walk(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key in ("errors", "warnings") and isinstance(value, list):
                for item in value:
                    if isinstance(item, dict) and "code" in item:
                        found.setdefault(item["code"], key)
            walk(value)
    elif isinstance(node, list):
        for value in node:
            walk(value)
walk(report.get(zone, {}))
missing = [code for code in wanted if code not in found]
errors = sorted(code for code, kind in found.items() if kind == "errors")
if missing:
    print("did not say: " + " ".join(missing) + "; said: " + " ".join(sorted(found)))
elif not wanted and errors:
    print("errors on a valid zone: " + " ".join(errors))
PY
)
    if [[ -z $verdict ]]; then
        pass "$name"
    else
        fail "$name" "$verdict"
    fi
}
if command -v dnsviz >/dev/null; then
    if in_world timeout 300 dnsviz probe -A -4 -t 20 -x ".:ns.root-servers.=$QUORVANE_E2E_ROOT" \
        -o "$OUT/dnsviz-probe.json" "${DNSVIZ_SIGNED[@]}" "${DNSVIZ_UNSIGNED[@]}" \
        >"$OUT/dnsviz-probe.log" 2>&1; then
        dnsviz_case clean.test
        dnsviz_case clean-signed.test
        dnsviz_case extrads.test
        dnsviz_case cdsok.test
        dnsviz_case cdsdelete.test
        dnsviz_case badds.test MISSING_SEP_FOR_ALG NO_SEP
        dnsviz_case noalgsig.test MISSING_RRSIG_FOR_ALG_DNSKEY
        dnsviz_case badsig.test SIGNATURE_INVALID
        dnsviz_case nsmatch.test NS_NAME_NOT_IN_PARENT
        dnsviz_case noglue.test MISSING_GLUE_FOR_NS_NAME
        dnsviz_case refused.test SERVER_INVALID_RESPONSE_UDP
        # Sic: DNSViz's own spelling.
        dnsviz_case noaa.test NOT_AUTHORITATVE
        dnsviz_case silent.test SERVER_UNRESPONSIVE_UDP
        dnsviz_case notcp.test SERVER_UNRESPONSIVE_TCP
        dnsviz_case formerr.test ERROR_WITH_EDNS
    else
        fail dnsviz "dnsviz probe failed:"
        sed 's/^/    /' "$OUT/dnsviz-probe.log"
    fi
else
    fail dnsviz "dnsviz is not installed (dns-world.sh install puts it in)"
fi

# ---- evidence: saved in the world, graded again where no server runs ------------
# Each report is run in the world with --save-evidence, then again with
# --from-evidence in a network namespace of its own (a loopback that is down,
# no server, no route): the same output and status, byte for byte. A profile
# that lowers one tag's level regrades the replay.
evidence_case() {
    local name=evidence-$1
    shift
    local file=$OUT/$name.json saved_status again_status
    cli "$@" --save-evidence "$file" >"$OUT/$name.saved" 2>"$OUT/$name.saved.err"
    saved_status=$?
    unshare --net timeout 60 "$CLI" "$@" --from-evidence "$file" \
        >"$OUT/$name.again" 2>"$OUT/$name.again.err"
    again_status=$?
    if ((saved_status == again_status)) && cmp -s "$OUT/$name.saved" "$OUT/$name.again" &&
        cmp -s "$OUT/$name.saved.err" "$OUT/$name.again.err" && [[ -s $OUT/$name.saved ]]; then
        pass "$name"
    else
        fail "$name" "status $saved_status then $again_status; the difference:"
        diff "$OUT/$name.saved" "$OUT/$name.again" | sed 's/^/    /'
        sed 's/^/    /' "$OUT/$name.again.err"
    fi
}
evidence_case health report health --trust-anchor "$QUORVANE_E2E_ANCHOR" clean-signed.test
evidence_case dnssec-chain report dnssec-chain --trust-anchor "$QUORVANE_E2E_ANCHOR" signed.test
evidence_case summary report summary "${summary[@]}" mailsec.test
printf '{"levels": {"NS_COUNT_OK": "WARN"}}\n' >"$OUT/evidence-profile.json"
unshare --net timeout 60 "$CLI" report health --profile "$OUT/evidence-profile.json" \
    --trust-anchor "$QUORVANE_E2E_ANCHOR" --from-evidence "$OUT/evidence-health.json" \
    clean-signed.test >"$OUT/evidence-health-profile.out" 2>&1
if grep -q '^ns-count: PASS — ' "$OUT/evidence-health.saved" &&
    grep -q '^ns-count: WARN — ' "$OUT/evidence-health-profile.out"; then
    pass evidence-health-profile
else
    fail evidence-health-profile "the profile did not regrade ns-count:"
    sed 's/^/    /' "$OUT/evidence-health-profile.out"
fi

echo "$passed passed, $failed failed"
((failed == 0))
