// SPF term parsing and validation: any text gives a verdict with messages.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dns/dns_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using quorvane::dns::DNSCore;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto [pass, messages] = DNSCore::validate_spf(text);
    if (messages.empty() || (pass && messages.size() != 1)) {
        std::abort();
    }
    // The same bytes as the TXT records of a record, one per line.
    quorvane::record::List txt;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            txt.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    const quorvane::record::ResultsRecord results = {{"TXT", quorvane::record::Value(txt)}};
    const auto spf = DNSCore::extract_spf_from_results(results, "example.test");
    if (spf && spf->empty()) {
        std::abort(); // no value, never an empty list
    }
    return 0;
}
