// "bimi": the BIMI record and whether receivers will consider it, graded.

#include "catalogue/entries/entries.h"
#include "dns/checks/summary.h"
#include "dns/dns_core.h"

namespace quorvane::catalogue::entries {

Entry bimi() {
    return {"bimi",
            "BIMI",
            "checks the BIMI record and whether receivers will consider it",
            Group::Mail,
            Input::Domain,
            true,
            [](const Request& request) {
                dns::checks::GradedReport report =
                    dns::checks::bimi_graded_report(request.core, request.domain);
                return graded_result("bimi", std::move(report.graded), std::move(report.lines));
            }};
}

} // namespace quorvane::catalogue::entries
