// "dmarc": the DMARC record and the policy receivers apply, graded.

#include "dns/reports/dmarc.h"
#include "catalogue/entries/entries.h"
#include "dns/checks/summary.h"
#include "dns/dns_core.h"

namespace quorvane::catalogue::entries {

Entry dmarc() {
    return {"dmarc",
            "DMARC Analysis",
            "lists the DMARC record and ends with the policy receivers apply: the record that "
            "governs (the organizational domain's when the domain has none), its tags and its "
            "outside report addresses",
            Group::Mail,
            Input::Domain,
            true,
            [](const Request& request) {
                dns::DmarcReport report = dns::dmarc_analysis_report(request.core, request.domain);
                return graded_result(
                    "dmarc",
                    dns::checks::grade_dmarc(report.analysis, request.core.config().profile),
                    std::move(report.lines));
            }};
}

} // namespace quorvane::catalogue::entries
