// DMARC policy records and DKIM key records as receivers read them, and the
// joined text of TXT records: any bytes give findings, never a crash.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dns/reports/dkim.h"
#include "dns/reports/dmarc.h"
#include "util/character_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace dns = quorvane::dns;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const dns::DmarcRecord dmarc = dns::parse_dmarc_record(text);
    if (dmarc.pct < 0 || dmarc.pct > 100) {
        std::abort();
    }
    // A record that is not one says so.
    if (!dns::is_dmarc_record(text) && dmarc.errors.empty()) {
        std::abort();
    }

    // A verdict with a size only for a key that decoded, and a reason for
    // every verdict but PASS.
    const dns::DkimKey key = dns::parse_dkim_key_record(text);
    const bool measured = key.verdict == dns::DkimKey::Verdict::Pass ||
                          key.verdict == dns::DkimKey::Verdict::Warn ||
                          key.verdict == dns::DkimKey::Verdict::Fail;
    if ((key.bits > 0) != measured ||
        (key.verdict == dns::DkimKey::Verdict::Pass) != key.reason.empty()) {
        std::abort();
    }

    // Selector lists: either every name is valid, or there is a problem and no names.
    const dns::DkimSelectorList list = dns::parse_dkim_selector_list(text);
    if (!list.problem.empty() && !list.names.empty()) {
        std::abort();
    }
    for (const auto& name : list.names) {
        if (dns::dkim_selector_problem(name)) {
            std::abort();
        }
    }

    // The joined text of one record holds printable ASCII only.
    for (const char c : quorvane::util::joined_presentation(text)) {
        if (quorvane::util::character_strings(text) &&
            (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)) {
            std::abort();
        }
    }
    return 0;
}
