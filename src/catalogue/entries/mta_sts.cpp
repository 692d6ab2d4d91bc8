// "mta-sts": the MTA-STS record, its policy fetched and compared with the MX
// hosts, graded.

#include "dns/checks/mta_sts.h"
#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"

namespace quorvane::catalogue::entries {

Entry mta_sts() {
    Entry entry{
        "mta-sts",
        "MTA-STS",
        "checks the MTA-STS record, fetches the policy over HTTPS and compares it with the MX "
        "hosts",
        Group::Mail,
        Input::Domain,
        true,
        [](const Request& request) {
            const auto check = dns::checks::check_mta_sts(request.core, request.domain);
            return graded_result("mta-sts",
                                 dns::checks::grade_mta_sts(check, request.core.config().profile),
                                 dns::checks::mta_sts_report(check));
        }};
    entry.summary.label = "MTA-STS";
    return entry;
}

} // namespace quorvane::catalogue::entries
