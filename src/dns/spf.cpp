// SPF: picking the SPF texts out of a results record, validating one SPF text,
// and the recursive include/redirect walk that counts DNS lookups.

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "record/text_case.h"

namespace quorvane::dns {

namespace {

// The mechanism and modifier names validate_spf accepts.
constexpr std::array<std::string_view, 10> SPF_NAMES = {
    "a", "mx", "all", "exp", "ip4", "ip6", "ptr", "exists", "include", "redirect"};

// The walk follows at most this many names in one report; a hostile record set
// (every name including two new ones) would otherwise grow without end.
constexpr std::size_t MAX_WALKED_NAMES = 100;

// Receivers of SPF evaluation allow this many DNS-querying terms (RFC 7208 4.6.4).
constexpr std::size_t LOOKUP_LIMIT = 10;

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

using record::lower;

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// Splits on runs of white space; no empty terms.
std::vector<std::string> split_terms(std::string_view text) {
    std::vector<std::string> terms;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > start) {
            terms.emplace_back(text.substr(start, i - start));
        }
    }
    return terms;
}

// The text without its outer double quotes, when it both begins and ends with one.
std::string strip_outer_quotes(std::string text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"') {
        // A lone quote both begins and ends the text: nothing is left.
        return text.size() < 2 ? std::string() : text.substr(1, text.size() - 2);
    }
    return text;
}

bool starts_with_spf1(std::string_view text) {
    return lower(text).starts_with("v=spf1");
}

// The term without one leading qualifier.
std::string_view without_qualifier(std::string_view term) {
    if (!term.empty() && std::string_view("+-~?").find(term.front()) != std::string_view::npos) {
        term.remove_prefix(1);
    }
    return term;
}

// The mechanism or modifier name of a term whose qualifier is already removed:
// up to the first ":", then up to the first "=". Only "a" and "mx" take a CIDR
// suffix without a domain (a/24, mx//64), which the name then leaves out; on
// any other name a "/" stays part of it, so "all/24" is no valid mechanism.
std::string_view mechanism_name(std::string_view body) {
    body = body.substr(0, body.find(':'));
    body = body.substr(0, body.find('='));
    const std::string_view before_slash = body.substr(0, body.find('/'));
    return before_slash == "a" || before_slash == "mx" ? before_slash : body;
}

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

        const std::vector<std::string> terms = split_terms(*spf);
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

std::optional<std::vector<std::string>>
DNSCore::extract_spf_from_results(const record::ResultsRecord& results,
                                  const std::string& /*domain*/) {
    // A failed scan's record has no "TXT" key: no SPF text then.
    const record::Value* txt = record::map_find(results, "TXT");
    if (txt == nullptr || !txt->is_list()) {
        return std::nullopt;
    }
    std::vector<std::string> spf;
    for (const auto& element : txt->as_list()) {
        std::string text = strip_outer_quotes(element);
        if (starts_with_spf1(text)) {
            spf.push_back(std::move(text));
        }
    }
    if (spf.empty()) {
        return std::nullopt;
    }
    return spf;
}

std::pair<bool, std::vector<std::string>> DNSCore::validate_spf(const std::string& spf_record) {
    const std::string record = lower(trim(spf_record));
    if (!record.starts_with("v=spf1")) {
        return {false, {"SPF record does not start with 'v=spf1'"}};
    }

    std::vector<std::string> messages;
    bool has_all = false;
    bool has_redirect = false;
    const std::vector<std::string> terms = split_terms(record);
    for (std::size_t i = 1; i < terms.size(); ++i) {
        const std::string_view body = without_qualifier(terms[i]);
        const std::string_view name = mechanism_name(body);
        has_all = has_all || name == "all";
        // A redirect hands evaluation to another record, whose own all applies.
        has_redirect = has_redirect || body.starts_with("redirect=");
        if (std::find(SPF_NAMES.begin(), SPF_NAMES.end(), name) == SPF_NAMES.end()) {
            messages.push_back("Invalid mechanism detected: " + terms[i]);
        }
    }
    if (!has_all && !has_redirect) {
        messages.emplace_back("SPF record does not end with an 'all' mechanism");
    }
    if (!messages.empty()) {
        return {false, std::move(messages)};
    }
    return {true, {"SPF record is valid"}};
}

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
