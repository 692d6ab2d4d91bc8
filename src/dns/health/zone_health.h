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

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::health {

using checks::Grade;

struct Finding {
    std::string id; // "authoritative", "serials", "tcp", ...
    Grade grade = Grade::Error;
    std::string message;
    std::string server;  // the name server's name, when one is concerned
    std::string address; // its address
};

struct ZoneHealth {
    std::string domain;
    std::vector<Finding> findings; // in report order, each check's findings together
};

// One recommended range of an SOA timer, with where the range comes from.
struct TimerRange {
    const char* field; // "refresh", "retry", "expire", "minimum"
    unsigned long low, high;
    const char* source;
};
inline constexpr TimerRange SOA_TIMER_RANGES[] = {
    {"refresh", 1200, 43200, "RFC 1912 2.2: 20 minutes to 12 hours"},
    {"retry", 120, 7200, "RFC 1912 2.2: a fraction of refresh, 2 minutes to 2 hours"},
    {"expire", 1209600, 2419200, "RFC 1912 2.2: 2 to 4 weeks"},
    {"minimum", 300, 86400, "RFC 2308 5: negative caching, 5 minutes to 1 day"},
};

// Collects the evidence (dns/health/evidence.h), then judges it: one check
// after another, in report order (dns/health/checks.cpp).
ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain);

struct Evidence;
// The judging alone, of evidence already collected.
ZoneHealth judge_zone_health(const Evidence& evidence);

// "=== Zone Health for {domain} ===" and one line per finding:
// "{id}: {GRADE} — {message}".
std::vector<std::string> zone_health_report(const ZoneHealth& health);

// RFC 1982 serial arithmetic: how far a is ahead of b (negative: behind);
// no value when the two are exactly half the number space apart.
bool serial_ahead(unsigned long a, unsigned long b);

// The /48 network of an IPv6 address, the unit of ns-diversity's IPv6 rule:
// its first three groups in lower-case hex without leading zeros, as
// "2001:db8:0::/48". Text that is not an IPv6 address comes back as it is.
std::string ipv6_network48(const std::string& address);

} // namespace quorvane::dns::health
