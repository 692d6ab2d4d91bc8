// The consistency family: what every server of the zone gives for the same
// question, compared. The value most servers give is taken for the zone's
// (on a tie, that of the first server, in the order of the NS names), and
// every server that gives another is named with both. A difference in TTL
// alone is kept apart from a difference in the data.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "dns/health/consistency/tags.h"
#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "util/text.h"

namespace quorvane::dns::health::consistency {

namespace {

// What each server gives (by server index), and the vote over it.
template <typename T> using Given = std::vector<std::pair<std::size_t, T>>;

template <typename T> struct Vote {
    T value{};                            // the zone's: what most servers give
    std::size_t agreeing = 0;             // how many give it
    std::vector<std::size_t> differing{}; // positions in the given list of those that do not
};

template <typename T> Vote<T> vote(const Given<T>& given) {
    Vote<T> out;
    std::vector<T> values;
    for (const auto& [server, value] : given) {
        values.push_back(value);
    }
    std::tie(out.value, out.agreeing) = most_given(values);
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!(given[i].second == out.value)) {
            out.differing.push_back(i);
        }
    }
    return out;
}

// The arguments of a finding that names a server whose value differs.
Args differs(const Server& server, std::string value, std::string zone, std::size_t agreeing) {
    Args args = about(server);
    args.emplace_back("value", std::move(value));
    args.emplace_back("others", std::move(zone));
    args.emplace_back("agreeing", number(agreeing));
    return args;
}

std::string timers_text(const std::array<unsigned long, 4>& t) {
    return "refresh " + std::to_string(t[0]) + ", retry " + std::to_string(t[1]) + ", expire " +
           std::to_string(t[2]) + ", minimum " + std::to_string(t[3]);
}

std::string list_text(const std::vector<std::string>& items) {
    return items.empty() ? "none" : joined(items);
}

// Reports every server whose TTL differs from the zone's, among those whose
// data is the zone's (the others are named for their data already).
void ttl_findings(const Evidence& e, Report& report, const char* tag, const std::string& what,
                  const Given<std::uint32_t>& ttls) {
    const Vote<std::uint32_t> v = vote(ttls);
    for (const std::size_t i : v.differing) {
        const std::size_t server = ttls[i].first;
        Args args = about(e.servers[server]);
        args.emplace_back("what", what);
        args.emplace_back("ttl", number(ttls[i].second));
        args.emplace_back("others", number(v.value));
        args.emplace_back("agreeing", number(v.agreeing));
        report.add(spec(tag), std::move(args), &e.servers[server]);
    }
}

} // namespace

// The SOA's primary (MNAME), mailbox (RNAME) and timers, each server's
// against the others'; the serial is the serials check's.
void soa_consistency(const Evidence& e, Report& report) {
    Given<std::string> mnames, rnames;
    Given<std::array<unsigned long, 4>> timers;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        if (const auto soa = soa_of(soa_reply(e.probes[i]))) {
            mnames.emplace_back(i, soa->mname);
            rnames.emplace_back(i, soa->rname);
            timers.emplace_back(i, std::array<unsigned long, 4>{soa->timers[0], soa->timers[1],
                                                                soa->timers[2], soa->timers[3]});
        }
    }
    if (mnames.empty()) {
        report.add(spec("SOA_CONSISTENCY_UNKNOWN"));
        return;
    }
    std::vector<bool> same(e.servers.size(), true); // every field the zone's
    const auto compare = [&](const auto& given, const char* tag, const auto& words) {
        const auto v = vote(given);
        for (const std::size_t i : v.differing) {
            const std::size_t server = given[i].first;
            same[server] = false;
            report.add(
                spec(tag),
                differs(e.servers[server], words(given[i].second), words(v.value), v.agreeing),
                &e.servers[server]);
        }
        return v.differing.empty();
    };
    const auto as_is = [](const std::string& s) { return s; };
    bool agree = compare(mnames, "SOA_MNAME_DIFFERS", as_is);
    agree = compare(rnames, "SOA_RNAME_DIFFERS", as_is) && agree;
    agree = compare(timers, "SOA_TIMERS_DIFFER", timers_text) && agree;
    Given<std::uint32_t> ttls;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        if (!same[i]) {
            continue;
        }
        if (const auto soa = soa_of(soa_reply(e.probes[i]))) {
            ttls.emplace_back(i, soa->ttl);
        }
    }
    ttl_findings(e, report, "SOA_TTL_DIFFERS", "the SOA", ttls);
    if (agree) {
        report.add(spec("SOA_CONSISTENT"), {{"count", number(mnames.size())}});
    }
}

// The NS set each server gives with the AA bit, against the others'.
void ns_consistency(const Evidence& e, Report& report) {
    Given<std::vector<std::string>> sets;
    Given<std::uint32_t> all_ttls;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].ns;
        if (r.status == ProbeReply::Status::Reply && r.header.authoritative &&
            r.header.rcode == "NOERROR") {
            sets.emplace_back(i, records_of(r.answer, "NS", e.domain));
            all_ttls.emplace_back(i, ttl_of(r.answer, "NS", e.domain).value_or(0));
        }
    }
    if (sets.empty()) {
        report.add(spec("NS_SETS_UNKNOWN"));
        return;
    }
    const auto v = vote(sets);
    for (const std::size_t i : v.differing) {
        const std::size_t server = sets[i].first;
        report.add(
            spec("NS_SET_DIFFERS"),
            differs(e.servers[server], list_text(sets[i].second), list_text(v.value), v.agreeing),
            &e.servers[server]);
    }
    Given<std::uint32_t> ttls;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (sets[i].second == v.value) {
            ttls.push_back(all_ttls[i]);
        }
    }
    ttl_findings(e, report, "NS_TTL_DIFFERS", "the NS set", ttls);
    if (v.differing.empty()) {
        report.add(spec("NS_SETS_AGREE"),
                   {{"count", number(sets.size())}, {"names", number(v.value.size())}});
    }
}

// The addresses each server gives for the NS names inside the zone, per name
// and type, against the others'. An authoritative NXDOMAIN gives none.
void address_consistency(const Evidence& e, Report& report) {
    std::map<std::pair<std::string, std::string>, Given<std::vector<std::string>>> given;
    std::map<std::pair<std::string, std::string>, Given<std::uint32_t>> ttls;
    bool inside = false;
    for (const OwnAnswer& a : e.own_answers) {
        if (a.type != "A" && a.type != "AAAA") {
            continue;
        }
        inside = true;
        const ProbeReply& r = a.reply;
        if (r.status != ProbeReply::Status::Reply || !r.header.authoritative ||
            (r.header.rcode != "NOERROR" && r.header.rcode != "NXDOMAIN")) {
            continue;
        }
        const std::pair key{a.name, a.type};
        given[key].emplace_back(a.server, records_of(r.answer, a.type, a.name));
        if (const auto ttl = ttl_of(r.answer, a.type, a.name)) {
            ttls[key].emplace_back(a.server, *ttl);
        }
    }
    if (!inside) {
        report.add(spec("ZONE_ADDRESSES_NONE_INSIDE"));
        return;
    }
    if (given.empty()) {
        report.add(spec("ZONE_ADDRESSES_UNKNOWN"));
        return;
    }
    bool agree = true;
    std::set<std::string> names;
    for (const auto& [key, sets] : given) {
        names.insert(key.first);
        const auto v = vote(sets);
        std::set<std::size_t> odd;
        for (const std::size_t i : v.differing) {
            agree = false;
            const std::size_t server = sets[i].first;
            odd.insert(server);
            Args args = about(e.servers[server]);
            args.emplace_back("name", key.first);
            args.emplace_back("type", key.second);
            args.emplace_back("value", list_text(sets[i].second));
            args.emplace_back("others", list_text(v.value));
            args.emplace_back("agreeing", number(v.agreeing));
            report.add(spec("ZONE_ADDRESSES_DIFFER"), std::move(args), &e.servers[server]);
        }
        Given<std::uint32_t> kept;
        for (const auto& t : ttls[key]) {
            if (odd.count(t.first) == 0) {
                kept.push_back(t);
            }
        }
        ttl_findings(e, report, "ZONE_ADDRESS_TTL_DIFFERS", key.first + " " + key.second, kept);
    }
    if (agree) {
        report.add(spec("ZONE_ADDRESSES_AGREE"), {{"names", number(names.size())}});
    }
}

} // namespace quorvane::dns::health::consistency
