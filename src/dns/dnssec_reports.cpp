// Reverse DNS of a scan's addresses, and the DNSSEC flag and report. The
// DNSSEC operations bypass the lookup chain: each sends one raw query (EDNS0,
// DO bit) to the first server of DNS_SERVERS.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// The exchange host of an MX record text ("10 mail.example.com."): its last
// white-space-separated field without trailing dots; no value when the text
// has no field.
std::optional<std::string> exchange_host(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\v\f\r";
    const auto end = text.find_last_not_of(SPACE);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const auto before = text.find_last_of(SPACE, end);
    const auto start = before == std::string_view::npos ? 0 : before + 1;
    std::string host(text.substr(start, end + 1 - start));
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host;
}

} // namespace

std::vector<std::string>
DNSCore::build_reverse_dns_report(const record::ResultsRecord& results) const {
    std::vector<std::string> lines = {"=== Reverse DNS Report ==="};

    // Ordered by the texts' bytes: "10.0.0.1" before "9.9.9.9", IPv6 among IPv4.
    std::set<std::string> addresses;
    for (const char* key : {"A", "AAAA"}) {
        const record::Value* value = record::map_find(results, key);
        if (value != nullptr && value->is_list()) {
            addresses.insert(value->as_list().begin(), value->as_list().end());
        }
    }
    if (const record::Value* mx = record::map_find(results, "MX"); mx != nullptr && mx->is_list()) {
        for (const auto& text : mx->as_list()) {
            const std::optional<std::string> host = exchange_host(text);
            if (!host) {
                continue;
            }
            try {
                const LookupResult result = lookup_a(*host);
                addresses.insert(result.records().begin(), result.records().end());
            } catch (const std::exception&) {
                // An unreadable system configuration only means fewer addresses.
            }
        }
    }

    if (addresses.empty()) {
        lines.emplace_back("No IP addresses found in scan results");
        return lines;
    }
    for (const auto& ip : addresses) {
        lines.push_back("\nIP: " + ip);
        const LookupResult result = lookup_reverse(ip);
        if (!result.is_list()) {
            lines.push_back("  Error: " + result.message());
        } else if (result.records().empty()) {
            lines.emplace_back("  No PTR record found");
        } else {
            for (const auto& name : result.records()) {
                lines.push_back("  PTR \u2192 " + name);
            }
        }
    }
    return lines;
}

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
