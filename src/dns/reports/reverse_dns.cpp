// The reverse DNS report over the addresses of a scan results record.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "util/text.h"

namespace quorvane::dns {

namespace {

// The exchange host of an MX record text ("10 mail.example.com."): its last
// white-space-separated field without trailing dots; no value when the text
// has no field. This report takes the last field whatever the count, so an
// exchange still counts when a record text carries more than two fields; the
// scan's alias search (scan/probes.cpp) takes only texts of exactly two
// fields, since it adds names to probe and must not guess at odd texts.
std::optional<std::string> exchange_host(const std::string& text) {
    const std::vector<std::string> fields = util::split_whitespace(text);
    if (fields.empty()) {
        return std::nullopt;
    }
    return util::strip_trailing_dots(fields.back());
}

} // namespace

std::vector<std::string>
DNSCore::build_reverse_dns_report(const record::ResultsRecord& results) const {
    std::vector<std::string> lines = {"=== Reverse DNS Report ==="};

    // Ordered by the texts' bytes: "10.0.0.1" before "9.9.9.9", IPv6 among IPv4.
    const record::List own = record::list_elements(results, {"A", "AAAA"});
    std::set<std::string> addresses(own.begin(), own.end());
    // A mail exchanger whose addresses could not be looked up is named, so the
    // report never passes over it in silence.
    std::vector<std::string> failed_exchanges;
    for (const auto& text : record::list_elements(results, {"MX"})) {
        const std::optional<std::string> host = exchange_host(text);
        if (!host) {
            continue;
        }
        try {
            const LookupResult result = lookup_a(*host);
            if (result.is_error()) {
                failed_exchanges.push_back("Mail exchanger " + *host + ": " + result.message());
            }
            addresses.insert(result.records().begin(), result.records().end());
        } catch (const std::exception& e) {
            failed_exchanges.push_back("Mail exchanger " + *host + ": " + e.what());
        }
    }
    lines.insert(lines.end(), failed_exchanges.begin(), failed_exchanges.end());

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

} // namespace quorvane::dns
