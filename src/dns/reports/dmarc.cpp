// The DMARC report: the TXT records at _dmarc.{domain}, asked of the default
// profile directly, never the lookup chain.

#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "util/text.h"

namespace quorvane::dns {

using util::strip_outer_quotes;

std::vector<std::string> DNSCore::build_dmarc_report(const std::string& domain) const {
    std::vector<std::string> lines = {"=== DMARC Report for " + domain + " ==="};
    const LookupResult result = _safe_resolve(resolver, "_dmarc." + domain, "TXT");
    if (result.failed_to_answer()) {
        lines.push_back("DMARC lookup failed: " + result.message());
        return lines;
    }
    if (!result.has_records()) {
        lines.emplace_back("No DMARC record found");
        return lines;
    }
    // Every TXT record at the name is listed, whatever it says.
    for (const auto& text : result.records()) {
        lines.push_back("  " + strip_outer_quotes(text));
    }
    return lines;
}

} // namespace quorvane::dns
