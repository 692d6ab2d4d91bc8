#pragma once
// SMTP TLS reporting (RFC 8460): the record at _smtp._tls.{domain} that says
// where sending servers report their TLS failures.
//
// Every function may be called from several threads at once; a check keeps
// its state to itself. Failures are values: nothing throws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/checks/grade.h"
#include "dns/checks/policy_txt.h"
#include "findings/profile.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

constexpr std::string_view TLS_RPT_VERSION = "v=TLSRPTv1";

// One record read against RFC 8460's grammar: "v=TLSRPTv1" first, then
// fields separated by ';', among them rua= with one or more mailto: or
// https: URIs separated by ','; other fields are extensions (name=value).
struct TlsRptRecord {
    std::vector<std::string> rua;      // the report addresses, in order
    std::vector<std::string> problems; // one per broken part; none: valid
    bool valid() const { return problems.empty(); }
};
TlsRptRecord parse_tls_rpt(std::string_view record);

struct TlsRptCheck {
    std::string domain;
    PolicyTxt txt;                      // the records beginning with v=TLSRPTv1
    std::optional<TlsRptRecord> record; // read when there is exactly one
};

// Asks the default profile for the TXT records at _smtp._tls.{domain}.
TlsRptCheck check_tls_rpt(const DNSCore& core, const std::string& domain);

// "=== TLS-RPT Report for {domain} ===", the record, its report addresses
// and problems, and one "Verdict:" line.
std::vector<std::string> tls_rpt_report(const TlsRptCheck& check);

// PASS for one valid record, INFO for none, FAIL for a broken record or more
// than one, ERROR when the lookup got no answer.
// Each of these is a tag of dns/checks/tags.cpp, graded by the profile.
Graded grade_tls_rpt(const TlsRptCheck& check,
                     const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
