// The DNSSEC flag and report. Both bypass the lookup chain: each question is
// one raw query (EDNS0, DO bit) to the first server of DNS_SERVERS, asked
// through the job's session.

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dns/client/client.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"

namespace quorvane::dns {

namespace {

// Time limits of the raw queries, in seconds.
constexpr double DETECT_LIMIT = 2.0;
constexpr double REPORT_LIMIT = 3.0;

// The answer of one raw query, reduced to what the DNSSEC report needs.
struct SignedSet {
    bool ok = false;
    bool present = false;           // the answer holds records of the asked type
    std::vector<std::string> lines; // every record of the answer, "  {text}"
    std::string error;              // !ok
};

// Asks the first of servers for name/type (DNSKEY or DS). Every record set of
// the answer prints, in answer order (an alias's CNAME, the RRSIGs); only
// records of the asked type count as present. Never throws.
SignedSet fetch_signed_set(const std::vector<std::string>& servers, const std::string& name,
                           const std::string& type, double timeout, const Session& session) {
    SignedSet out;
    try {
        const std::optional<Server> server =
            servers.empty() ? std::nullopt : parse_server(servers.front());
        if (!server) {
            out.error = servers.empty() ? "No DNS server configured"
                                        : "Not a server address: " + servers.front();
            return out;
        }
        const RawOutcome raw =
            session.query(*server, name, type, timeout, Session::Asking::Resolver);
        if (!raw.ok) {
            out.error = raw.error;
            return out;
        }
        out.ok = true;
        for (const auto& set : raw.answer) {
            out.present = out.present || set.type == type;
            for (const auto& text : set.records) {
                out.lines.push_back("  " + text);
            }
        }
    } catch (const std::exception& e) {
        out = SignedSet{};
        out.error = e.what();
    }
    return out;
}

// The lines of one answered fetch: the heading and the records when the asked
// type is there, else the "none" line followed by whatever the answer held.
void add_answer(std::vector<std::string>& lines, const SignedSet& set, const char* found,
                const char* none) {
    lines.emplace_back(set.present ? found : none);
    if (!set.present && !set.lines.empty()) {
        lines.emplace_back("The answer holds other records:");
    }
    lines.insert(lines.end(), set.lines.begin(), set.lines.end());
}

} // namespace

bool detect_dnssec(const DNSCore& core, const std::string& domain) {
    return fetch_signed_set(core.DNS_SERVERS, domain, "DNSKEY",
                            DETECT_LIMIT * core.config().time_scale, core.session())
        .present;
}

std::vector<std::string> build_dnssec_report(const DNSCore& core, const std::string& domain) {
    const double limit = REPORT_LIMIT * core.config().time_scale;
    std::vector<std::string> lines = {"=== DNSSEC Report for " + domain + " ==="};

    const SignedSet dnskey =
        fetch_signed_set(core.DNS_SERVERS, domain, "DNSKEY", limit, core.session());
    if (!dnskey.ok) {
        lines.push_back("Error fetching DNSKEY: " + dnskey.error);
    } else {
        add_answer(lines, dnskey, "DNSKEY records found:", "No DNSKEY records found.");
    }

    // The DS set lives at the child's own name, in the parent zone.
    const SignedSet ds = fetch_signed_set(core.DNS_SERVERS, domain, "DS", limit, core.session());
    if (!ds.ok) {
        lines.push_back("Error fetching DS record: " + ds.error);
    } else {
        add_answer(lines, ds,
                   "\nDS records found at parent:", "\nNo DS records found at parent zone.");
    }

    lines.emplace_back("\n=== DNSSEC Status ===");
    // A query that got no answer decides nothing: the report says so rather
    // than claim that DNSSEC is off.
    if (!dnskey.ok) {
        lines.emplace_back("DNSSEC status could not be determined: the DNSKEY query failed.");
    } else if (dnskey.present && !ds.ok) {
        lines.emplace_back(
            "DNSSEC status could not be determined: DNSKEY present, but the DS query failed.");
    } else if (dnskey.present && ds.present) {
        lines.emplace_back("DNSSEC is fully enabled (DNSKEY + DS present).");
    } else if (dnskey.present) {
        lines.emplace_back("DNSKEY present, but no DS record \u2014 DNSSEC is NOT fully enabled.");
    } else {
        lines.emplace_back("DNSSEC is not enabled for this domain.");
    }
    return lines;
}

} // namespace quorvane::dns
