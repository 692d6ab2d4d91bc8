// The servers family: how each name server answers the zone's SOA (with the
// AA bit, over TCP, with EDNS) and what it does for anyone who asks
// (recursion outside its zones, zone transfers).

#include "dns/health/judge.h"
#include "dns/health/reply.h"

namespace quorvane::dns::health::servers {

namespace {

// One FAIL per server that why() gives a reason for, else one PASS.
template <typename Why>
void per_server(const Evidence& e, Report& report, const std::string& id, Why why,
                const std::string& all_well, const std::string& prefix) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const std::string reason = why(e.probes[i]);
        if (!reason.empty()) {
            all = false;
            report.add(id, Grade::Fail, e.servers[i].text() + " " + prefix + reason, &e.servers[i]);
        }
    }
    if (all) {
        report.add(id, Grade::Pass, all_well);
    }
}

} // namespace

void authoritative(const Evidence& e, Report& report) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const std::string why = not_authoritative(soa_reply(e.probes[i]));
        if (!why.empty()) {
            all = false;
            report.add("authoritative", Grade::Fail, e.servers[i].text() + " " + why,
                       &e.servers[i]);
        }
    }
    if (all) {
        report.add("authoritative", Grade::Pass,
                   "all " + plural(e.servers.size(), "server") + " answer the SOA with the AA bit");
    }
}

void tcp(const Evidence& e, Report& report) {
    per_server(
        e, report, "tcp",
        [](const ServerProbes& p) {
            // A server that fails over UDP too has its fault named by
            // authoritative; here only TCP's own.
            return not_authoritative(soa_reply(p)).empty() ? not_authoritative(p.tcp)
                                                           : std::string();
        },
        "every server that answers over UDP answers over TCP too", "over TCP ");
}

void edns(const Evidence& e, Report& report) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        const bool with = not_authoritative(p.udp).empty();
        const bool without = not_authoritative(p.plain).empty();
        if (!with && without) {
            all = false;
            report.add("edns", Grade::Warn,
                       e.servers[i].text() + " answers only without EDNS: with it, it " +
                           not_authoritative(p.udp) + " (RFC 6891 7)",
                       &e.servers[i]);
        } else if (with && !p.udp.header.edns) {
            all = false;
            report.add("edns", Grade::Warn,
                       e.servers[i].text() + " answers an EDNS query without EDNS (RFC 6891 7)",
                       &e.servers[i]);
        }
    }
    if (all) {
        report.add("edns", Grade::Pass, "every server that answers, answers with EDNS");
    }
}

void open_resolver(const Evidence& e, Report& report) {
    per_server(
        e, report, "open-resolver",
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.outside;
            if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
                r.header.recursion_available && has_type(r, "SOA")) {
                return "answers recursive questions for names outside its zones: anyone "
                       "can use it, in amplification attacks too (RFC 5358)";
            }
            return {};
        },
        "no server answers recursive questions for names outside its zones", "");
}

void axfr(const Evidence& e, Report& report) {
    bool any = false;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].transfer;
        if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
            has_type(r, "SOA")) {
            any = true;
            report.add("axfr", Grade::Warn,
                       e.servers[i].text() + " hands the whole zone to anyone who asks (AXFR)",
                       &e.servers[i]);
        }
    }
    if (!any) {
        report.add("axfr", Grade::Pass, "no server hands the zone to anyone");
    }
}

} // namespace quorvane::dns::health::servers
