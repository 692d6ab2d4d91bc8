// "dmarc": the DMARC record and the policy receivers apply, graded.

#include "dns/reports/dmarc.h"
#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/dmarc_grade.h"

namespace quorvane::catalogue::entries {

Entry dmarc() {
    Entry entry{
        "dmarc",
        "DMARC Analysis",
        "lists the DMARC record and ends with the policy receivers apply: the record that "
        "governs (the organizational domain's when the domain has none), its tags and its "
        "outside report addresses",
        Group::Mail,
        Input::Domain,
        true,
        [](const Request& request) {
            dns::DmarcReport report = dns::dmarc_analysis_report(request.core, request.domain);
            CheckResult result = graded_result(
                "dmarc", dns::checks::grade_dmarc(report.analysis, request.core.config().profile),
                std::move(report.lines));
            // The summary's BIMI line reads the analysis (its policy and its
            // organizational domain).
            result.state = std::move(report.analysis);
            return result;
        }};
    entry.summary.label = "DMARC";
    return entry;
}

} // namespace quorvane::catalogue::entries
