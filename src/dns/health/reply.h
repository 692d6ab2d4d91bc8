#pragma once
// Reading the evidence: the record sets of a reply, the SOA it gives, why a
// reply is not an authoritative answer. Shared by the probing code and the
// judges.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dns/health/evidence.h"

namespace quorvane::dns::health {

// The records of one type in a section whose owner is name (absolute or not,
// any case): lower case, without trailing dots, sorted, each once.
std::vector<std::string> records_of(const std::vector<RecordSet>& section, const std::string& type,
                                    const std::string& name);

// The TTL of the set of one type in a section whose owner is name; no value
// when the section has none.
std::optional<std::uint32_t> ttl_of(const std::vector<RecordSet>& section, const std::string& type,
                                    const std::string& name);

// The delegation of domain as one server of the parent gives it: the NS
// names (from a referral's authority section, or the answer of a server that
// serves the zone too), the glue beside them per name, and the NS set's TTL.
// No value when the reply is not a NOERROR reply.
struct Delegation {
    std::vector<std::string> ns; // sorted
    std::map<std::string, std::set<std::string>> glue;
    std::uint32_t ttl = 0;
};
std::optional<Delegation> delegation_of(const ProbeReply& reply, const std::string& domain);

// Whether name is zone or below it (both without the trailing dot; "" is the
// root).
bool at_or_below(const std::string& name, const std::string& zone);

// The SOA of a NOERROR reply's answer; no value when it has none or it does
// not parse.
std::optional<Soa> soa_of(const ProbeReply& reply);

bool has_type(const ProbeReply& reply, const std::string& type);

// Why a server's answer to the zone's SOA is not an authoritative answer,
// or empty when it is.
std::string not_authoritative(const ProbeReply& reply);

// The SOA reply a server gave: with EDNS, or without where only that worked.
const ProbeReply& soa_reply(const ServerProbes& p);

// The zone's own NS set: every name its servers' authoritative answers give,
// sorted.
std::vector<std::string> zone_ns(const Evidence& evidence);

// The names in a (sorted) but not in b (sorted).
std::vector<std::string> minus(const std::vector<std::string>& a,
                               const std::vector<std::string>& b);

} // namespace quorvane::dns::health
