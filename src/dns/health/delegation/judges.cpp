// The delegation family: the NS set at the parent and in the zone, the glue,
// the NS names themselves and the networks their addresses are in.

#include <arpa/inet.h>

#include <algorithm>
#include <set>

#include "dns/health/delegation/tags.h"
#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "util/text.h"

namespace quorvane::dns::health::delegation {

namespace {

// The network of an IPv4 address with a prefix of bits, as "192.0.2.0/24".
// Text that is not an IPv4 address comes back as it is.
std::string ipv4_network(const std::string& address, std::int64_t bits) {
    in_addr in{};
    if (inet_pton(AF_INET, address.c_str(), &in) != 1) {
        return address;
    }
    const std::int64_t kept = std::clamp<std::int64_t>(bits, 0, 32);
    const std::uint32_t mask = kept == 0 ? 0 : ~std::uint32_t{0} << (32 - kept);
    in.s_addr = htonl(ntohl(in.s_addr) & mask);
    char out[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in, out, sizeof out);
    return std::string(out) + "/" + std::to_string(kept);
}

std::vector<std::string> listed(const std::set<std::string>& items) {
    return {items.begin(), items.end()};
}

// Glue for a name in a sibling zone (under the parent, outside the domain)
// checked against the addresses the name has, as the resolvers give them
// (looked up, every address in e.servers); a name whose lookups failed is
// not judged here (ns-alias says so).
void sibling_glue(const Evidence& e, Report& report, const std::string& name, bool& all) {
    const auto glue = e.glue.find(name);
    if (glue == e.glue.end() || !at_or_below(name, e.parent_zone)) {
        return;
    }
    const auto facts = std::find_if(e.looked_up.begin(), e.looked_up.end(),
                                    [&name](const NameFacts& f) { return f.name == name; });
    if (facts == e.looked_up.end() || !facts->failed.empty()) {
        return;
    }
    std::set<std::string> real;
    for (const auto& server : e.servers) {
        if (server.name == name) {
            real.insert(server.address);
        }
    }
    if (real == glue->second) {
        return;
    }
    all = false;
    // The first server of the parent whose referral holds the glue.
    const Server* from = nullptr;
    for (std::size_t i = 0; i < e.parent_replies.size() && i < e.parent_servers.size(); ++i) {
        const auto d = delegation_of(e.parent_replies[i], e.domain);
        if (d && d->glue.count(name) != 0) {
            from = &e.parent_servers[i];
            break;
        }
    }
    report.add(spec("GLUE_SIBLING_DIFFERS"),
               {{"name", name},
                {"glue", joined(listed(glue->second))},
                {"real", real.empty() ? "no address" : joined(listed(real))}},
               from);
}

} // namespace

void ns_count(const Evidence& e, Report& report) {
    if (e.nxdomain()) {
        report.add(spec("NS_DOMAIN_MISSING"), {{"domain", e.domain}});
    } else if (e.names.empty()) {
        report.add(
            spec("NS_COUNT_UNKNOWN"),
            {{"reason", e.resolver_ns.is_error() ? "NS lookup failed: " + e.resolver_ns.message()
                                                 : e.parent_error}});
    } else if (e.names.size() == 1) {
        report.add(spec("NS_SINGLE"), {{"name", e.names.front()}});
    } else {
        report.add(spec("NS_COUNT_OK"), {{"count", number(e.names.size())}});
    }
}

// The parent's NS set against the zone's own, as its servers give it.
void ns_match(const Evidence& e, Report& report) {
    if (e.parent_ns.empty()) {
        report.add(spec("NS_MATCH_NO_DELEGATION"), {{"reason", e.parent_error}});
        return;
    }
    const std::vector<std::string> own = zone_ns(e);
    if (own.empty()) {
        report.add(spec("NS_MATCH_NO_ZONE_NS"), {{"domain", e.domain}});
        return;
    }
    const std::string parent = parent_name(e);
    const auto only_parent = minus(e.parent_ns, own);
    const auto only_zone = minus(own, e.parent_ns);
    if (!only_parent.empty()) {
        report.add(spec("NS_ONLY_AT_PARENT"), {{"names", joined(only_parent)}, {"parent", parent}});
    }
    if (!only_zone.empty()) {
        report.add(spec("NS_ONLY_IN_ZONE"), {{"names", joined(only_zone)}, {"parent", parent}});
    }
    if (only_parent.empty() && only_zone.empty()) {
        report.add(spec("NS_MATCH"), {{"parent", parent}, {"count", number(own.size())}});
    }
}

// In-bailiwick servers need glue at the parent, equal to the addresses the
// zone itself gives.
void glue(const Evidence& e, Report& report) {
    if (e.parent_ns.empty()) {
        report.add(spec("GLUE_NO_DELEGATION"), {{"reason", e.parent_error}});
        return;
    }
    bool all = true, any = false;
    for (const auto& name : e.parent_ns) {
        if (!at_or_below(name, e.domain)) {
            sibling_glue(e, report, name, all);
            continue;
        }
        any = true;
        const auto glue = e.glue.find(name);
        if (glue == e.glue.end()) {
            all = false;
            report.add(spec("GLUE_MISSING"), {{"parent", parent_name(e)}, {"name", name}});
            continue;
        }
        const auto zone = e.zone_addresses.find(name);
        if (zone != e.zone_addresses.end() && !zone->second.empty() &&
            zone->second != glue->second) {
            all = false;
            report.add(spec("GLUE_DIFFERS"), {{"name", name},
                                              {"glue", joined(listed(glue->second))},
                                              {"zone", joined(listed(zone->second))}});
        }
    }
    if (all) {
        report.add(spec(any ? "GLUE_OK" : "GLUE_NOT_NEEDED"));
    }
}

// An NS name that is an alias, or has no address, is a fault of its own. A
// name inside the zone is judged by what the zone's servers say of it, any
// other by the lookups.
void ns_alias(const Evidence& e, Report& report) {
    bool aliases = false;
    const auto alias_fault = [&](const std::string& name, const std::string& target) {
        aliases = true;
        report.add(spec("NS_ALIAS"), {{"name", name}, {"target", target}});
    };
    for (const auto& facts : e.looked_up) {
        if (facts.alias.has_records()) {
            alias_fault(facts.name, util::strip_trailing_dots(facts.alias.records().front()));
        }
        for (const auto& message : facts.failed) {
            aliases = true;
            report.add(spec("NS_ADDRESS_UNKNOWN"), {{"name", facts.name}, {"reason", message}});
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
            report.add(spec("NS_NO_ADDRESS"), {{"name", name}});
        }
    }
    if (!aliases) {
        report.add(spec("NS_HOSTS_OK"));
    }
}

// Whether one network holds every address of one family, the prefix length
// of each family's network from the profile.
void ns_diversity(const Evidence& e, Report& report) {
    const std::int64_t v4_bits = report.threshold("ns.diversity.ipv4.prefix");
    const std::int64_t v6_bits = report.threshold("ns.diversity.ipv6.prefix");
    std::set<std::string> v4, v6;
    std::size_t v4_count = 0;
    for (const auto& server : e.servers) {
        if (server.address.find(':') == std::string::npos) {
            v4.insert(ipv4_network(server.address, v4_bits));
            ++v4_count;
        } else {
            v6.insert(ipv6_network(server.address, v6_bits));
        }
    }
    const std::size_t v6_count = e.servers.size() - v4_count;
    if (v4_count > 1 && v4.size() == 1) {
        report.add(spec("NS_ONE_IPV4_NETWORK"), {{"network", *v4.begin()}});
    } else if (v6_count > 1 && v6.size() == 1) {
        report.add(spec("NS_ONE_IPV6_NETWORK"), {{"network", *v6.begin()}});
    } else {
        report.add(spec("NS_NETWORKS_OK"));
    }
}

} // namespace quorvane::dns::health::delegation
