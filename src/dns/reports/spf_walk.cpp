// The SPF include walk: the SPF record of a name and, depth first, of every
// name it includes or redirects to, with the count of DNS-querying terms.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/spf_terms.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

namespace {

// The walk follows at most this many names in one report; a hostile record set
// (every name including two new ones) would otherwise grow without end.
constexpr std::size_t MAX_WALKED_NAMES = 100;

// Receivers of SPF evaluation allow this many DNS-querying terms (RFC 7208 4.6.4).
constexpr std::size_t LOOKUP_LIMIT = 10;

using spf::mechanism_name;
using spf::starts_with_spf1;
using spf::without_qualifier;
using util::lower;
using util::strip_outer_quotes;
using util::trim;

// a, mx, ptr and exists mechanisms cost a DNS lookup each; they print as OTHER.
bool is_lookup_mechanism(const std::string& body_lower) {
    return body_lower == "a" || body_lower == "mx" || body_lower == "ptr" ||
           body_lower.starts_with("a:") || body_lower.starts_with("a/") ||
           body_lower.starts_with("mx:") || body_lower.starts_with("mx/") ||
           body_lower.starts_with("ptr:") || body_lower.starts_with("exists:");
}

// Working state of one build_spf_deep_report call; never shared.
struct SpfWalk {
    const DNSCore& core;
    std::vector<std::string> lines;
    std::set<std::string> visited; // exact case: "Example.com" and "example.com" differ
    std::size_t lookup_count = 0;
    std::size_t walked = 0;
    bool stop_warned = false;

    // The first SPF text among the TXT records: trimmed, outer quotes removed.
    static std::optional<std::string> find_spf(const std::vector<std::string>& texts) {
        for (const auto& text : texts) {
            std::string candidate = strip_outer_quotes(trim(text));
            if (starts_with_spf1(candidate)) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    // Counts an include or redirect term and walks its target, unless the walk
    // has already followed as many names as it may.
    void follow(const std::string& target) {
        ++lookup_count;
        if (!visited.contains(target) && walked >= MAX_WALKED_NAMES) {
            if (!stop_warned) {
                stop_warned = true;
                lines.push_back("WARNING: walk stopped after " + std::to_string(MAX_WALKED_NAMES) +
                                " names; further includes are counted but not followed.");
            }
            return;
        }
        walk(target);
    }

    void walk(const std::string& d) {
        if (visited.contains(d)) {
            lines.push_back("[LOOP DETECTED] " + d + " already processed");
            return;
        }
        visited.insert(d);
        ++walked;
        lines.push_back("\n=== SPF for " + d + " ===");

        std::optional<std::string> spf;
        try {
            const LookupResult result = core.lookup_txt(d);
            // NXDOMAIN means there is no record; a timeout or a server
            // failure leaves the question open and is shown as such.
            if (result.failed_to_answer()) {
                lines.push_back("ERROR: Failed to fetch TXT for " + d + ": " + result.message());
                return;
            }
            spf = find_spf(result.records());
        } catch (const std::exception& e) {
            // The one failure a lookup throws: the system configuration can't be read.
            lines.push_back("ERROR: Failed to fetch TXT for " + d + ": " + e.what());
            return;
        }
        if (!spf) {
            lines.emplace_back("No SPF record found.");
            return;
        }
        lines.push_back("SPF: " + *spf);

        const std::vector<std::string> terms = util::split_whitespace(*spf);
        for (std::size_t i = 1; i < terms.size(); ++i) {
            classify(terms[i]);
        }
    }

    void classify(const std::string& part) {
        const std::string_view body = without_qualifier(part);
        const std::string body_lower = lower(body);

        if (body_lower.starts_with("include:")) {
            const std::string target(body.substr(body.find(':') + 1));
            lines.push_back(" INCLUDE \u2192 " + target);
            follow(target);
        } else if (body_lower.starts_with("ip4:") || body_lower.starts_with("ip6:")) {
            lines.push_back(" IP RANGE \u2192 " + part);
        } else if (body_lower.starts_with("redirect=")) {
            const std::string target(body.substr(body.find('=') + 1));
            lines.push_back(" REDIRECT \u2192 " + target);
            follow(target);
        } else if (mechanism_name(body_lower) == "all") {
            lines.push_back(" ALL MECHANISM \u2192 " + part);
        } else {
            lines.push_back(" OTHER \u2192 " + part);
            if (is_lookup_mechanism(body_lower)) {
                ++lookup_count;
            }
        }
    }
};

} // namespace

std::vector<std::string> DNSCore::build_spf_deep_report(const std::string& domain) const {
    SpfWalk spf_walk{*this, {}, {}, 0, 0, false};
    spf_walk.walk(domain);
    std::vector<std::string> lines = std::move(spf_walk.lines);
    lines.emplace_back("\n=== SUMMARY ===");
    lines.push_back("Total DNS lookups: " + std::to_string(spf_walk.lookup_count));
    if (spf_walk.lookup_count > LOOKUP_LIMIT) {
        lines.emplace_back("WARNING: SPF exceeds the 10\u2011lookup limit!");
    }
    return lines;
}

} // namespace quorvane::dns
