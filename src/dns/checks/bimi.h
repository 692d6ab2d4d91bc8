#pragma once
// BIMI: the brand logo record at default._bimi.{domain} (else at its
// organizational domain's), and whether receivers will consider it (only
// under a DMARC policy that enforces at the domain and at its organizational
// domain). Nothing is fetched: the logo and the evidence document are named,
// not downloaded.
//
// Every function may be called from several threads at once. Failures are
// values: nothing throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/checks/grade.h"
#include "dns/checks/policy_txt.h"
#include "dns/reports/dmarc.h"
#include "findings/profile.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

constexpr std::string_view BIMI_VERSION = "v=BIMI1";

// Whether a TXT record's bytes (strings joined) are a BIMI record: the tag
// v=BIMI1 first, with any spaces and tabs around its '=' ("v" *WSP "=" *WSP
// "BIMI1"), then the end, a ';' or white space.
bool is_bimi_record(std::string_view bytes);

// One record read as receivers read it: "v=BIMI1" the first tag; l= an https
// URL of the logo, or empty to decline BIMI; a= an https URL of the evidence
// document when present (empty is the same as absent). Other tags are
// ignored; a tag given twice is an error. An l= URL whose path ends in the
// suffix of an image format other than SVG (".png", ".jpg", ...) is an
// error: only SVG and SVGZ are BIMI's formats.
struct BimiRecord {
    std::string logo;      // l=
    std::string authority; // a=
    bool declined = false; // l= empty
    std::vector<std::string> problems;
    bool valid() const { return problems.empty(); }
};
BimiRecord parse_bimi(std::string_view record);

// What the domain's DMARC policy means for BIMI: receivers consider a logo
// only when the policy is quarantine or reject at the domain and at its
// organizational domain, neither record has sp=none or np=none nor is in test
// mode (t=y), and a quarantine policy has no pct below 100.
struct DmarcGate {
    enum class State { Enforced, NotEnforced, Unknown };
    State state = State::Unknown;
    std::string reason; // the policy in words, or why it is unknown
};

struct BimiCheck {
    std::string domain;
    PolicyTxt txt;                    // the records beginning with v=BIMI1
    std::optional<BimiRecord> record; // read when there is exactly one
    // Set when the domain's own name holds no BIMI record and txt is its
    // organizational domain's: the own name asked first.
    std::string own_name;
    // The domain's own name holds none, and its organizational domain (hence
    // the record that receivers fall back to) could not be determined: why.
    std::string fallback_failure;
};

// Asks the default profile for the TXT records at default._bimi.{domain}.
BimiCheck check_bimi(const DNSCore& core, const std::string& domain);

// Whether receivers fall back to the organizational domain's record: only
// when the domain's own name answered without one. Then asks for
// default._bimi.{organizational_domain} when that differs from the domain,
// or, with no organizational domain known, records unknown_reason.
bool needs_bimi_fallback(const BimiCheck& check);
void bimi_fallback(const DNSCore& core, BimiCheck& check,
                   const std::optional<std::string>& organizational_domain,
                   const std::string& unknown_reason);

// "=== BIMI Report for {domain} ===", the record, its logo and evidence
// URLs, problems, the DMARC policy's bearing and one "Verdict:" line.
std::vector<std::string> bimi_report(const BimiCheck& check, const DmarcGate& dmarc);

// PASS for a valid record under an enforcing DMARC policy, WARN for one that
// receivers will ignore, INFO for none or a declination, FAIL for a broken
// record or more than one, ERROR when the BIMI lookup, or the DMARC
// assessment a valid record needs, got no answer.
// Each of these is a tag of dns/checks/tags.cpp, graded by the profile.
Graded grade_bimi(const BimiCheck& check, const DmarcGate& dmarc,
                  const findings::Profile& profile = findings::Profile::builtin());

// What the DMARC analysis means for BIMI: the policy that governs the domain
// and its organizational domain's record, as RFC 9989 reads them.
DmarcGate dmarc_gate(const DmarcAnalysis& analysis);

// A report's lines with the grade of its check.
struct GradedReport {
    std::vector<std::string> lines;
    Graded graded;
};

// The BIMI report with the bearing of the domain's DMARC policy, and its
// grade: the bimi entry's result, which asks for the DMARC analysis only when
// the record needs it.
GradedReport bimi_graded_report(const DNSCore& core, const std::string& domain);

// The same for a check already made (check_bimi) and the DMARC analysis
// made beside it (nullptr: the DMARC check failed): the fallback to the
// organizational domain's record is asked now, as the DMARC analysis names
// that domain. The Email Security Summary's BIMI line.
GradedReport bimi_graded_report(const DNSCore& core, BimiCheck check, const DmarcAnalysis* dmarc);

} // namespace quorvane::dns::checks
