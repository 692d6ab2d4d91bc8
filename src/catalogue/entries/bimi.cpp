// "bimi": the BIMI record and whether receivers will consider it, graded.

#include "dns/checks/bimi.h"

#include <any>

#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/dmarc.h"

namespace quorvane::catalogue::entries {

Entry bimi() {
    Entry entry{"bimi",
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
    // In the summary the DMARC policy is the DMARC line's own analysis: the
    // record is read beside the other checks, the rest once DMARC is known.
    entry.summary.label = "BIMI";
    entry.summary.reads = "dmarc";
    entry.summary.begin = [](const Request& request) {
        CheckResult begun;
        begun.state = dns::checks::check_bimi(request.core, request.domain);
        return begun;
    };
    entry.summary.finish = [](const Request& request, CheckResult begun, const CheckResult* dmarc) {
        const auto* analysis = dmarc ? std::any_cast<dns::DmarcAnalysis>(&dmarc->state) : nullptr;
        dns::checks::GradedReport report = dns::checks::bimi_graded_report(
            request.core, std::any_cast<dns::checks::BimiCheck>(std::move(begun.state)), analysis);
        return graded_result("bimi", std::move(report.graded), std::move(report.lines));
    };
    return entry;
}

} // namespace quorvane::catalogue::entries
