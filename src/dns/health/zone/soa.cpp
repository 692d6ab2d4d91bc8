// The zone family's SOA checks: the serial every server serves, and the
// timers of the newest SOA against the profile's ranges.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "dns/health/zone/soa.h"
#include "dns/health/zone/tags.h"

namespace quorvane::dns::health::zone {

namespace {

// Each server's SOA (by server index), where it gave one.
std::vector<std::pair<std::size_t, Soa>> soas(const Evidence& e) {
    std::vector<std::pair<std::size_t, Soa>> out;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        if (const auto soa = soa_of(soa_reply(e.probes[i]))) {
            out.emplace_back(i, *soa);
        }
    }
    return out;
}

// The newest serial of those served, in serial arithmetic.
unsigned long newest_serial(const std::vector<std::pair<std::size_t, Soa>>& soas) {
    unsigned long newest = soas.front().second.serial;
    for (const auto& [i, soa] : soas) {
        if (serial_ahead(soa.serial, newest)) {
            newest = soa.serial;
        }
    }
    return newest;
}

// Each timer of the SOA, its tag, and the names of its range in the profile.
struct Timer {
    const char* tag;
    const char* min;
    const char* max;
};
constexpr Timer TIMERS[] = {
    {"SOA_REFRESH_RANGE", "soa.refresh.min", "soa.refresh.max"},
    {"SOA_RETRY_RANGE", "soa.retry.min", "soa.retry.max"},
    {"SOA_EXPIRE_RANGE", "soa.expire.min", "soa.expire.max"},
    {"SOA_MINIMUM_RANGE", "soa.minimum.min", "soa.minimum.max"},
};

} // namespace

std::optional<std::pair<std::size_t, Soa>> newest_soa(const Evidence& e) {
    const auto all = soas(e);
    if (all.empty()) {
        return std::nullopt;
    }
    const unsigned long newest = newest_serial(all);
    for (const auto& soa : all) {
        if (soa.second.serial == newest) {
            return soa;
        }
    }
    return all.front();
}

void serials(const Evidence& e, Report& report) {
    const auto all = soas(e);
    if (all.empty()) {
        report.add(spec("SERIAL_UNKNOWN"));
        return;
    }
    const unsigned long newest = newest_serial(all);
    bool agree = true;
    for (const auto& [i, soa] : all) {
        if (soa.serial != newest) {
            agree = false;
            const std::uint32_t behind =
                static_cast<std::uint32_t>(newest) - static_cast<std::uint32_t>(soa.serial);
            Args args = about(e.servers[i]);
            args.emplace_back("serial", number(soa.serial));
            args.emplace_back("behind", number(behind));
            args.emplace_back("newest", number(newest));
            report.add(spec("SERIAL_BEHIND"), std::move(args), &e.servers[i]);
        }
    }
    if (agree) {
        report.add(spec("SERIALS_AGREE"), {{"serial", number(newest)}});
    }
}

void soa_timers(const Evidence& e, Report& report) {
    const auto newest = newest_soa(e);
    if (!newest) {
        report.add(spec("SOA_TIMERS_UNKNOWN"));
        return;
    }
    const Soa* soa = &newest->second;
    bool all = true;
    for (std::size_t i = 0; i < std::size(TIMERS); ++i) {
        const auto value = static_cast<std::int64_t>(soa->timers[i]); // 32 bits on the wire
        const std::int64_t low = report.threshold(TIMERS[i].min);
        const std::int64_t high = report.threshold(TIMERS[i].max);
        if (value < low || value > high) {
            all = false;
            report.add(spec(TIMERS[i].tag), {{"value", value}, {"min", low}, {"max", high}});
        }
    }
    // Each timer in range, and still out of order (judged only when every
    // one is in range, so a timer is named once): a secondary retries a
    // failed refresh sooner than the next refresh, and keeps the zone past
    // at least one refresh.
    const auto refresh = static_cast<std::int64_t>(soa->timers[0]);
    const auto retry = static_cast<std::int64_t>(soa->timers[1]);
    const auto expire = static_cast<std::int64_t>(soa->timers[2]);
    if (all && retry >= refresh) {
        all = false;
        report.add(spec("SOA_RETRY_NOT_BELOW_REFRESH"), {{"retry", retry}, {"refresh", refresh}});
    }
    if (all && expire <= refresh) {
        all = false;
        report.add(spec("SOA_EXPIRE_NOT_ABOVE_REFRESH"),
                   {{"expire", expire}, {"refresh", refresh}});
    }
    if (all) {
        report.add(spec("SOA_TIMERS_OK"));
    }
}

// The primary the SOA names (its MNAME): when it is one of the zone's NS
// names, every address of it answers the SOA authoritatively; a primary
// that is none of them is hidden, which is common. "." says there is no
// primary to name; "localhost" names every reader's own host.
void soa_mname(const Evidence& e, Report& report) {
    const auto newest = newest_soa(e);
    if (!newest) {
        report.add(spec("SOA_MNAME_UNKNOWN"));
        return;
    }
    const Soa* soa = &newest->second;
    const Server& from = e.servers[newest->first];
    if (soa->mname.empty()) { // "."
        report.add(spec("SOA_MNAME_DOT"), about(from), &from);
        return;
    }
    if (soa->mname == "localhost" || soa->mname.ends_with(".localhost")) {
        Args args = about(from);
        args.emplace_back("mname", soa->mname);
        report.add(spec("SOA_MNAME_LOCALHOST"), std::move(args), &from);
        return;
    }
    if (!std::binary_search(e.names.begin(), e.names.end(), soa->mname)) {
        report.add(spec("SOA_MNAME_HIDDEN"), {{"mname", soa->mname}});
        return;
    }
    bool any = false, all = true;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        if (e.servers[i].name != soa->mname) {
            continue;
        }
        any = true;
        const std::string why = not_authoritative(soa_reply(e.probes[i]));
        if (!why.empty()) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("reason", why);
            report.add(spec("SOA_MNAME_NOT_AUTHORITATIVE"), std::move(args), &e.servers[i]);
        }
    }
    if (!any) {
        report.add(spec("SOA_MNAME_NO_ADDRESS"), {{"mname", soa->mname}});
    } else if (all) {
        report.add(spec("SOA_MNAME_AUTHORITATIVE"), {{"mname", soa->mname}});
    }
}

} // namespace quorvane::dns::health::zone

namespace quorvane::dns::health::zone {

// Exactly one SOA record at the zone's apex (RFC 2181 6.1), in each server's
// answer: a server answering two names itself.
void soa_count(const Evidence& e, Report& report) {
    bool any = false, all = true;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& reply = soa_reply(e.probes[i]);
        if (reply.status != ProbeReply::Status::Reply || reply.header.rcode != "NOERROR") {
            continue;
        }
        std::size_t n = 0;
        for (const auto& set : reply.answer) {
            if (set.type == "SOA") {
                n += set.records.size();
            }
        }
        if (n == 0) {
            continue;
        }
        any = true;
        if (n > 1) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("count", number(n));
            report.add(spec("SOA_SEVERAL"), std::move(args), &e.servers[i]);
        }
    }
    if (!any) {
        report.add(spec("SOA_COUNT_UNKNOWN"));
    } else if (all) {
        report.add(spec("SOA_SINGLE"));
    }
}

} // namespace quorvane::dns::health::zone
