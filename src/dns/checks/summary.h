#pragma once
// The Email Security Summary: one graded line per check of a mail domain
// (SPF, DMARC, DKIM, MTA-STS, TLS-RPT, BIMI, CAA, DNSSEC), each made by the
// same builder as the check's own report. The DNSSEC line is the chain of
// trust's verdict (DNSCore::validate_dnssec_chain).
//
// The checks run concurrently, at most the DNSCore's probe_concurrency at
// once; a check that fails (throws, or gets no answer) is graded ERROR with
// its reason and never stops the others. May be called from several threads
// at once; nothing is shared between calls.

#include <string>
#include <vector>

#include "dns/checks/grade.h"
#include "dns/dnssec/chain.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

struct SummaryLine {
    std::string check; // "SPF", "DMARC", ...
    Graded graded;
};

struct EmailSecuritySummary {
    std::string domain;
    // One per check, in the order above; for a domain that does not exist
    // (NXDOMAIN), the one line "DOMAIN" that says so instead.
    std::vector<SummaryLine> lines;
};

EmailSecuritySummary email_security_summary(const DNSCore& core, const std::string& domain);

// "=== Email Security Summary for {domain} ===" and one line per check:
// "{check}: {GRADE} \u2014 {reason}".
std::vector<std::string> summary_report(const EmailSecuritySummary& summary);

// One check's line as summary_report shows it.
std::string summary_line_text(const SummaryLine& line);

// The DNSSEC line from the chain of trust's verdict: secure PASS, insecure
// WARN, bogus FAIL, indeterminate (a lookup failed, or no usable anchor)
// ERROR; the reason is the validation report's verdict line.
Graded grade_dnssec_chain(const std::string& domain, const dnssec::ChainResult& chain);

// The BIMI report with the bearing of the domain's DMARC policy, as the
// summary grades it.
std::vector<std::string> build_bimi_report(const DNSCore& core, const std::string& domain);

} // namespace quorvane::dns::checks
