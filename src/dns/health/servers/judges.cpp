// The servers family: how each name server answers the zone's SOA (with the
// AA bit, over TCP, with EDNS) and what it does for anyone who asks
// (recursion outside its zones, zone transfers).

#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "dns/health/servers/tags.h"

namespace quorvane::dns::health::servers {

namespace {

// One finding of the tag `fault` per server that why() gives a reason for,
// else one of the tag `all_well`.
template <typename Why>
void per_server(const Evidence& e, Report& report, const char* fault, Why why,
                const char* all_well) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const std::string reason = why(e.probes[i]);
        if (!reason.empty()) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("reason", reason);
            report.add(spec(fault), std::move(args), &e.servers[i]);
        }
    }
    if (all) {
        report.add(spec(all_well));
    }
}

} // namespace

void authoritative(const Evidence& e, Report& report) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const std::string why = not_authoritative(soa_reply(e.probes[i]));
        if (!why.empty()) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("reason", why);
            report.add(spec("NOT_AUTHORITATIVE"), std::move(args), &e.servers[i]);
        }
    }
    if (all) {
        report.add(spec("AUTHORITATIVE_OK"), {{"count", number(e.servers.size())}});
    }
}

void tcp(const Evidence& e, Report& report) {
    per_server(
        e, report, "TCP_FAILS",
        [](const ServerProbes& p) {
            // A server that fails over UDP too has its fault named by
            // authoritative; here only TCP's own.
            return not_authoritative(soa_reply(p)).empty() ? not_authoritative(p.tcp)
                                                           : std::string();
        },
        "TCP_OK");
}

void edns(const Evidence& e, Report& report) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        const bool with = not_authoritative(p.udp).empty();
        const bool without = not_authoritative(p.plain).empty();
        if (!with && without) {
            all = false;
            // FORMERR without an OPT record is how a server without EDNS
            // answers (RFC 6891 7); anything else breaks on a valid query.
            const bool no_edns = p.udp.status == ProbeReply::Status::Reply &&
                                 p.udp.header.rcode == "FORMERR" && !p.udp.header.edns;
            Args args = about(e.servers[i]);
            args.emplace_back("reason", not_authoritative(p.udp));
            report.add(spec(no_edns ? "EDNS_ONLY_WITHOUT" : "EDNS_BREAKS"), std::move(args),
                       &e.servers[i]);
        } else if (with && !p.udp.header.edns) {
            all = false;
            report.add(spec("EDNS_NOT_ECHOED"), about(e.servers[i]), &e.servers[i]);
        }
    }
    if (all) {
        report.add(spec("EDNS_OK"));
    }
}

void open_resolver(const Evidence& e, Report& report) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].outside;
        if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
            r.header.recursion_available && has_type(r, "SOA")) {
            all = false;
            report.add(spec("OPEN_RESOLVER"), about(e.servers[i]), &e.servers[i]);
        }
    }
    if (all) {
        report.add(spec("OPEN_RESOLVER_NONE"));
    }
}

void axfr(const Evidence& e, Report& report) {
    bool any = false;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].transfer;
        if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
            has_type(r, "SOA")) {
            any = true;
            report.add(spec("AXFR_OPEN"), about(e.servers[i]), &e.servers[i]);
        }
    }
    if (!any) {
        report.add(spec("AXFR_REFUSED"));
    }
}

} // namespace quorvane::dns::health::servers
