// "spf-test": the SPF record of the domain's scan record, validated.

#include "catalogue/entries/entries.h"
#include "dns/reports/spf.h"

namespace quorvane::catalogue::entries {

Entry spf_test() {
    Entry entry{"spf-test",
                "Test SPF",
                "validates the domain's SPF record (runs a scan first) and names the include "
                "walk's verdict",
                Group::Mail,
                Input::ScanRecord,
                false,
                [](const Request& request) {
                    const record::ResultsRecord scan = request.scan();
                    const dns::SpfTestResult verdict = dns::spf_test_verdict(scan, request.domain);
                    // The verdict as values too, for the window that shows it:
                    // the grade, and one finding per message on its line.
                    CheckResult result;
                    result.grade = verdict.pass ? Grade::Pass : Grade::Fail;
                    result.lines.push_back(window_status(*result.grade));
                    for (const auto& message : verdict.messages) {
                        result.findings.push_back(
                            {"spf-test", *result.grade, message, {}, {}, result.lines.size()});
                        result.lines.push_back("- " + message);
                    }
                    // The syntax verdict beside what the include walk finds.
                    if (auto walk = dns::spf_walk_line(request.core, scan, request.domain)) {
                        result.findings.push_back(
                            {"spf-test", Grade::Info, *walk, {}, {}, result.lines.size()});
                        result.lines.push_back("- " + *walk);
                    }
                    return result;
                }};
    entry.opens_window = true;
    return entry;
}

} // namespace quorvane::catalogue::entries
