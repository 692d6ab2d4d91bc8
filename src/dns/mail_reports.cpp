// The DMARC report and the DKIM selector scan. Both ask the default profile
// directly, never the lookup chain.

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "dns/parallel.h"

namespace quorvane::dns {

namespace {

// The selectors probed, in report order.
constexpr std::array<std::string_view, 9> DKIM_SELECTORS = {
    "default", "mail", "google", "selector1", "selector2", "s1", "s2", "k1", "k2"};

// The text without its outer double quotes, when it both begins and ends with one.
std::string strip_outer_quotes(const std::string& text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"') {
        // A lone quote both begins and ends the text: nothing is left.
        return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
    }
    return text;
}

std::string strip_trailing_dots(std::string name) {
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return name;
}

} // namespace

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

std::vector<std::string> DNSCore::_dkim_selector_lines(const std::string& domain,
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

    if (txt.failed_to_answer() && cname.failed_to_answer()) {
        return {"\nSelector: " + selector, "  Lookup failed: " + cname.message()};
    }
    return {};
}

std::vector<std::string> DNSCore::build_dkim_report(const std::string& domain) const {
    std::vector<std::string> lines = {"=== DKIM Scan Results for " + domain + " ==="};
    // The selectors are probed concurrently; their lines join in selector order.
    const auto per_selector = ordered_parallel_map<std::vector<std::string>>(
        DKIM_SELECTORS.size(), options_.probe_concurrency, [&](std::size_t i) {
            return _dkim_selector_lines(domain, std::string(DKIM_SELECTORS[i]));
        });
    for (auto selector_lines : per_selector) {
        lines.insert(lines.end(), std::make_move_iterator(selector_lines.begin()),
                     std::make_move_iterator(selector_lines.end()));
    }
    if (lines.size() == 1) {
        lines.emplace_back("No DKIM selectors found");
    }
    return lines;
}

} // namespace quorvane::dns
