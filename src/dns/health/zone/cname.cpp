// The zone family's alias check: no alias at the apex, and no MX target that
// is an alias.

#include "dns/health/judge.h"

namespace quorvane::dns::health::zone {

void cname(const Evidence& e, Report& report) {
    if (!e.zone_answered) {
        report.add("cname", Grade::Error,
                   "could not be determined \u2014 no server answered for the zone's own names");
        return;
    }
    bool all = true;
    if (!e.apex_alias.empty()) {
        all = false;
        report.add("cname", Grade::Fail,
                   "the apex " + e.domain + " is an alias (CNAME to " + e.apex_alias.front() +
                       "): no other record may stand beside it (RFC 1034 3.6.2)");
    }
    for (std::size_t h = 0; h < e.mx_hosts.size(); ++h) {
        if (e.mx_alias[h]) {
            all = false;
            report.add("cname", Grade::Warn,
                       "the MX target " + e.mx_hosts[h] +
                           " is an alias; MX records must name a host (RFC 2181 10.3)");
        }
    }
    if (all) {
        report.add("cname", Grade::Pass, "no alias at the apex or behind an MX record");
    }
}

} // namespace quorvane::dns::health::zone
