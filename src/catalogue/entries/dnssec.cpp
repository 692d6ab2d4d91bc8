// "dnssec": whether the domain publishes DNSSEC keys and its parent a DS set,
// and what validating them concludes.

#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"

namespace quorvane::catalogue::entries {

Entry dnssec() {
    return {"dnssec",
            "DNSSEC Detection",
            "looks for the DNSKEY set and the DS set at the parent, and names the chain of trust's "
            "verdict",
            Group::Dnssec,
            Input::Domain,
            false,
            [](const Request& request) {
                CheckResult result;
                result.lines = dns::build_dnssec_report(request.core, request.domain);
                // Keys found say nothing of whether they validate: the
                // validation's verdict follows, from the same session.
                result.lines.push_back(dns::dnssec_validation_line(
                    dns::validate_dnssec(request.core, request.domain)));
                return result;
            }};
}

} // namespace quorvane::catalogue::entries
