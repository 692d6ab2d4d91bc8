// "caa": the CAA records that apply to the domain, graded.

#include "dns/checks/caa.h"
#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"

namespace quorvane::catalogue::entries {

Entry caa() {
    Entry entry{"caa",
                "CAA",
                "finds the CAA records that apply and says who may issue certificates",
                Group::Dns,
                Input::Domain,
                true,
                [](const Request& request) {
                    const auto check = dns::checks::check_caa(request.core, request.domain);
                    return graded_result(
                        "caa", dns::checks::grade_caa(check, request.core.config().profile),
                        dns::checks::caa_report(check));
                }};
    entry.summary.label = "CAA";
    return entry;
}

} // namespace quorvane::catalogue::entries
