// "spf-deep": the SPF include walk and the verdict receivers reach, graded.

#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/spf.h"
#include "dns/reports/spf_grade.h"

namespace quorvane::catalogue::entries {

Entry spf_deep() {
    Entry entry{"spf-deep",
                "SPF Deep Analysis",
                "walks the SPF includes and redirects, counts the DNS lookups they cause and "
                "ends with the verdict receivers reach",
                Group::Mail,
                Input::Domain,
                true,
                [](const Request& request) {
                    dns::SpfDeepReport report = dns::spf_deep_report(request.core, request.domain);
                    CheckResult result =
                        graded_result("spf-deep",
                                      dns::checks::grade_spf_verdict(report.verdict,
                                                                     request.core.config().profile),
                                      std::move(report.lines), "spf");
                    // The walk as a tree, for the include tree's picture.
                    result.state = std::move(report.tree);
                    return result;
                }};
    entry.summary.label = "SPF";
    return entry;
}

} // namespace quorvane::catalogue::entries
