#pragma once
// The Email Security Summary: one graded line per check of a mail domain
// (SPF, DMARC, DKIM, MTA-STS, TLS-RPT, BIMI, CAA, DNSSEC), each made by the
// same builder as the check's own report. The DNSSEC line is the chain of
// trust's verdict (validate_dnssec, dns/reports/reports.h).
//
// The checks run concurrently, at most the DNSCore's probe_concurrency at
// once; a check that fails (throws, or gets no answer) is graded ERROR with
// its reason and never stops the others. May be called from several threads
// at once; nothing is shared between calls.

#include <string>
#include <vector>

#include "dns/checks/bimi.h"
#include "dns/checks/grade.h"
#include "dns/dnssec/chain.h"
#include "dns/reports/dkim.h"
#include "dns/reports/dmarc.h"
#include "dns/reports/spf_verdict.h"
#include "findings/profile.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

struct SummaryLine {
    std::string check; // "SPF", "DMARC", ...
    Graded graded;
    // The check's own report, as its report kind gives it (report spf-deep,
    // dmarc, ...), made from the same answers: what the line is graded on.
    // Empty when the check failed before it had one.
    std::vector<std::string> details{};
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

// How each line grades its check, from the check's typed conclusion (never
// from a rendered line); the reason is the conclusion in words.
//
// SPF: what receivers conclude for a sender the record does not list: a
// refusal (fail, softfail) PASS, a shrug (neutral, depends on the sender)
// WARN, acceptance or no usable record (pass, none, permerror) FAIL, no
// answer (temperror) ERROR.
//
// Each grade is a tag of dns/checks/tags.cpp with its level from the profile;
// the words above are the default profile's.
Graded grade_spf_verdict(const spf::Verdict& verdict,
                         const findings::Profile& profile = findings::Profile::builtin());
// DMARC: quarantine or reject, not in test mode (t=y), PASS; any other policy
// WARN; no policy FAIL; a discovery that got no answer ERROR.
Graded grade_dmarc(const DmarcAnalysis& analysis,
                   const findings::Profile& profile = findings::Profile::builtin());
// What the same analysis means for BIMI: the policy that governs the domain
// and its organizational domain's record, as RFC 9989 reads them.
DmarcGate dmarc_gate(const DmarcAnalysis& analysis);
// DKIM: every key found at the selectors probed, graded by the weakest; no
// key INFO; a selector that could not be asked ERROR.
Graded grade_dkim(const DkimAnalysis& analysis,
                  const findings::Profile& profile = findings::Profile::builtin());

// The DNSSEC line from the chain of trust's verdict: secure PASS, insecure
// WARN, bogus FAIL, indeterminate (a lookup failed, or no usable anchor)
// ERROR; the reason is the validation report's verdict line.
Graded grade_dnssec_chain(const std::string& domain, const dnssec::ChainResult& chain,
                          const findings::Profile& profile = findings::Profile::builtin());

// A report's lines with the grade of its check.
struct GradedReport {
    std::vector<std::string> lines;
    Graded graded;
};

// The BIMI report with the bearing of the domain's DMARC policy, and the
// grade the summary gives it.
GradedReport bimi_graded_report(const DNSCore& core, const std::string& domain);
std::vector<std::string> build_bimi_report(const DNSCore& core, const std::string& domain);

} // namespace quorvane::dns::checks
