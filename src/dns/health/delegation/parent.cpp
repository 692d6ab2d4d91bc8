// The delegation family's checks of the parent's side: every server of the
// parent's delegation against the others', the addresses the NS names share,
// and the size of the referral.

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "dns/health/delegation/referral.h"
#include "dns/health/delegation/tags.h"
#include "dns/health/judge.h"
#include "dns/health/reply.h"

namespace quorvane::dns::health::delegation {

namespace {

// Text of a delegation's glue: "ns1.z.test 192.0.2.1, ns2.z.test none".
std::string glue_text(const Delegation& d) {
    std::vector<std::string> parts;
    for (const auto& name : d.ns) {
        const auto it = d.glue.find(name);
        if (it == d.glue.end()) {
            continue;
        }
        parts.push_back(name + " " + joined({it->second.begin(), it->second.end()}));
    }
    return parts.empty() ? "no glue" : joined(parts);
}

std::string list_text(const std::vector<std::string>& items) {
    return items.empty() ? "none" : joined(items);
}

} // namespace

// Every server of the parent asked for the delegation: one that gives
// another NS set, or other glue, than most of them is named.
void parent_consistency(const Evidence& e, Report& report) {
    if (e.parent_ns.empty()) {
        report.add(spec("PARENT_SERVERS_NO_DELEGATION"), {{"reason", e.parent_error}});
        return;
    }
    const std::string parent = parent_name(e);
    std::vector<std::size_t> gave;
    std::vector<Delegation> delegations;
    bool failed = false;
    for (std::size_t i = 0; i < e.parent_servers.size() && i < e.parent_replies.size(); ++i) {
        const ProbeReply& r = e.parent_replies[i];
        auto d = delegation_of(r, e.domain);
        if (!d || d->ns.empty()) {
            std::string why = r.status != ProbeReply::Status::Reply ? not_authoritative(r)
                              : r.header.rcode != "NOERROR"         ? "answered " + r.header.rcode
                                                                    : "gave no NS set";
            Args args = about(e.parent_servers[i]);
            args.emplace_back("parent", parent);
            args.emplace_back("reason", why);
            report.add(spec("PARENT_SERVER_NO_DELEGATION"), std::move(args), &e.parent_servers[i]);
            failed = true;
            continue;
        }
        gave.push_back(i);
        delegations.push_back(std::move(*d));
    }
    if (delegations.empty()) {
        return;
    }
    std::vector<std::vector<std::string>> sets;
    for (const auto& d : delegations) {
        sets.push_back(d.ns);
    }
    const auto [names, with_names] = most_given(sets);
    std::vector<std::map<std::string, std::set<std::string>>> glues;
    std::vector<std::size_t> same_names; // positions in delegations
    for (std::size_t k = 0; k < delegations.size(); ++k) {
        if (delegations[k].ns == names) {
            same_names.push_back(k);
            glues.push_back(delegations[k].glue);
        }
    }
    const auto [glue, with_glue] = most_given(glues);
    std::vector<std::uint32_t> ttls;
    for (const std::size_t k : same_names) {
        if (delegations[k].glue == glue) {
            ttls.push_back(delegations[k].ttl);
        }
    }
    const auto [ttl, with_ttl] = most_given(ttls);
    Delegation reference{names, glue, ttl};
    bool agree = !failed;
    for (std::size_t k = 0; k < delegations.size(); ++k) {
        const Delegation& d = delegations[k];
        const Server& server = e.parent_servers[gave[k]];
        Args args = about(server);
        args.emplace_back("parent", parent);
        if (d.ns != names) {
            agree = false;
            args.emplace_back("value", list_text(d.ns));
            args.emplace_back("others", list_text(names));
            args.emplace_back("agreeing", number(with_names));
            report.add(spec("PARENT_NS_DIFFERS"), std::move(args), &server);
        } else if (d.glue != glue) {
            agree = false;
            args.emplace_back("value", glue_text(d));
            args.emplace_back("others", glue_text(reference));
            args.emplace_back("agreeing", number(with_glue));
            report.add(spec("PARENT_GLUE_DIFFERS"), std::move(args), &server);
        } else if (d.ttl != ttl) {
            args.emplace_back("ttl", number(d.ttl));
            args.emplace_back("others", number(ttl));
            args.emplace_back("agreeing", number(with_ttl));
            report.add(spec("PARENT_TTL_DIFFERS"), std::move(args), &server);
        }
    }
    if (agree) {
        report.add(spec("PARENT_SERVERS_AGREE"),
                   {{"parent", parent}, {"count", number(delegations.size())}});
    }
}

// Each address the NS names have: two names on one address are one server
// in two names, and every name on one address is a single server.
void ns_addresses(const Evidence& e, Report& report) {
    std::map<std::string, std::vector<const Server*>> by_address;
    std::set<std::string> named;
    for (const auto& server : e.servers) {
        auto& names = by_address[server.address];
        if (std::none_of(names.begin(), names.end(),
                         [&server](const Server* s) { return s->name == server.name; })) {
            names.push_back(&server);
        }
        named.insert(server.name);
    }
    if (by_address.empty()) {
        report.add(spec("NS_ADDRESSES_NONE"));
        return;
    }
    const auto names_of = [](const std::vector<const Server*>& servers) {
        std::vector<std::string> out;
        for (const Server* s : servers) {
            out.push_back(s->name);
        }
        std::sort(out.begin(), out.end());
        return joined(out);
    };
    if (by_address.size() == 1 && named.size() > 1) {
        const auto& [address, servers] = *by_address.begin();
        report.add(spec("NS_ONE_ADDRESS"), {{"address", address}, {"names", names_of(servers)}},
                   servers.front());
        return;
    }
    bool shared = false;
    for (const auto& [address, servers] : by_address) {
        if (servers.size() > 1) {
            shared = true;
            report.add(spec("NS_SHARED_ADDRESS"),
                       {{"address", address}, {"names", names_of(servers)}}, servers.front());
        }
    }
    if (!shared) {
        report.add(spec("NS_ADDRESSES_OK"),
                   {{"names", number(named.size())}, {"addresses", number(by_address.size())}});
    }
}

// The referral for the longest name below the zone (255 octets: no question
// to the zone gets a larger one), its size worked out twice:
// - with the least glue a resolver needs: one A record when every NS name
//   with an IPv4 address is under the parent (else a resolver can find one
//   by itself), one AAAA record likewise. Over 512 octets, no resolver
//   without EDNS gets a usable referral without TCP.
// - with every address of every NS name inside the zone (RFC 9471 2.1: a
//   referral holds all its in-domain glue, or is truncated); sibling glue,
//   which a server may leave out, is not counted. Over 512 octets, resolvers
//   without EDNS get the longest names' referrals truncated and ask again
//   over TCP, which works (INFO); over 1232 with its OPT record (the EDNS size
//   DNS servers now offer), every resolver does.
void referral_size(const Evidence& e, Report& report) {
    if (e.parent_ns.empty()) {
        report.add(spec("REFERRAL_SIZE_NO_DELEGATION"), {{"reason", e.parent_error}});
        return;
    }
    const auto is_v6 = [](const std::string& address) {
        return address.find(':') != std::string::npos;
    };
    std::vector<std::pair<std::string, std::string>> glue;
    for (const auto& name : e.parent_ns) {
        if (!at_or_below(name, e.domain)) {
            continue;
        }
        const auto at_parent = e.glue.find(name);
        const auto in_zone = e.zone_addresses.find(name);
        const std::set<std::string>* addresses = at_parent != e.glue.end() ? &at_parent->second
                                                 : in_zone != e.zone_addresses.end()
                                                     ? &in_zone->second
                                                     : nullptr;
        if (!addresses) {
            continue;
        }
        for (const bool v6 : {false, true}) { // A records first, as servers order them
            for (const auto& address : *addresses) {
                if (is_v6(address) == v6) {
                    glue.emplace_back(name, address);
                }
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> least;
    for (const bool v6 : {false, true}) {
        const Server* first = nullptr;
        bool all_under_parent = true;
        for (const auto& name : e.parent_ns) {
            const auto it = std::find_if(e.servers.begin(), e.servers.end(), [&](const Server& s) {
                return s.name == name && is_v6(s.address) == v6;
            });
            if (it == e.servers.end()) {
                continue;
            }
            first = first ? first : &*it;
            all_under_parent = all_under_parent && at_or_below(name, e.parent_zone);
        }
        if (first && all_under_parent) {
            least.emplace_back(first->name, first->address);
        }
    }
    constexpr std::size_t PLAIN = 512, EDNS = 1232, OPT_RECORD = 11;
    const std::string question = longest_name_below(e.domain);
    const std::size_t full = delegation::referral_size(question, e.domain, e.parent_ns, glue);
    const std::size_t least_size =
        delegation::referral_size(question, e.domain, e.parent_ns, least);
    const auto args = [&](std::size_t size, std::size_t records) {
        return Args{{"size", number(size)},
                    {"names", number(e.parent_ns.size())},
                    {"glue", number(records)}};
    };
    bool warned = false;
    if (least_size > PLAIN) {
        warned = true;
        report.add(spec("REFERRAL_OVER_512"), args(least_size, least.size()));
    }
    if (full + OPT_RECORD > EDNS) {
        warned = true;
        report.add(spec("REFERRAL_OVER_1232"), args(full, glue.size()));
    }
    if (warned) {
        return;
    }
    if (full > PLAIN) {
        Args a = args(full, glue.size());
        a.emplace_back("least", number(least_size));
        report.add(spec("REFERRAL_GLUE_OVER_512"), std::move(a));
    } else {
        report.add(spec("REFERRAL_SIZE_OK"), args(full, glue.size()));
    }
}

} // namespace quorvane::dns::health::delegation
