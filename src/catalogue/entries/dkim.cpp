// "dkim": the DKIM selectors probed, each key measured, graded by the weakest.

#include "dns/reports/dkim.h"
#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/dkim_grade.h"

namespace quorvane::catalogue::entries {

Entry dkim() {
    Entry entry{
        "dkim",
        "DKIM Scan",
        "probes common DKIM selectors (and those of --selector), measures each key and ends "
        "with a verdict per selector",
        Group::Mail,
        Input::Domain,
        true,
        [](const Request& request) {
            dns::DkimReport report =
                dns::dkim_analysis_report(request.core, request.domain, request.selectors);
            return graded_result(
                "dkim", dns::checks::grade_dkim(report.analysis, request.core.config().profile),
                std::move(report.lines));
        }};
    entry.takes_selectors = true;
    entry.summary.label = "DKIM";
    return entry;
}

} // namespace quorvane::catalogue::entries
