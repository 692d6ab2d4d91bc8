// The DNSSEC flag and report. Both bypass the lookup chain: each question is
// one raw query (EDNS0, DO bit) to the first server of DNS_SERVERS.

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "dns/client/client.h"
#include "dns/dns_core.h"

namespace quorvane::dns {

namespace {

// Time limits of the raw queries, in seconds.
constexpr double DETECT_LIMIT = 2.0;
constexpr double REPORT_LIMIT = 3.0;

// The answer of one raw query, reduced to what the DNSSEC report needs.
struct SignedSet {
    bool ok = false;
    bool present = false;           // the answer holds records of the asked type
    std::vector<std::string> lines; // those records and the RRSIGs, "  {text}"
    std::string error;              // !ok
};

// Asks server for name/type (DNSKEY or DS). Records of other types in the
// answer (an alias's CNAME, say) neither count nor print; RRSIG records print
// beside the asked type's records, in answer order. Never throws.
SignedSet fetch_signed_set(const std::vector<std::string>& servers, const std::string& name,
                           const std::string& type, double timeout) {
    SignedSet out;
    try {
        const std::optional<Server> server =
            servers.empty() ? std::nullopt : parse_server(servers.front());
        if (!server) {
            out.error = servers.empty() ? "No DNS server configured"
                                        : "Not a server address: " + servers.front();
            return out;
        }
        const RawOutcome raw = raw_query(*server, name, type, timeout);
        if (!raw.ok) {
            out.error = raw.error;
            return out;
        }
        out.ok = true;
        for (const auto& set : raw.answer) {
            out.present = out.present || set.type == type;
        }
        if (out.present) {
            for (const auto& set : raw.answer) {
                if (set.type != type && set.type != "RRSIG") {
                    continue;
                }
                for (const auto& text : set.records) {
                    out.lines.push_back("  " + text);
                }
            }
        }
    } catch (const std::exception& e) {
        out = SignedSet{};
        out.error = e.what();
    }
    return out;
}

} // namespace

bool DNSCore::detect_dnssec(const std::string& domain) const {
    return fetch_signed_set(DNS_SERVERS, domain, "DNSKEY", _seconds(DETECT_LIMIT)).present;
}

std::vector<std::string> DNSCore::build_dnssec_report(const std::string& domain) const {
    std::vector<std::string> lines = {"=== DNSSEC Report for " + domain + " ==="};

    const SignedSet dnskey =
        fetch_signed_set(DNS_SERVERS, domain, "DNSKEY", _seconds(REPORT_LIMIT));
    if (!dnskey.ok) {
        lines.push_back("Error fetching DNSKEY: " + dnskey.error);
    } else if (dnskey.present) {
        lines.emplace_back("DNSKEY records found:");
        lines.insert(lines.end(), dnskey.lines.begin(), dnskey.lines.end());
    } else {
        lines.emplace_back("No DNSKEY records found.");
    }

    // The DS set lives at the child's own name, in the parent zone.
    const SignedSet ds = fetch_signed_set(DNS_SERVERS, domain, "DS", _seconds(REPORT_LIMIT));
    if (!ds.ok) {
        lines.push_back("Error fetching DS record: " + ds.error);
    } else if (ds.present) {
        lines.emplace_back("\nDS records found at parent:");
        lines.insert(lines.end(), ds.lines.begin(), ds.lines.end());
    } else {
        lines.emplace_back("\nNo DS records found at parent zone.");
    }

    lines.emplace_back("\n=== DNSSEC Status ===");
    if (dnskey.present && ds.present) {
        lines.emplace_back("DNSSEC is fully enabled (DNSKEY + DS present).");
    } else if (dnskey.present) {
        lines.emplace_back("DNSKEY present, but no DS record \u2014 DNSSEC is NOT fully enabled.");
    } else {
        lines.emplace_back("DNSSEC is not enabled for this domain.");
    }
    return lines;
}

} // namespace quorvane::dns
