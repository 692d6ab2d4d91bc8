#!/usr/bin/env bash
# A small DNS internet on loopback, inside a private network namespace.
#
#   dns-world.sh start DIR        build the world in DIR (created; must not hold
#                                 a running world), start it, wait until every
#                                 server answers, write DIR/world.env and print it
#   dns-world.sh stop DIR         stop every server, delete the namespace; safe to
#                                 repeat, and safe after a half-finished start
#   dns-world.sh exec DIR CMD...  run CMD inside the world's namespace
#   dns-world.sh install          only install the packages the world needs
#
# The namespace has nothing but its own loopback interface, so neither the
# servers nor a program under test has a route anywhere else. In it:
#   ROOT_ADDR      NSD serving the fake root zone ".", which delegates "test.",
#                  "psd." and the reverse zones of 192.0.2.0/24 and 2001:db8::/32
#   TLD_ADDR       NSD serving "test." with the delegations (and DS sets), and
#                  "psd." (unsigned, a public suffix with a DMARC policy)
#   TLD2_ADDR      NSD serving a copy of "test." (ns2.nic.test) that differs
#                  from TLD_ADDR's in two delegations (TLD2_FAULTS)
#   NS1/NS2_ADDR   NSD serving the fixture zones (ns1/ns2.example.test)
#   RESOLVER_ADDR  Unbound, recursing from the fake root, no validation
# all on port 53, and
#   HTTPS_ADDR     a loopback HTTPS server (tests/support/https_test_server.py)
#                  on HTTPS_PORT serving mailsec.test's MTA-STS policy, with a
#                  certificate from a test authority made at every start.
# The built-in servers of the desktop program are carried too, on the
# namespace's own loopback: Unbound also answers on the public resolver
# addresses (PUBLIC_RESOLVERS) and the root instance of NSD on the root server
# addresses (PUBLIC_ROOTS), and /etc/resolv.conf inside the namespace names the
# world's resolver (ip netns exec mounts /etc/netns/NAME/resolv.conf over it),
# so the unchanged program scans the world. None of these addresses has a
# route out of the namespace. Fixture zones come from zones/*.zone here; the root,
# test., signed.test, island.test, rollover.test and the chain-of-trust zones
# (CHAIN_ZONES) are signed afresh on every start, so their signatures stay
# valid (or, for expired.test, stay expired). The root's key-signing key is the
# world's trust anchor: keys/root.anchor (DNSKEY records) and keys/root.delv
# (delv's trust-anchors clause).
#
# world.env holds shell assignments: QUORVANE_E2E_NETNS, QUORVANE_E2E_RESOLVER,
# QUORVANE_E2E_ROOT, QUORVANE_E2E_RESOLV_CONF (a resolv.conf naming the
# resolver), QUORVANE_E2E_CA_FILE and QUORVANE_E2E_HTTPS_PORT (the HTTPS
# server's authority and port), QUORVANE_E2E_DIR and QUORVANE_E2E_LOGS. Everything the servers
# write, logs included, stays under DIR.
#
# Needs root (network namespaces, port 53). Installs the packages it uses when
# they are missing.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

ROOT_ADDR=127.53.0.1
TLD_ADDR=127.53.0.2
TLD2_ADDR=127.72.0.1
# What the copy of "test." on TLD2_ADDR leaves out, as awk conditions on the
# signed zone's lines (owner, TTL, class, type, data): parentns.test's NS
# record for ns2 (another NS set), parentglue.test's glue for ns2 (other
# glue). Neither record is signed in the parent.
TLD2_FAULTS='($1 == "parentns.test." && $4 == "NS" && $5 == "ns2.parentns.test.") ||
             ($1 == "ns2.parentglue.test." && $4 == "A")'
NS1_ADDR=127.53.0.3
NS2_ADDR=127.53.0.4
RESOLVER_ADDR=127.53.0.53
HTTPS_ADDR=127.53.0.80
HTTPS_PORT=8443
PUBLIC_RESOLVERS=(8.8.8.8 1.1.1.1 9.9.9.9 208.67.222.222)
PUBLIC_ROOTS=(198.41.0.4 199.9.14.201 192.33.4.12)

# Zones of the authoritative instance behind ns1/ns2.example.test.
LEAF_ZONES=(example.test signed.test island.test rollover.test unsigned.test xn--bcher-kva.test
            2.0.192.in-addr.arpa 8.b.d.0.1.0.0.2.ip6.arpa)
LEAF_ZONES+=(mailauth.test)
LEAF_ZONES+=(mailsec.test)
LEAF_ZONES+=(walk.test tree.test brand.test)
# Zones that break (or keep) one link of the chain of trust each, signed as
# sign_zone's kind says; served beside the leaf zones.
declare -A CHAIN_ZONES=([rsa.test]=rsa [ed25519.test]=ed25519 [expired.test]=expired
                        [ghost-ds.test]=ghost-ds [zsk-only.test]=zsk-only [nsec3.test]=nsec3
                        [gap-nsec3.test]=nsec3-gap [gap-nsec.test]=nsec-gap)
# Unsigned zones below the NSEC3-signed chain zones, whose NSEC3 records prove
# (or, below gap-nsec3.test, fail to prove) that they have no DS.
NSEC3_CHILDREN=(unsigned.nsec3.test unsigned.gap-nsec3.test)

# The zone-health world: zones/health/*.zone, two clean zones and one planted
# fault each (each file's first line names it). Their servers sit in networks
# of their own, so that only onenet.test has every server in one /24:
#   HEALTH_ADDRS   NSD serving every health zone but apexcname.test
#                  (axfr.test to anyone who asks)
#   STALE_ADDR     NSD serving an older copy of serials.test, and nothing else
#                  (so it answers REFUSED for refused.test)
#   FAULT_SERVERS  tests/e2e/fault_server.py, one fault each
#   CONS_ADDRS     NSD serving, for each zone of CONS_COPIES, a copy that differs
#                  from the one HEALTH_ADDRS serve as the sed expression says
#                  (the zone's ns2 is its first address), and bigref.test, whose
#                  servers have the others
HEALTH_ZONES=(clean.test clean-signed.test refused.test noaa.test silent.test nsmatch.test
              serials.test noglue.test single.test onenet.test recursive.test axfr.test
              formerr.test notcp.test timers.test mxcname.test apexcname.test nscname.test
              badds.test)
HEALTH_ZONES+=(soamname.test soarname.test soatimers.test nsset.test nsaddr.test ttlonly.test
               sharedaddr.test bigref.test sibglue.test sibhost.test parentns.test
               parentglue.test)
# The name server cases: ns2 of each is a fault server in 127.64.1.0/24.
HEALTH_ZONES+=(samesource.test ednsversion.test ednsoption.test ednsflags.test ednspayload.test
               aaaa.test upward.test qnamecase.test casesensitive.test ednstrunc.test)
# The DNSSEC cases of zone health, each signed by sign_zone as DNSSEC_HEALTH
# says (valid setups among them: extrads.test, cdsok.test, cdsdelete.test).
# ALT_ADDRS: NSD serving another copy of two of them, and nothing else:
# cdsdiff.test signed without its CDS and CDNSKEY (on CDS_DIFF_ADDR), and
# badsig.test with its SOA signature altered (on BAD_SIG_ADDR).
declare -A DNSSEC_HEALTH=([expiring.test]=expiring [nsec3iter.test]=nsec3-iter
                          [rsa1024.test]=rsa1024 [noalgsig.test]=unsigned-alg
                          [cdsother.test]=cds-other [cdsdiff.test]=cds-split
                          [extrads.test]=extra-ds [cdsok.test]=cds [cdsdelete.test]=cds-delete
                          [badsig.test]=plain [nsecnone.test]=nsec-none)
HEALTH_ZONES+=("${!DNSSEC_HEALTH[@]}")
CDS_DIFF_ADDR=127.64.4.1
BAD_SIG_ADDR=127.64.4.2
HEALTH_ZONES+=(nullmx.test nullmxmix.test mxnoaddr.test mxdash.test mnamedash.test mnamelocal.test
               rnameat.test rnamedots.test retryorder.test nsunderscore.test soatwo.test)
HEALTH_ADDRS="127.61.0.1 127.61.0.2 127.62.0.1"
STALE_ADDR=127.63.0.1
CONS_ADDRS="127.64.2.1 127.64.2.10 127.64.2.11 127.64.2.12 127.64.2.13 127.64.2.14 127.64.2.15"
declare -A CONS_COPIES=([soamname.test]='s/^@ SOA ns1\./@ SOA ns2./'
                        [soarname.test]='s/ hostmaster\.soarname/ dns.soarname/'
                        [soatimers.test]='s/ 2026121601 14400 / 2026121601 7200 /'
                        [nsset.test]='/^@ NS ns2\./d'
                        [nsaddr.test]='s/^ns2 A 127\.64\.2\.1$/ns2 A 127.64.2.9/'
                        [ttlonly.test]='s/^@ NS /@ 7200 NS /')
FAULT_SERVERS=("127.64.0.1 no-aa noaa.test" "127.64.0.2 silent silent.test"
               "127.64.0.3 open-resolver recursive.test" "127.64.0.4 formerr-edns formerr.test"
               "127.64.0.5 no-tcp notcp.test" "127.65.0.1 none apexcname.test"
               "127.66.0.1 none apexcname.test")
FAULT_SERVERS+=("127.64.1.1 other-source samesource.test" "127.64.1.2 no-badvers ednsversion.test"
                "127.64.1.3 echo-option ednsoption.test" "127.64.1.4 echo-flags ednsflags.test"
                "127.64.1.5 small-payload ednspayload.test" "127.64.1.6 aaaa-nxdomain aaaa.test"
                "127.64.1.7 upward-referral upward.test" "127.64.1.8 lower-case qnamecase.test"
                "127.64.1.9 case-sensitive casesensitive.test"
                "127.64.1.10 truncate-no-edns ednstrunc.test")
FAULT_SERVERS+=("127.64.3.1 two-soa soatwo.test")

die() {
    echo "dns-world: $*" >&2
    exit 1
}

# Installs what is missing of the tools the world needs. Services that the
# packages would start on the host are held back: the world runs its own.
ensure_packages() {
    local -A wanted=([nsd]=nsd [unbound]=unbound [kdig]=knot-dnsutils
                     [ldns-signzone]=ldnsutils [ldns-keygen]=ldnsutils [ip]=iproute2
                     [python3]=python3 [openssl]=openssl [delv]=bind9-dnsutils
                     [zonemaster-cli]=zonemaster-cli [dnsviz]=dnsviz)
    local missing=() tool
    for tool in "${!wanted[@]}"; do
        PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null || missing+=("${wanted[$tool]}")
    done
    # The fault servers run on the system's Python with its DNS library.
    /usr/bin/python3 -c 'import dns.message' 2>/dev/null || missing+=(python3-dnspython)
    # dnsviz grok needs pygraphviz to read a trust anchor; Debian only recommends it.
    /usr/bin/python3 -c 'import pygraphviz' 2>/dev/null || missing+=(python3-pygraphviz)
    ((${#missing[@]})) || return 0
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "dns-world: installing ${missing[*]}" >&2
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy"
        chmod +x "$policy"
        made_policy=1
    fi
    local rc=0
    # shellcheck source=../../scripts/lib/apt-wait.sh
    . "$HERE/../../scripts/lib/apt-wait.sh"
    { apt_wait_run apt-get update -qq &&
      apt_wait_run env DEBIAN_FRONTEND=noninteractive \
          apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >&2 || rc=$?
    ((made_policy)) && rm -f "$policy"
    ((rc == 0)) || die "package installation failed"
}

# Copies a template, replacing @NAME@ markers with the addresses and DIR.
render() {
    sed -e "s|@ROOT_ADDR@|$ROOT_ADDR|g" -e "s|@TLD_ADDR@|$TLD_ADDR|g" -e "s|@TLD2_ADDR@|$TLD2_ADDR|g" \
        -e "s|@NS1_ADDR@|$NS1_ADDR|g" -e "s|@NS2_ADDR@|$NS2_ADDR|g" \
        -e "s|@RESOLVER_ADDR@|$RESOLVER_ADDR|g" -e "s|@HTTPS_ADDR@|$HTTPS_ADDR|g" \
        -e "s|@DIR@|$DIR|g" "$1"
}

# Signs zones/$1.zone in place with a fresh ZSK and KSK (ECDSA P-256), or with
# the keys and dates the kind ($2) asks for, and the signer's default validity.
# Leaves the DS records the parent publishes in keys/$1.ds. Kinds:
#   plain     ECDSA P-256 (algorithm 13), NSEC
#   rollover  a 2048-bit RSA ZSK and two 4096-bit RSA KSKs
#   rsa       RSA/SHA-256 (algorithm 8), 2048-bit keys
#   ed25519   Ed25519 (algorithm 15)
#   nsec3     ECDSA P-256 with NSEC3 (no opt-out, no extra iterations)
#   expired   ECDSA P-256, every signature expired in 2020
#   ghost-ds  ECDSA P-256, but the DS names a KSK the zone does not publish
#   zsk-only  the KSK the DS names is published, the key set signed by the ZSK alone
#   nsec3-gap as nsec3, then the NSEC3 record of the delegation without DS (the
#             one whose types are NS alone) taken out with its signature
#   nsec-gap  as plain, then the NSEC record at m.ZONE taken out with its signature
#   nsec-none as plain, then every NSEC record taken out with its signature
#   expiring  as plain, every signature expiring three days from now
#   nsec3-iter ECDSA P-256 with NSEC3 of 10 extra iterations and the salt abcd
#   rsa1024   RSA/SHA-256 with 1024-bit keys
#   unsigned-alg as plain, and an RSA/SHA-256 key published that signs nothing
#   extra-ds  as plain, the DS set with a SHA-384 digest beside the SHA-256 one
#   cds       one key (a KSK signing everything), its CDS and CDNSKEY published
#   cds-delete one key, the delete form of CDS and CDNSKEY published
#   cds-other one key, the CDS and CDNSKEY of another key published
#   cds-split as cds, and zones/nocds/ZONE.zone the zone signed by the same key
#             without the CDS and CDNSKEY
sign_zone() {
    local zone=$1 kind=${2:-plain} keys=() ksks=() key alg=ECDSAP256SHA256 options=()
    (
        cd "$DIR/keys"
        case $kind in
            rsa) alg=RSASHA256 ;;
            ed25519) alg=ED25519 ;;
            nsec3 | nsec3-gap) options=(-n -t 0) ;;
            expired) options=(-i 20200101 -e 20200201) ;;
            expiring) options=(-e "$(date -u -d '+3 days' +%Y%m%d%H%M%S)") ;;
            nsec3-iter) options=(-n -t 10 -s abcd) ;;
            rsa1024) alg=RSASHA256 ;;
        esac
        if [[ $kind == rollover ]]; then
            keys+=("$(ldns-keygen -a RSASHA256 -b 2048 "$zone")")
            for _ in 1 2; do
                key=$(ldns-keygen -a RSASHA256 -b 4096 -k "$zone")
                keys+=("$key")
                ksks+=("$key")
            done
        elif [[ $kind == cds* ]]; then
            # One key signs everything: the CDS and CDNSKEY sets are signed
            # by the key the DS names (RFC 7344 4.1).
            key=$(ldns-keygen -a $alg -k "$zone")
            keys+=("$key")
            ksks+=("$key")
            local named=$key
            [[ $kind == cds-other ]] && named=$(ldns-keygen -a $alg -k "$zone")
            if [[ $kind == cds-split ]]; then
                mkdir -p "$DIR/zones/nocds"
                ldns-signzone -o "$zone" -f "$DIR/zones/nocds/$zone.zone" "$DIR/zones/$zone.zone" "$key"
            fi
            if [[ $kind == cds-delete ]]; then
                printf '%s 3600 IN CDS 0 0 0 00\n%s 3600 IN CDNSKEY 0 3 0 AA==\n' "$zone." "$zone." \
                    >>"$DIR/zones/$zone.zone"
            else
                ldns-key2ds -n -2 "$named.key" | awk '{ $4 = "CDS"; print }' >>"$DIR/zones/$zone.zone"
                awk '$3 == "DNSKEY" { $3 = "CDNSKEY"; print }' "$named.key" >>"$DIR/zones/$zone.zone"
            fi
        elif [[ $kind == unsigned-alg ]]; then
            keys+=("$(ldns-keygen -a $alg "$zone")")
            key=$(ldns-keygen -a $alg -k "$zone")
            keys+=("$key")
            ksks+=("$key")
            # Published in the zone, but not handed to the signer.
            cat "$(ldns-keygen -a RSASHA256 -b 2048 -k "$zone").key" >>"$DIR/zones/$zone.zone"
        elif [[ $kind == zsk-only ]]; then
            keys+=("$(ldns-keygen -a $alg "$zone")")
            key=$(ldns-keygen -a $alg -k "$zone")
            ksks+=("$key")
            # Published in the zone, but not handed to the signer.
            cat "$key.key" >>"$DIR/zones/$zone.zone"
        else
            local bits=()
            [[ $alg == RSASHA256 ]] && bits=(-b 2048)
            [[ $kind == rsa1024 ]] && bits=(-b 1024)
            keys+=("$(ldns-keygen -a $alg "${bits[@]}" "$zone")")
            key=$(ldns-keygen -a $alg "${bits[@]}" -k "$zone")
            keys+=("$key")
            ksks+=("$key")
            if [[ $kind == ghost-ds ]]; then
                ksks=("$(ldns-keygen -a $alg -k "$zone")")
            fi
        fi
        ldns-signzone "${options[@]}" -o "$zone" -f "$DIR/zones/$zone.zone.signed" "$DIR/zones/$zone.zone" "${keys[@]}"
        mv "$DIR/zones/$zone.zone.signed" "$DIR/zones/$zone.zone"
        # A gap in the chain of denial: the gap's NSEC or NSEC3 record and its
        # signature go; the records it proved things about stay.
        local gap=""
        case $kind in
            nsec3-gap)
                gap=$(awk '$4 == "NSEC3" && NF == 10 && $10 == "NS" { print $1; exit }' \
                    "$DIR/zones/$zone.zone") ;;
            nsec-gap) gap=m.$zone. ;;
        esac
        if [[ $kind == nsec-none ]]; then
            awk '$4 != "NSEC" && !($4 == "RRSIG" && $5 == "NSEC")' \
                "$DIR/zones/$zone.zone" >"$DIR/zones/$zone.zone.tmp"
            mv "$DIR/zones/$zone.zone.tmp" "$DIR/zones/$zone.zone"
        fi
        if [[ -n $gap ]]; then
            awk -v gap="$gap" '$1 != gap || ($4 !~ /^NSEC3?$/ && !($4 == "RRSIG" && $5 ~ /^NSEC3?$/))' \
                "$DIR/zones/$zone.zone" >"$DIR/zones/$zone.zone.tmp"
            mv "$DIR/zones/$zone.zone.tmp" "$DIR/zones/$zone.zone"
        fi
        # The DS records the parent publishes: the KSKs' SHA-256 digests.
        : >"$zone.ds"
        for key in "${ksks[@]}"; do
            ldns-key2ds -n -2 "$key.key" >>"$zone.ds"
            [[ $kind == extra-ds ]] && ldns-key2ds -n -4 "$key.key" >>"$zone.ds"
        done
        # The root's key-signing key is the world's trust anchor: as DNSKEY
        # records for quorvane-cli --trust-anchor, and in delv's own form.
        if [[ $zone == . ]]; then
            cat "${ksks[0]}.key" >root.anchor
            awk '{ key = ""; for (i = 7; i <= NF && $i !~ /^;/; i++) key = key $i
                   printf "trust-anchors {\n    . static-key %s %s %s \"%s\";\n};\n", $4, $5, $6, key }' \
                "${ksks[0]}.key" >root.delv
        fi
    ) >>"$DIR/logs/signing.log" 2>&1 || die "signing $zone failed (see $DIR/logs/signing.log)"
}

# Replaces each line "@DS NAME@" of zones/$1.zone with the DS records of NAME.
insert_ds() {
    awk -v keys="$DIR/keys" '
        /^@DS [^@ ]+@$/ {
            name = substr($0, 5, length($0) - 5)
            file = keys "/" name ".ds"
            while ((getline line < file) > 0) print line
            next
        }
        { print }' "$DIR/zones/$1.zone" >"$DIR/zones/$1.zone.tmp"
    mv "$DIR/zones/$1.zone.tmp" "$DIR/zones/$1.zone"
}

# Writes conf/$1.nsd.conf: an NSD instance on the given addresses serving the
# given zones.
write_nsd_conf() {
    local name=$1 addresses=$2 zone ip lines=""
    shift 2
    for ip in $addresses; do
        lines+="ip-address: $ip"$'\n    '
    done
    {
        render "$HERE/conf/nsd.conf.in" | sed -e "s|@NAME@|$name|g" |
            awk -v repl="$lines" '{ if (index($0, "@IP_ADDRESSES@")) { sub(/@IP_ADDRESSES@/, ""); printf "%s%s\n", $0, repl } else print }'
        for zone in "$@"; do
            # The root zone's file is root.zone; every other zone's is NAME.zone.
            printf '\nzone:\n    name: "%s"\n    zonefile: "%s.zone"\n' "$zone" "${zone/#./root}"
        done
    } >"$DIR/conf/$name.nsd.conf"
    nsd-checkconf "$DIR/conf/$name.nsd.conf" >>"$DIR/logs/$name.log" 2>&1 ||
        die "bad NSD configuration for $name (see $DIR/logs/$name.log)"
}

netns() { cat "$DIR/run/netns"; }

in_world() { ip netns exec "$(netns)" "$@"; }

# Starts one server inside the namespace, in the foreground of its own
# background job, and remembers its process id.
launch() {
    local name=$1 ns
    shift
    ns=$(netns)
    # A simple command, so the background job execs ip, which execs the server:
    # $! is the server's own process id.
    ip netns exec "$ns" "$@" </dev/null >>"$DIR/logs/$name.out" 2>&1 &
    echo $! >"$DIR/run/$name.pid"
}

# Waits until the server at $1 answers an SOA question for zone $2, at most
# about ten seconds.
await() {
    local addr=$1 zone=$2 i
    for ((i = 0; i < 100; i++)); do
        if in_world kdig @"$addr" +time=1 +retry=0 +short SOA "$zone" 2>/dev/null | grep -q .; then
            return 0
        fi
        sleep 0.1
    done
    die "no answer from $addr for $zone"
}

start() {
    [[ $(id -u) -eq 0 ]] || die "needs root (network namespaces and port 53)"
    ensure_packages
    if [[ -e $DIR/run/netns ]] && ip netns list | grep -qw "$(netns)"; then
        die "$DIR already holds a running world; stop it first"
    fi
    rm -rf "$DIR"
    mkdir -p "$DIR"/{zones,conf,keys,logs,run}

    local zone
    for zone in root test psd "${LEAF_ZONES[@]}" "${!CHAIN_ZONES[@]}" "${NSEC3_CHILDREN[@]}"; do
        render "$HERE/zones/$zone.zone" >"$DIR/zones/$zone.zone"
    done
    for zone in "${HEALTH_ZONES[@]}"; do
        cp "$HERE/zones/health/$zone.zone" "$DIR/zones/$zone.zone"
    done
    # The stale copy: serials.test one serial behind.
    mkdir -p "$DIR/zones/stale"
    sed -e 's/ 2026121602 / 2026121601 /' "$DIR/zones/serials.test.zone" >"$DIR/zones/stale/serials.test.zone"
    # The copies that differ, each in one field.
    mkdir -p "$DIR/zones/cons"
    for zone in "${!CONS_COPIES[@]}"; do
        sed -e "${CONS_COPIES[$zone]}" "$DIR/zones/$zone.zone" >"$DIR/zones/cons/$zone.zone"
        cmp -s "$DIR/zones/$zone.zone" "$DIR/zones/cons/$zone.zone" && die "the copy of $zone is the same"
    done

    # Children first: the parent carries the DS of the signed child.
    sign_zone signed.test
    sign_zone island.test
    sign_zone rollover.test rollover
    awk -v signed="$DIR/keys/signed.test.ds" -v rollover="$DIR/keys/rollover.test.ds" '
        /^@SIGNED_DS@$/ { while ((getline line < signed) > 0) print line; next }
        /^@ROLLOVER_DS@$/ { while ((getline line < rollover) > 0) print line; next }
        { print }' "$DIR/zones/test.zone" >"$DIR/zones/test.zone.tmp"
    mv "$DIR/zones/test.zone.tmp" "$DIR/zones/test.zone"
    for zone in "${!CHAIN_ZONES[@]}"; do
        sign_zone "$zone" "${CHAIN_ZONES[$zone]}"
    done
    sign_zone clean-signed.test
    sign_zone badds.test ghost-ds
    for zone in "${!DNSSEC_HEALTH[@]}"; do
        sign_zone "$zone" "${DNSSEC_HEALTH[$zone]}"
    done
    insert_ds test
    # The TLD and the root are signed last, over the DS sets of their children;
    # the root's KSK becomes the anchor (keys/root.anchor, keys/root.delv).
    sign_zone test
    mkdir -p "$DIR/zones/tld2"
    awk "!($TLD2_FAULTS)" "$DIR/zones/test.zone" >"$DIR/zones/tld2/test.zone"
    [[ $(($(wc -l <"$DIR/zones/test.zone") - $(wc -l <"$DIR/zones/tld2/test.zone"))) == 2 ]] ||
        die "the copy of test. for $TLD2_ADDR does not leave out exactly two records"
    insert_ds root
    cp "$DIR/zones/root.zone" "$DIR/zones/..zone"
    sign_zone .
    mv "$DIR/zones/..zone" "$DIR/zones/root.zone"

    write_nsd_conf root "$ROOT_ADDR ${PUBLIC_ROOTS[*]}" .
    write_nsd_conf tld "$TLD_ADDR" test psd
    write_nsd_conf tld2 "$TLD2_ADDR"
    printf '\nzone:\n    name: "test"\n    zonefile: "tld2/test.zone"\n' >>"$DIR/conf/tld2.nsd.conf"
    write_nsd_conf leaf "$NS1_ADDR $NS2_ADDR" "${LEAF_ZONES[@]}" "${!CHAIN_ZONES[@]}" "${NSEC3_CHILDREN[@]}"
    local nsd_health=()
    for zone in "${HEALTH_ZONES[@]}"; do
        [[ $zone == apexcname.test ]] || nsd_health+=("$zone")
    done
    write_nsd_conf health "$HEALTH_ADDRS" "${nsd_health[@]}"
    awk '{ print } /name: "axfr.test"/ { print "    provide-xfr: 0.0.0.0/0 NOKEY" }' \
        "$DIR/conf/health.nsd.conf" >"$DIR/conf/health.nsd.conf.tmp"
    mv "$DIR/conf/health.nsd.conf.tmp" "$DIR/conf/health.nsd.conf"
    write_nsd_conf stale "$STALE_ADDR"
    printf '\nzone:\n    name: "serials.test"\n    zonefile: "stale/serials.test.zone"\n' \
        >>"$DIR/conf/stale.nsd.conf"
    write_nsd_conf cons "$CONS_ADDRS" bigref.test
    for zone in "${!CONS_COPIES[@]}"; do
        printf '\nzone:\n    name: "%s"\n    zonefile: "cons/%s.zone"\n' "$zone" "$zone" >>"$DIR/conf/cons.nsd.conf"
    done
    # The altered copy: one base64 digit of the SOA's signature changed.
    mkdir -p "$DIR/zones/altered"
    awk '$4 == "RRSIG" && $5 == "SOA" && !done {
             $NF = (substr($NF, 1, 1) == "A" ? "B" : "A") substr($NF, 2); done = 1 } { print }' \
        "$DIR/zones/badsig.test.zone" >"$DIR/zones/altered/badsig.test.zone"
    write_nsd_conf alt "$CDS_DIFF_ADDR $BAD_SIG_ADDR"
    printf '\nzone:\n    name: "%s"\n    zonefile: "%s"\n' cdsdiff.test nocds/cdsdiff.test.zone \
        badsig.test altered/badsig.test.zone >>"$DIR/conf/alt.nsd.conf"
    local instance
    for instance in health stale cons alt; do
        nsd-checkconf "$DIR/conf/$instance.nsd.conf" >>"$DIR/logs/$instance.log" 2>&1 ||
            die "bad NSD configuration for $instance (see $DIR/logs/$instance.log)"
    done

    printf '.                 3600000 NS ns.root-servers.\nns.root-servers.  3600000 A  %s\n' \
        "$ROOT_ADDR" >"$DIR/conf/root.hints"
    local addr extra=""
    for addr in "${PUBLIC_RESOLVERS[@]}"; do
        extra+="    interface: $addr"$'\n'"    access-control: $addr/32 allow"$'\n'
    done
    render "$HERE/conf/unbound.conf.in" |
        awk -v extra="$extra" '{ print } /^    interface: / { printf "%s", extra }' >"$DIR/conf/unbound.conf"
    unbound-checkconf "$DIR/conf/unbound.conf" >>"$DIR/logs/unbound.log" 2>&1 ||
        die "bad Unbound configuration (see $DIR/logs/unbound.log)"
    printf '# The test world'"'"'s resolver; nothing else.\nnameserver %s\n' \
        "$RESOLVER_ADDR" >"$DIR/resolv.conf"

    local name="quorvane-e2e-$$"
    # Named before it exists, so a stop after an interrupted start finds it.
    echo "$name" >"$DIR/run/netns"
    ip netns add "$name"
    in_world ip link set lo up
    for addr in "${PUBLIC_RESOLVERS[@]}" "${PUBLIC_ROOTS[@]}"; do
        in_world ip addr add "$addr/32" dev lo
    done
    mkdir -p "/etc/netns/$name"
    cp "$DIR/resolv.conf" "/etc/netns/$name/resolv.conf"
    # Loopback only: no default route and no other interface.
    if in_world ip -4 route show | grep -q default || in_world ip -6 route show | grep -q default; then
        die "namespace $name has a default route"
    fi
    [[ $(in_world ip -o link show | wc -l) -eq 1 ]] || die "namespace $name has more than loopback"

    launch nsd-root nsd -d -c "$DIR/conf/root.nsd.conf"
    launch nsd-tld nsd -d -c "$DIR/conf/tld.nsd.conf"
    launch nsd-tld2 nsd -d -c "$DIR/conf/tld2.nsd.conf"
    launch nsd-leaf nsd -d -c "$DIR/conf/leaf.nsd.conf"
    launch nsd-health nsd -d -c "$DIR/conf/health.nsd.conf"
    launch nsd-stale nsd -d -c "$DIR/conf/stale.nsd.conf"
    launch nsd-cons nsd -d -c "$DIR/conf/cons.nsd.conf"
    launch nsd-alt nsd -d -c "$DIR/conf/alt.nsd.conf"
    start_fault_servers
    await "$ROOT_ADDR" .
    await "$TLD_ADDR" test
    await "$TLD2_ADDR" test
    await "$NS1_ADDR" example.test
    await "$NS2_ADDR" example.test
    for addr in $HEALTH_ADDRS; do
        await "$addr" clean.test
    done
    await "$STALE_ADDR" serials.test
    for addr in $CONS_ADDRS; do
        await "$addr" bigref.test
    done
    await "$CDS_DIFF_ADDR" cdsdiff.test
    await "$BAD_SIG_ADDR" badsig.test
    launch unbound unbound -d -c "$DIR/conf/unbound.conf"
    await "$RESOLVER_ADDR" example.test
    for addr in "${PUBLIC_RESOLVERS[@]}"; do
        await "$addr" example.test
    done
    for addr in "${PUBLIC_ROOTS[@]}"; do
        await "$addr" .
    done
    start_https


    cat >"$DIR/world.env" <<EOF
QUORVANE_E2E_DIR=$DIR
QUORVANE_E2E_NETNS=$name
QUORVANE_E2E_RESOLVER=$RESOLVER_ADDR
QUORVANE_E2E_ROOT=$ROOT_ADDR
QUORVANE_E2E_RESOLV_CONF=$DIR/resolv.conf
QUORVANE_E2E_CA_FILE=$DIR/https/ca.pem
QUORVANE_E2E_HTTPS_PORT=$HTTPS_PORT
QUORVANE_E2E_LOGS=$DIR/logs
QUORVANE_E2E_ANCHOR=$DIR/keys/root.anchor
QUORVANE_E2E_DELV_ANCHOR=$DIR/keys/root.delv
EOF
    cat "$DIR/world.env"
}

# The MTA-STS policy of mailsec.test, served over HTTPS on HTTPS_ADDR inside
# the namespace by the test server, with a certificate for mta-sts.mailsec.test
# from an authority it makes in DIR/https. Waits until the server has said it
# listens (it prints "PORT CA_FILE" once bound), at most about ten seconds.
start_https() {
    local policy i
    policy=$'version: STSv1\nmode: enforce\nmx: mx1.mailsec.test\nmx: *.mailsec.test\nmax_age: 604800\n'
    POLICY=$policy python3 -c '
import json, os, sys
json.dump({"mta-sts.mailsec.test": {"status": 200, "type": "text/plain",
                                    "body": os.environ["POLICY"]}}, sys.stdout)' >"$DIR/conf/https.json"
    mkdir -p "$DIR/https"
    launch https python3 "$HERE/../support/https_test_server.py" --address "$HTTPS_ADDR" \
        --port "$HTTPS_PORT" --until-killed "$DIR/conf/https.json" "$DIR/https"
    for ((i = 0; i < 100; i++)); do
        if grep -q "^$HTTPS_PORT " "$DIR/logs/https.out" 2>/dev/null; then
            return 0
        fi
        running "$(cat "$DIR/run/https.pid")" || break
        sleep 0.1
    done
    die "the HTTPS server did not start (see $DIR/logs/https.out)"
}

# The fault servers of the health world (FAULT_SERVERS), each on its own
# address; waits until each has said it listens, at most about ten seconds.
start_fault_servers() {
    local entry addr fault zone i n=0
    for entry in "${FAULT_SERVERS[@]}"; do
        read -r addr fault zone <<<"$entry"
        n=$((n + 1))
        launch "fault-$n" /usr/bin/python3 "$HERE/fault_server.py" "$addr" "$fault" "$DIR/zones/$zone.zone"
    done
    for ((n = 1; n <= ${#FAULT_SERVERS[@]}; n++)); do
        for ((i = 0; i < 100; i++)); do
            grep -q '^ready' "$DIR/logs/fault-$n.out" 2>/dev/null && break
            running "$(cat "$DIR/run/fault-$n.pid")" || die "fault server $n ended (see $DIR/logs/fault-$n.out)"
            sleep 0.1
        done
        ((i < 100)) || die "fault server $n did not start (see $DIR/logs/fault-$n.out)"
    done
}

# True while process $1 runs (a zombie waiting for its parent counts as ended).
running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z ]]
}

# Ends the given processes, politely first, and waits until they are gone.
end_processes() {
    local pid i left
    for pid in "$@"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for ((i = 0; i < 50; i++)); do
        left=0
        for pid in "$@"; do
            running "$pid" && left=1
        done
        ((left)) || return 0
        sleep 0.1
    done
    for pid in "$@"; do
        running "$pid" && kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

stop() {
    local pidfile pid name="" pids=()
    for pidfile in "$DIR"/run/*.pid; do
        [[ -e $pidfile ]] || continue
        case $pidfile in *.nsd.pid | */unbound.pid) continue ;; esac  # the servers' own
        pid=$(cat "$pidfile")
        [[ $pid =~ ^[0-9]+$ ]] && pids+=("$pid")
        rm -f "$pidfile"
    done
    [[ -e $DIR/run/netns ]] && name=$(netns)
    if [[ -n $name ]] && ip netns list | grep -qw "$name"; then
        # Whatever runs in the namespace was started inside it for this world
        # (a server's helper process, a program under test).
        pids+=($(ip netns pids "$name"))
    fi
    ((${#pids[@]} == 0)) || end_processes "${pids[@]}"
    if [[ -n $name ]] && ip netns list | grep -qw "$name"; then
        ip netns del "$name"
    fi
    [[ -z $name ]] || rm -rf "/etc/netns/$name"
    rm -f "$DIR/run/netns"
}

PATH=$PATH:/usr/sbin:/sbin
if [[ ${1:-} == install ]]; then
    [[ $(id -u) -eq 0 ]] || die "needs root to install packages"
    ensure_packages
    exit 0
fi
[[ $# -ge 2 ]] || die "usage: dns-world.sh start|stop DIR, dns-world.sh exec DIR CMD..., dns-world.sh install"
command=$1
[[ $command != start ]] || mkdir -p "$2"
[[ -d $2 ]] || die "no world directory $2"
DIR=$(cd "$2" && pwd)
shift 2
case $command in
    start) start ;;
    stop) stop ;;
    exec) in_world "$@" ;;
    *) die "unknown command $command" ;;
esac
