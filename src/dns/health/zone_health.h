#pragma once
// Zone health: every name server of a domain asked directly, and the faults
// that break resolution for some users named with the server that has them.
//
// The servers are the addresses (IPv4 and IPv6) of every name the domain's
// NS set gives. Each is asked, all at once under the caller's executor and
// gate, the zone's SOA over UDP without recursion (with EDNS, and again
// without), over TCP, a recursive question for a name outside its zones, and
// for a zone transfer (its first message only): a silent server costs one
// timeout, never one per question.
//
// May be called from several threads at once. Failures are values: a lookup
// that got no answer is an ERROR finding, never read as an absence.

#include <string>
#include <vector>

#include "dns/checks/grade.h"
#include "findings/finding.h"
#include "findings/profile.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::health {

using checks::Grade;

// A finding of a check: its tag (documented once, in its family's tags.cpp),
// its typed arguments, its id ("authoritative", "serials", "tcp", ...), the
// name server and address it concerns when one, its level from the profile
// and its message.
using Finding = findings::Finding;

struct ZoneHealth {
    std::string domain;
    std::vector<Finding> findings; // in report order, each check's findings together
};

// Collects the evidence (dns/health/evidence.h), then judges it: one check
// after another, in report order (dns/health/checks.cpp), graded and
// measured against the profile (by default the core's configuration's).
ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain);
ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain,
                             const findings::Profile& profile);

struct Evidence;
// The judging alone, of evidence already collected.
ZoneHealth judge_zone_health(const Evidence& evidence,
                             const findings::Profile& profile = findings::Profile::builtin());

// "=== Zone Health for {domain} ===" and one line per finding:
// "{id}: {GRADE} — {message}".
std::vector<std::string> zone_health_report(const ZoneHealth& health);

// RFC 1982 serial arithmetic: how far a is ahead of b (negative: behind);
// no value when the two are exactly half the number space apart.
bool serial_ahead(unsigned long a, unsigned long b);

// The network of an IPv6 address with a prefix of bits, the unit of
// ns-diversity's IPv6 rule: its first groups (as many as the prefix
// touches) in lower-case hex without leading zeros, as "2001:db8:0::/48".
// Text that is not an IPv6 address comes back as it is.
std::string ipv6_network(const std::string& address, std::int64_t bits);
// Its /48 network.
std::string ipv6_network48(const std::string& address);

} // namespace quorvane::dns::health
