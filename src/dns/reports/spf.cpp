// SPF checks that need no query: picking the SPF texts out of a results
// record, validating one SPF text, and the SPF test's verdict.

#include "dns/reports/spf.h"

#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "dns/reports/spf_syntax.h"
#include "dns/reports/spf_terms.h"
#include "util/character_strings.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

using spf::mechanism_name;
using spf::without_qualifier;
using util::joined_character_strings;
using util::strip_outer_quotes;
using util::trim;

namespace {

// The record's "TXT" values; none for the record of a failed scan.
const record::List* txt_values(const record::ResultsRecord& results) {
    const record::Value* txt = record::map_find(results, "TXT");
    return txt != nullptr && txt->is_list() ? &txt->as_list() : nullptr;
}

} // namespace

std::optional<std::vector<std::string>>
extract_spf_from_results(const record::ResultsRecord& results, const std::string& /*domain*/) {
    const record::List* txt = txt_values(results);
    if (txt == nullptr) {
        return std::nullopt;
    }
    // Chosen by the record's own bytes (its strings joined), listed as the
    // record text without its outer quotes.
    std::vector<std::string> spf;
    for (const auto& element : *txt) {
        if (spf::is_spf_record(joined_character_strings(element))) {
            spf.push_back(strip_outer_quotes(element));
        }
    }
    if (spf.empty()) {
        return std::nullopt;
    }
    return spf;
}

std::pair<bool, std::vector<std::string>> validate_spf(const std::string& spf_record) {
    const std::string record = util::lower(trim(spf_record));
    if (!record.starts_with("v=spf1")) {
        return {false, {"SPF record does not start with 'v=spf1'"}};
    }
    const spf::Record parsed = spf::parse_record(record);
    if (!parsed.version_ok) {
        return {false,
                {"Invalid version '" + spf::printable(parsed.version) +
                 "': an SPF record begins with 'v=spf1' followed by a space"}};
    }

    std::vector<std::string> messages;
    bool has_all = false;
    bool has_redirect = false;
    for (const spf::Term& term : parsed.terms) {
        const std::string_view body = without_qualifier(term.text);
        has_all = has_all || mechanism_name(body) == "all";
        // A redirect hands evaluation to another record, whose own all applies.
        has_redirect = has_redirect || body.starts_with("redirect=");
        if (term.kind == spf::Term::Kind::Invalid) {
            messages.push_back(term.error);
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

SpfTestResult spf_test_verdict(const record::ResultsRecord& results,
                               const std::string& /*domain*/) {
    std::vector<std::string> spf;
    if (const record::List* txt = txt_values(results)) {
        for (const auto& element : *txt) {
            std::string bytes = joined_character_strings(element);
            if (spf::is_spf_record(bytes)) {
                spf.push_back(std::move(bytes));
            }
        }
    }
    if (spf.empty()) {
        return {false, {"No SPF record found."}};
    }
    if (spf.size() > 1) {
        return {false, {"Multiple SPF records detected \u2014 this is invalid."}};
    }
    auto [pass, messages] = validate_spf(spf.front());
    return {pass, std::move(messages)};
}

} // namespace quorvane::dns
