// The DNSSEC family's lifetime check: the earliest expiry of the signatures
// each server gives over the zone's SOA and DNSKEY sets, against the time
// the servers were asked, the profile's warning horizon, and the SOA's
// expire timer: a secondary cut off from its primary keeps serving the zone
// for that long, so signatures that run out sooner reach resolvers expired.

#include <optional>
#include <utility>

#include "dns/dnssec/record_facts.h"
#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

constexpr std::int64_t DAY = 86400;

// "2027-01-09T12:00:00Z".
std::string iso_utc(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

// The earliest-expiring signature a reply gives over the zone's set of type
// covers, if it gives any.
std::optional<dnssec::SignatureFacts> earliest(const ProbeReply& r, const std::string& domain,
                                               const std::string& covers) {
    std::optional<dnssec::SignatureFacts> out;
    if (r.status != ProbeReply::Status::Reply || r.header.rcode != "NOERROR") {
        return out;
    }
    for (const auto& set : r.answer) {
        if (set.type != "RRSIG" || util::lower(util::strip_trailing_dots(set.owner)) != domain) {
            continue;
        }
        for (const auto& text : set.records) {
            const auto sig = dnssec::signature_facts(text);
            if (sig && sig->covers == covers && (!out || sig->expiration < out->expiration)) {
                out = sig;
            }
        }
    }
    return out;
}

bool answered(const ProbeReply& r) {
    return r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
           r.header.authoritative;
}

} // namespace

void signature_lifetimes(const Evidence& e, Report& report) {
    const std::int64_t now = e.asked;
    const std::int64_t horizon = report.threshold("dnssec.expiry.warn_days");
    struct Seen {
        std::size_t server;
        std::optional<dnssec::SignatureFacts> sig; // the earliest of its SOA's and DNSKEY's
    };
    std::vector<Seen> seen;
    bool any = false;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        if (!answered(p.udp)) {
            continue;
        }
        auto sig = earliest(p.udp, e.domain, "SOA");
        if (const auto key = earliest(p.dnskey, e.domain, "DNSKEY");
            key && (!sig || key->expiration < sig->expiration)) {
            sig = key;
        }
        any = any || sig.has_value();
        seen.push_back({i, sig});
    }
    if (seen.empty()) {
        report.add(spec("SIGNATURES_UNKNOWN"));
        return;
    }
    if (!any) {
        report.add(spec("SIGNATURES_NONE"));
        return;
    }
    bool fine = true;
    // A signature that stays valid long after it is made can be replayed for
    // that long after the data it covers changed (RFC 6781 4.4.2): the
    // latest expiry of each server's, against the profile's most.
    const std::int64_t most = report.threshold("dnssec.expiry.max_days");
    for (const Seen& s : seen) {
        const ServerProbes& p = e.probes[s.server];
        std::optional<dnssec::SignatureFacts> last;
        for (const auto& [reply, covers] :
             {std::pair<const ProbeReply*, const char*>{&p.udp, "SOA"}, {&p.dnskey, "DNSKEY"}}) {
            for (const auto& set : reply->answer) {
                if (set.type != "RRSIG" ||
                    util::lower(util::strip_trailing_dots(set.owner)) != e.domain) {
                    continue;
                }
                for (const auto& text : set.records) {
                    const auto sig = dnssec::signature_facts(text);
                    if (sig && sig->covers == covers &&
                        (!last || sig->expiration > last->expiration)) {
                        last = sig;
                    }
                }
            }
        }
        if (last && last->expiration - now > most * DAY) {
            fine = false;
            const Server& server = e.servers[s.server];
            Args args = about(server);
            args.emplace_back("covers", last->covers);
            args.emplace_back("expires", iso_utc(last->expiration));
            args.emplace_back("days", (static_cast<std::int64_t>(last->expiration) - now) / DAY);
            args.emplace_back("max", most);
            report.add(spec("SIGNATURE_EXPIRES_LATE"), std::move(args), &server);
        }
    }
    const Seen* first = nullptr;
    for (const Seen& s : seen) {
        const Server& server = e.servers[s.server];
        Args args = about(server);
        if (!s.sig) {
            fine = false;
            report.add(spec("SIGNATURES_MISSING"), std::move(args), &server);
            continue;
        }
        const std::int64_t expires = s.sig->expiration;
        args.emplace_back("covers", s.sig->covers);
        args.emplace_back("expires", iso_utc(s.sig->expiration));
        if (expires <= now) {
            fine = false;
            report.add(spec("SIGNATURE_EXPIRED"), std::move(args), &server);
            continue;
        }
        const std::int64_t days = (expires - now) / DAY;
        args.emplace_back("days", days);
        if (expires - now < horizon * DAY) {
            fine = false;
            args.emplace_back("horizon", horizon);
            report.add(spec("SIGNATURE_EXPIRES_SOON"), std::move(args), &server);
            continue;
        }
        const auto soa = soa_of(e.probes[s.server].udp);
        if (soa && expires - now < static_cast<std::int64_t>(soa->timers[2])) {
            fine = false;
            args.emplace_back("soa_expire_days", static_cast<std::int64_t>(soa->timers[2]) / DAY);
            report.add(spec("SIGNATURE_BEFORE_SOA_EXPIRE"), std::move(args), &server);
            continue;
        }
        if (!first || expires < first->sig->expiration) {
            first = &s;
        }
    }
    if (fine && first) {
        Args args = about(e.servers[first->server]);
        args.emplace_back("expires", iso_utc(first->sig->expiration));
        args.emplace_back("days", (static_cast<std::int64_t>(first->sig->expiration) - now) / DAY);
        report.add(spec("SIGNATURES_VALID"), std::move(args));
    }
}

} // namespace quorvane::dns::health::dnssec_checks
