// "tls-rpt": the SMTP TLS reporting record, graded.

#include "dns/checks/tls_rpt.h"
#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"

namespace quorvane::catalogue::entries {

Entry tls_rpt() {
    Entry entry{"tls-rpt",
                "TLS-RPT",
                "checks the SMTP TLS reporting record",
                Group::Mail,
                Input::Domain,
                true,
                [](const Request& request) {
                    const auto check = dns::checks::check_tls_rpt(request.core, request.domain);
                    return graded_result(
                        "tls-rpt", dns::checks::grade_tls_rpt(check, request.core.config().profile),
                        dns::checks::tls_rpt_report(check));
                }};
    entry.summary.label = "TLS-RPT";
    return entry;
}

} // namespace quorvane::catalogue::entries
