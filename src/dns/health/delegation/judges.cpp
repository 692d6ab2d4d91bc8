// The delegation family: the NS set at the parent and in the zone, the glue,
// the NS names themselves and the networks their addresses are in.

#include <algorithm>
#include <set>

#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "util/text.h"

namespace quorvane::dns::health::delegation {

namespace {

std::string ipv4_prefix24(const std::string& address) {
    const auto last = address.rfind('.');
    return last == std::string::npos ? address : address.substr(0, last);
}

} // namespace

void ns_count(const Evidence& e, Report& report) {
    if (e.nxdomain()) {
        report.add("ns-count", Grade::Fail, e.domain + " does not exist (NXDOMAIN)");
    } else if (e.names.empty()) {
        report.add("ns-count", Grade::Error,
                   "could not be determined \u2014 " +
                       (e.resolver_ns.is_error() ? "NS lookup failed: " + e.resolver_ns.message()
                                                 : e.parent_error));
    } else if (e.names.size() == 1) {
        report.add("ns-count", Grade::Fail,
                   "a single name server, " + e.names.front() +
                       ": when it fails the domain fails (RFC 1034 4.1: at least two)");
    } else {
        report.add("ns-count", Grade::Pass, plural(e.names.size(), "name server"));
    }
}

// The parent's NS set against the zone's own, as its servers give it.
void ns_match(const Evidence& e, Report& report) {
    if (without_delegation(e, report, "ns-match")) {
        return;
    }
    const std::vector<std::string> own = zone_ns(e);
    if (own.empty()) {
        report.add("ns-match", Grade::Error,
                   "could not be determined \u2014 no server of " + e.domain +
                       " gave the zone's NS set");
        return;
    }
    const std::string parent = parent_name(e);
    const auto only_parent = minus(e.parent_ns, own);
    const auto only_zone = minus(own, e.parent_ns);
    if (!only_parent.empty()) {
        report.add("ns-match", Grade::Warn,
                   joined(only_parent) + " in the delegation at " + parent +
                       " but not in the zone's own NS set (RFC 1034 4.2.2: the two should match)");
    }
    if (!only_zone.empty()) {
        report.add("ns-match", Grade::Warn,
                   joined(only_zone) + " in the zone's own NS set but not in the delegation at " +
                       parent + ": resolvers starting at the parent never ask it (RFC 1034 4.2.2)");
    }
    if (only_parent.empty() && only_zone.empty()) {
        report.add("ns-match", Grade::Pass,
                   "the delegation at " + parent + " and the zone give the same " +
                       plural(own.size(), "name server"));
    }
}

// In-bailiwick servers need glue at the parent, equal to the addresses the
// zone itself gives.
void glue(const Evidence& e, Report& report) {
    if (without_delegation(e, report, "glue")) {
        return;
    }
    bool all = true, any = false;
    for (const auto& name : e.parent_ns) {
        if (!at_or_below(name, e.domain)) {
            continue;
        }
        any = true;
        const auto glue = e.glue.find(name);
        if (glue == e.glue.end()) {
            all = false;
            report.add("glue", Grade::Fail,
                       "the delegation at " + parent_name(e) + " has no glue for " + name +
                           ", a name inside the zone: resolvers cannot find its address "
                           "(RFC 1034 4.2.1)");
            continue;
        }
        const auto zone = e.zone_addresses.find(name);
        if (zone != e.zone_addresses.end() && !zone->second.empty() &&
            zone->second != glue->second) {
            all = false;
            report.add(
                "glue", Grade::Fail,
                "the glue for " + name + " at the parent is " +
                    joined(std::vector<std::string>(glue->second.begin(), glue->second.end())) +
                    ", the zone gives " +
                    joined(std::vector<std::string>(zone->second.begin(), zone->second.end())));
        }
    }
    if (all) {
        report.add("glue", Grade::Pass,
                   any ? "every name server inside the zone has glue at the parent, equal to the "
                         "zone's own addresses"
                       : "no name server is inside the zone: no glue is needed");
    }
}

// An NS name that is an alias, or has no address, is a fault of its own. A
// name inside the zone is judged by what the zone's servers say of it, any
// other by the lookups.
void ns_alias(const Evidence& e, Report& report) {
    bool aliases = false;
    const auto alias_fault = [&](const std::string& name, const std::string& target) {
        aliases = true;
        report.add("ns-alias", Grade::Fail,
                   "the NS name " + name + " is an alias (CNAME to " + target +
                       "); NS records must name a host (RFC 2181 10.3)");
    };
    for (const auto& facts : e.looked_up) {
        if (facts.alias.has_records()) {
            alias_fault(facts.name, util::strip_trailing_dots(facts.alias.records().front()));
        }
        for (const auto& message : facts.failed) {
            aliases = true;
            report.add("ns-alias", Grade::Error,
                       "could not be determined \u2014 the addresses of " + facts.name +
                           " could not be looked up: " + message);
        }
    }
    for (const auto& [name, targets] : e.zone_aliases) {
        if (!targets.empty()) {
            alias_fault(name, targets.front());
        }
    }
    for (const auto& name : e.names) {
        const bool any = std::any_of(e.servers.begin(), e.servers.end(),
                                     [&name](const Server& s) { return s.name == name; });
        if (!any) {
            aliases = true;
            report.add("ns-alias", Grade::Fail, "the NS name " + name + " has no address");
        }
    }
    if (!aliases) {
        report.add("ns-alias", Grade::Pass, "every NS name is a host with an address");
    }
}

void ns_diversity(const Evidence& e, Report& report) {
    std::set<std::string> v4, v6;
    std::size_t v4_count = 0;
    for (const auto& server : e.servers) {
        if (server.address.find(':') == std::string::npos) {
            v4.insert(ipv4_prefix24(server.address));
            ++v4_count;
        } else {
            v6.insert(ipv6_network48(server.address));
        }
    }
    const std::size_t v6_count = e.servers.size() - v4_count;
    if (v4_count > 1 && v4.size() == 1) {
        report.add("ns-diversity", Grade::Warn,
                   "every IPv4 address is in " + *v4.begin() +
                       ".0/24: one network fault takes every server away (RFC 2182 3.1)");
    } else if (v6_count > 1 && v6.size() == 1) {
        report.add("ns-diversity", Grade::Warn,
                   "every IPv6 address is in " + *v6.begin() +
                       ": one network fault takes every server away (RFC 2182 3.1)");
    } else {
        report.add("ns-diversity", Grade::Pass, "the servers are in more than one network");
    }
}

} // namespace quorvane::dns::health::delegation
