// "reverse": the reverse names of the scan record's addresses.

#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"

namespace quorvane::catalogue::entries {

Entry reverse() {
    return {"reverse",
            "Reverse DNS",
            "looks up the reverse names of the domain's addresses and of its mail exchangers "
            "(runs a scan first)",
            Group::Dns,
            Input::ScanRecord,
            false,
            [](const Request& request) {
                CheckResult result;
                result.lines = dns::build_reverse_dns_report(request.core, request.scan());
                return result;
            }};
}

} // namespace quorvane::catalogue::entries
