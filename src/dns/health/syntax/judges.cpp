// The syntax family's check: every host name the zone hands out (its own
// name, its NS names, the SOA's MNAME, its MX targets) a host name, and the
// SOA's RNAME a mail address.

#include "dns/health/judge.h"
#include "dns/health/syntax/names.h"
#include "dns/health/syntax/tags.h"
#include "dns/health/zone/soa.h"

namespace quorvane::dns::health::syntax {

namespace {

constexpr const char* HOST_TAGS[] = {"", "HOST_ILLEGAL_CHARS", "HOST_HYPHEN_EDGE",
                                     "HOST_DOUBLE_DASH", "HOST_NUMERIC_TOP_LABEL"};

// Adds the host name's first fault; whether it had none.
bool judge_host(Report& report, const std::string& role, const std::string& name,
                const Server* from, bool underscore_labels = false) {
    const HostProblem problem = host_problem(name, underscore_labels);
    if (problem.fault == HostFault::None) {
        return true;
    }
    report.add(spec(HOST_TAGS[static_cast<int>(problem.fault)]),
               {{"role", role}, {"name", name}, {"label", problem.label}}, from);
    return false;
}

// "the SOA's MNAME (in the answer of ns1.example.test (192.0.2.1))".
std::string served(const std::string& what, const Server& server) {
    return what + " (in the answer of " + server.text() + ")";
}

} // namespace

void host_syntax(const Evidence& e, Report& report) {
    bool all = judge_host(report, "the zone's name", e.domain, nullptr, true);
    for (const auto& name : e.names) {
        all = judge_host(report, "the NS name", name, nullptr) && all;
    }
    std::string mailbox;
    if (const auto newest = zone::newest_soa(e)) {
        const Soa& soa = newest->second;
        const Server& from = e.servers[newest->first];
        if (!soa.mname.empty()) {
            all = judge_host(report, served("the SOA's MNAME", from), soa.mname, &from) && all;
        }
        const std::string role = served("the SOA's RNAME", from);
        const std::string why = rname_problem(soa.rname);
        if (rname_has_at(soa.rname)) {
            all = false;
            report.add(spec("RNAME_AT_SIGN"), {{"role", role}, {"name", soa.rname}}, &from);
        } else if (!why.empty()) {
            all = false;
            report.add(spec("RNAME_INVALID"),
                       {{"role", role}, {"name", soa.rname}, {"reason", why}}, &from);
        } else {
            mailbox = rname_mailbox(soa.rname);
        }
    }
    if (e.mx_answered) {
        const Server& from = e.servers[e.mx_server];
        for (const auto& host : e.mx_hosts) {
            all = judge_host(report, served("the MX target", from), host, &from) && all;
        }
    }
    if (all) {
        report.add(spec("SYNTAX_OK"), {{"mailbox", mailbox}});
    }
}

} // namespace quorvane::dns::health::syntax
