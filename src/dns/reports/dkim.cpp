// The DKIM selector scan: TXT, then CNAME, records of the common selectors,
// asked of the default profile directly, never the lookup chain.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "exec/parallel.h"
#include "util/text.h"

namespace quorvane::dns {

using util::strip_outer_quotes;
using util::strip_trailing_dots;

std::vector<std::string> DNSCore::dkim_selector_lines(const std::string& domain,
                                                      const std::string& selector) const {
    const std::string name = selector + "._domainkey." + domain;

    const LookupResult txt = _safe_resolve(resolver, name, "TXT");
    if (txt.has_records()) {
        std::vector<std::string> lines = {"\nSelector: " + selector, "  Type: TXT"};
        for (const auto& text : txt.records()) {
            lines.push_back("    " + strip_outer_quotes(text));
        }
        return lines;
    }

    // The default profile follows aliases, so a CNAME answer here means the
    // alias's target holds no TXT record (or doesn't exist).
    const LookupResult cname = _safe_resolve(resolver, name, "CNAME");
    if (cname.has_records()) {
        return {"\nSelector: " + selector, "  Type: CNAME",
                "    " + strip_trailing_dots(cname.records().front())};
    }

    // Nothing found, but a question the servers did not answer leaves the
    // selector open: it is reported, never dropped as absent.
    if (txt.failed_to_answer()) {
        return {"\nSelector: " + selector, "  Lookup failed: " + txt.message()};
    }
    if (cname.failed_to_answer()) {
        return {"\nSelector: " + selector, "  Lookup failed: " + cname.message()};
    }
    return {};
}

std::vector<std::string>
DNSCore::dkim_report(const std::string& domain,
                     const std::vector<std::vector<std::string>>& per_selector) {
    std::vector<std::string> lines = {"=== DKIM Scan Results for " + domain + " ==="};
    for (const auto& selector_lines : per_selector) {
        lines.insert(lines.end(), selector_lines.begin(), selector_lines.end());
    }
    if (lines.size() == 1) {
        lines.emplace_back("No DKIM selectors found");
    }
    return lines;
}

std::vector<std::string> DNSCore::build_dkim_report(const std::string& domain) const {
    // The selectors are probed concurrently; their lines join in selector order.
    const auto per_selector = exec::ordered_parallel_map<std::vector<std::string>>(
        DKIM_SELECTORS.size(), options_.probe_concurrency,
        [&](std::size_t i) { return dkim_selector_lines(domain, std::string(DKIM_SELECTORS[i])); });
    return dkim_report(domain, per_selector);
}

} // namespace quorvane::dns
