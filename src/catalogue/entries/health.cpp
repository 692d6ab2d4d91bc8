// "health": every name server of the domain asked directly, each fault named
// with the server that has it.

#include "catalogue/entries/entries.h"
#include "dns/health/zone_health.h"

namespace quorvane::catalogue::entries {

Entry health() {
    return {"health",
            "Zone Health",
            "asks every name server of the domain directly and names each fault that breaks "
            "resolution with the server that has it",
            Group::Dns,
            Input::Domain,
            true,
            [](const Request& request) {
                const auto health = dns::health::check_zone_health(request.core, request.domain);
                CheckResult result;
                result.lines = dns::health::zone_health_report(health);
                // The title, then one line per finding in the same order.
                for (std::size_t i = 0; i < health.findings.size(); ++i) {
                    const auto& f = health.findings[i];
                    result.findings.push_back(
                        {f.id, f.level, f.message, f.server, f.address, i + 1, {}, f.tag, f.args});
                }
                return result;
            }};
}

} // namespace quorvane::catalogue::entries
