// The zone family's alias check: no alias at the apex, and no MX target that
// is an alias.

#include "dns/health/judge.h"
#include "dns/health/zone/tags.h"

namespace quorvane::dns::health::zone {

void cname(const Evidence& e, Report& report) {
    if (!e.zone_answered) {
        report.add(spec("ZONE_ALIASES_UNKNOWN"));
        return;
    }
    bool all = true;
    if (!e.apex_alias.empty()) {
        all = false;
        report.add(spec("APEX_CNAME"), {{"domain", e.domain}, {"target", e.apex_alias.front()}});
    }
    for (std::size_t h = 0; h < e.mx_hosts.size(); ++h) {
        if (e.mx_alias[h]) {
            all = false;
            report.add(spec("MX_CNAME"), {{"host", e.mx_hosts[h]}});
        }
    }
    if (all) {
        report.add(spec("ZONE_ALIASES_OK"));
    }
}

} // namespace quorvane::dns::health::zone
