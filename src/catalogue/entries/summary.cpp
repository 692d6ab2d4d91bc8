// "summary": the Email Security Summary, one graded finding per mail check.

#include "dns/checks/summary.h"
#include "catalogue/entries/entries.h"
#include "util/text_case.h"

namespace quorvane::catalogue::entries {

Entry summary() {
    return {"summary",
            "Email Security Summary",
            "grades every mail-security check on one line each: PASS, WARN, FAIL, INFO "
            "or ERROR",
            Group::Mail,
            Input::Domain,
            true,
            [](const Request& request) {
                const auto summary =
                    dns::checks::email_security_summary(request.core, request.domain);
                CheckResult result;
                result.lines = dns::checks::summary_report(summary);
                // The title, then one line per check in the summary's order.
                for (std::size_t i = 0; i < summary.lines.size(); ++i) {
                    const auto& line = summary.lines[i];
                    result.findings.push_back({util::lower(line.check),
                                               line.graded.grade,
                                               line.graded.reason,
                                               {},
                                               {},
                                               i + 1,
                                               line.details,
                                               line.graded.finding.tag,
                                               line.graded.finding.args});
                }
                // Each row named as its line names its check: "SPF".
                for (std::size_t i = 0; i < summary.lines.size(); ++i) {
                    result.findings[i].label = summary.lines[i].check;
                }
                return result;
            }};
}

} // namespace quorvane::catalogue::entries
