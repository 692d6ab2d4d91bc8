// "spf-test": the SPF record of the domain's scan record, validated.

#include "catalogue/entries/entries.h"
#include "dns/reports/spf.h"

namespace quorvane::catalogue::entries {

Entry spf_test() {
    return {"spf-test",
            "Test SPF",
            "validates the domain's SPF record (runs a scan first)",
            Group::Mail,
            Input::ScanRecord,
            false,
            [](const Request& request) {
                const dns::SpfTestResult verdict =
                    dns::spf_test_verdict(request.scan(), request.domain);
                CheckResult result;
                result.lines.emplace_back(verdict.pass ? "Status: PASS" : "Status: FAIL");
                for (const auto& message : verdict.messages) {
                    result.lines.push_back("- " + message);
                }
                return result;
            }};
}

} // namespace quorvane::catalogue::entries
