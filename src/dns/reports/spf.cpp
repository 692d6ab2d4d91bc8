// SPF checks that need no query: picking the SPF texts out of a results
// record, validating one SPF text, and the SPF test's verdict.

#include "dns/reports/spf.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/spf_terms.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

namespace {

// The mechanism and modifier names validate_spf accepts.
constexpr std::array<std::string_view, 10> SPF_NAMES = {
    "a", "mx", "all", "exp", "ip4", "ip6", "ptr", "exists", "include", "redirect"};

} // namespace

using spf::mechanism_name;
using spf::starts_with_spf1;
using spf::without_qualifier;
using util::strip_outer_quotes;
using util::trim;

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
    const std::string record = util::lower(trim(spf_record));
    if (!record.starts_with("v=spf1")) {
        return {false, {"SPF record does not start with 'v=spf1'"}};
    }

    std::vector<std::string> messages;
    bool has_all = false;
    bool has_redirect = false;
    const std::vector<std::string> terms = util::split_whitespace(record);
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

SpfTestResult spf_test_verdict(const record::ResultsRecord& results, const std::string& domain) {
    const auto spf = DNSCore::extract_spf_from_results(results, domain);
    if (!spf) {
        return {false, {"No SPF record found."}};
    }
    if (spf->size() > 1) {
        return {false, {"Multiple SPF records detected \u2014 this is invalid."}};
    }
    auto [pass, messages] = DNSCore::validate_spf(spf->front());
    return {pass, std::move(messages)};
}

} // namespace quorvane::dns
