#include <optional>
#include <set>
#include <utility>

#include "dns/health/collect.h"
#include "dns/health/reply.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health {

namespace {

// Referrals a walk from the root follows at most: a name has at most 127
// labels, and a walk that goes on longer is going round in circles.
constexpr int MAX_REFERRALS = 32;

// The owner of the first NS set of a section, lower case, without the dot;
// no value when the section has none.
std::optional<std::string> ns_owner(const std::vector<RecordSet>& section) {
    for (const auto& set : section) {
        if (set.type == "NS") {
            return util::lower(util::strip_trailing_dots(set.owner));
        }
    }
    return std::nullopt;
}

// Every address of the given names: from the glue where the referral has
// it, else its A and AAAA sets looked up, every lookup at once.
std::vector<Server> servers_named(const Prober& prober, const std::vector<std::string>& names,
                                  const std::vector<RecordSet>& glue) {
    std::vector<std::vector<std::string>> addresses(names.size());
    std::vector<std::vector<std::string>> looked_up(2 * names.size()); // A, AAAA
    std::vector<std::function<void()>> lookups;
    for (std::size_t i = 0; i < names.size(); ++i) {
        addresses[i] = records_of(glue, "A", names[i]);
        const auto v6 = records_of(glue, "AAAA", names[i]);
        addresses[i].insert(addresses[i].end(), v6.begin(), v6.end());
        if (addresses[i].empty()) {
            lookups.emplace_back(
                [&, i] { looked_up[2 * i] = prober.lookup(names[i], "A").records(); });
            lookups.emplace_back(
                [&, i] { looked_up[2 * i + 1] = prober.lookup(names[i], "AAAA").records(); });
        }
    }
    prober.all_at_once(lookups);
    std::vector<Server> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const std::size_t k : {2 * i, 2 * i + 1}) {
            addresses[i].insert(addresses[i].end(), looked_up[k].begin(), looked_up[k].end());
        }
        for (const auto& address : addresses[i]) {
            out.push_back({names[i], address});
        }
    }
    return out;
}

// The first reply of any of the servers to the domain's NS set, asked one
// after another (a silent server costs its timeout), and which server gave
// it. Each server is asked for the domain's DS set at the same time; ds gets
// the DS reply of every server asked.
std::pair<ProbeReply, std::size_t> ask_any(const Prober& prober, const std::string& domain,
                                           const std::vector<Server>& servers,
                                           std::vector<std::optional<ProbeReply>>& ds,
                                           std::string& errors) {
    ds.assign(servers.size(), std::nullopt);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const Server& s = servers[i];
        const ProbeOptions asked{false, true, false};
        std::vector<ProbeReply> both =
            prober.probe_all(s, {{domain, "NS", asked}, {domain, "DS", asked}});
        ProbeReply reply = std::move(both[0]);
        ds[i] = std::move(both[1]);
        if (reply.status == ProbeReply::Status::Reply &&
            (reply.header.rcode == "NOERROR" || reply.header.rcode == "NXDOMAIN")) {
            return {std::move(reply), i};
        }
        errors += (errors.empty() ? "" : "; ") + (reply.status == ProbeReply::Status::Reply
                                                      ? s.text() + " answered " + reply.header.rcode
                                                      : reply.error);
    }
    return {ProbeReply{}, servers.size()};
}

std::string zone_text(const std::string& zone) {
    return zone.empty() ? "." : zone;
}

} // namespace

std::optional<WalkReply> find_parent(const Prober& prober, Evidence& evidence) {
    const std::string& domain = evidence.domain;
    std::vector<Server> servers = prober.root_servers();
    std::string zone; // "" is the root
    for (int step = 0; step < MAX_REFERRALS && !servers.empty(); ++step) {
        std::string errors;
        std::vector<std::optional<ProbeReply>> ds;
        auto [reply, answered] = ask_any(prober, domain, servers, ds, errors);
        if (reply.status != ProbeReply::Status::Reply) {
            evidence.parent_error =
                "no server of the zone " + zone_text(zone) + " answered: " + errors;
            return std::nullopt;
        }
        if (reply.header.rcode == "NXDOMAIN") {
            evidence.parent_nxdomain = true;
            return std::nullopt;
        }
        const auto owner = ns_owner(reply.authority);
        const bool referral = !reply.header.authoritative && owner && *owner != zone &&
                              at_or_below(*owner, zone) && at_or_below(domain, *owner);
        if (referral && *owner != domain) {
            servers =
                servers_named(prober, records_of(reply.authority, "NS", *owner), reply.additional);
            zone = *owner;
            continue;
        }
        // A referral to the domain, or servers that serve the domain's zone
        // as well as their own: their answer is the delegation as they see
        // it.
        if (referral ||
            (reply.header.authoritative && !records_of(reply.answer, "NS", domain).empty())) {
            evidence.parent_zone = zone;
            evidence.parent_servers = std::move(servers);
            return WalkReply{answered, std::move(reply), std::move(ds)};
        }
        evidence.parent_error = "the servers of " + zone_text(zone) + " give no delegation of " +
                                domain + ": it is not a zone of its own";
        return std::nullopt;
    }
    if (evidence.parent_error.empty()) {
        evidence.parent_error = "no address found for the servers of " + zone_text(zone);
    }
    return std::nullopt;
}

void ask_parent(const Prober& prober, Evidence& evidence, const std::optional<WalkReply>& walk) {
    const std::string& domain = evidence.domain;
    const std::size_t count = evidence.parent_servers.size();
    std::vector<ProbeReply> ns(count), ds(count);
    std::vector<std::function<void()>> tasks;
    const ProbeOptions asked{false, true, false};
    for (std::size_t i = 0; i < count; ++i) {
        const bool have_ns = walk && walk->server == i;
        const bool have_ds = walk && i < walk->ds.size() && walk->ds[i];
        if (have_ns) {
            ns[i] = walk->reply;
        }
        if (have_ds) {
            ds[i] = *walk->ds[i];
        }
        if (have_ns && have_ds) {
            continue;
        }
        // Both questions of one server at once.
        tasks.push_back([&, i, have_ns, have_ds] {
            std::vector<dns::Probe> round;
            if (!have_ns) {
                round.push_back({domain, "NS", asked});
            }
            if (!have_ds) {
                round.push_back({domain, "DS", asked});
            }
            auto replies = prober.probe_all(evidence.parent_servers[i], round);
            if (!have_ns) {
                ns[i] = std::move(replies.front());
            }
            if (!have_ds) {
                ds[i] = std::move(replies.back());
            }
        });
    }
    if (count == 0) {
        // No parent found: the resolvers' word on the NS set is all there is.
        tasks.push_back([&] { evidence.resolver_ns = prober.lookup(domain, "NS"); });
    }
    prober.all_at_once(tasks);

    std::set<std::string> names, digests;
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto delegation = delegation_of(ns[i], domain)) {
            names.insert(delegation->ns.begin(), delegation->ns.end());
            for (const auto& [name, addresses] : delegation->glue) {
                evidence.glue[name].insert(addresses.begin(), addresses.end());
            }
        }
        if (ds[i].status == ProbeReply::Status::Reply && ds[i].header.rcode == "NOERROR") {
            for (const auto& text : records_of(ds[i].answer, "DS", domain)) {
                digests.insert(text);
            }
        } else {
            evidence.ds_failed = true;
        }
    }
    evidence.parent_replies = std::move(ns);
    evidence.parent_ns.assign(names.begin(), names.end());
    evidence.parent_ds.assign(digests.begin(), digests.end());
    if (evidence.parent_ns.empty() && evidence.parent_error.empty()) {
        evidence.parent_error =
            "no server of " + zone_text(evidence.parent_zone) + " gave the delegation of " + domain;
    }
}

} // namespace quorvane::dns::health
