// SPF term parsing and validation: any text gives a verdict with messages.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "dns/reports/spf.h"
#include "dns/reports/spf_syntax.h"
#include "util/character_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace spf = quorvane::dns::spf;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto [pass, messages] = quorvane::dns::validate_spf(text);
    if (messages.empty() || (pass && messages.size() != 1)) {
        std::abort();
    }
    // Every term is read as something, and an invalid one says why.
    const spf::Record record = spf::parse_record(text);
    for (const auto& term : record.terms) {
        if (term.text.empty() || (term.kind == spf::Term::Kind::Invalid) == term.error.empty()) {
            std::abort();
        }
    }
    // Macro expansion gives a name or none, and a name longer than 253
    // octets has lost every label it could.
    if (const auto name = spf::expand_domain_macros(text, "example.test")) {
        const std::size_t octets = name->size() - (name->ends_with('.') ? 1 : 0);
        if (octets > 253 && name->find('.') != std::string::npos) {
            std::abort();
        }
    }
    // The same bytes as the TXT records of a record, one per line, each also
    // read back as character-strings.
    quorvane::record::List txt;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            txt.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    for (const auto& line : txt) {
        const auto strings = quorvane::util::character_strings(line);
        std::size_t joined = 0;
        for (const auto& s : strings.value_or(std::vector<std::string>{})) {
            joined += s.size();
        }
        if (strings && joined != quorvane::util::joined_character_strings(line).size()) {
            std::abort();
        }
    }
    const quorvane::record::ResultsRecord results = {{"TXT", quorvane::record::Value(txt)}};
    const auto spf_texts = quorvane::dns::extract_spf_from_results(results, "example.test");
    if (spf_texts && spf_texts->empty()) {
        std::abort(); // no value, never an empty list
    }
    const auto verdict = quorvane::dns::spf_test_verdict(results, "example.test");
    if (verdict.messages.empty() ||
        spf_texts.has_value() != (verdict.messages.front() != "No SPF record found.")) {
        std::abort(); // the SPF test and the extraction select the same records
    }
    return 0;
}
