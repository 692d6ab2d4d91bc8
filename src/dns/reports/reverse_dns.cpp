// The reverse DNS report over the addresses of a scan results record.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "dns/mx_record.h"
#include "dns/reports/reports.h"
#include "util/text.h"

namespace quorvane::dns {

std::vector<std::string> build_reverse_dns_report(const DNSCore& core,
                                                  const record::ResultsRecord& results) {
    std::vector<std::string> lines = {"=== Reverse DNS Report ==="};

    // Ordered by the texts' bytes: "10.0.0.1" before "9.9.9.9", IPv6 among IPv4.
    const record::List own = record::list_elements(results, {"A", "AAAA"});
    std::set<std::string> addresses(own.begin(), own.end());
    // A mail exchanger whose addresses could not be looked up is named, so the
    // report never passes over it in silence.
    std::vector<std::string> failed_exchanges;
    for (const auto& text : record::list_elements(results, {"MX"})) {
        // Any text with a field counts: this report only gathers addresses.
        const std::optional<std::string> host = parse_mx(text).exchange;
        if (!host) {
            continue;
        }
        try {
            const LookupResult result = core.lookup_a(*host);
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
        const LookupResult result = core.lookup_reverse(ip);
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
