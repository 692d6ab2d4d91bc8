// "health": every name server of the domain asked directly, each fault named
// with the server that has it.

#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/health/delegation_view.h"
#include "dns/health/evidence.h"
#include "dns/health/zone_health.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::catalogue::entries {

Entry health() {
    return {
        "health",
        "Zone Health",
        "asks every name server of the domain directly and names each fault that breaks "
        "resolution with the server that has it",
        Group::Dns,
        Input::Domain,
        true,
        [](const Request& request) {
            // The evidence is kept beside the report: the desktop draws the
            // delegation from it and shows what each server answered.
            dns::health::Evidence evidence = dns::health::collect_evidence(
                request.core, util::lower(util::strip_trailing_dots(request.domain)));
            const auto health =
                dns::health::judge_zone_health(evidence, request.core.config().profile);
            CheckResult result;
            result.lines = dns::health::zone_health_report(health);
            // The title, then one line per finding in the same order.
            for (std::size_t i = 0; i < health.findings.size(); ++i) {
                const auto& f = health.findings[i];
                result.findings.push_back(
                    {f.id, f.level, f.message, f.server, f.address, i + 1, {}, f.tag, f.args});
            }
            dns::health::DelegationView delegation =
                dns::health::delegation_of(evidence, health.findings);
            result.state = dns::health::HealthPicture{std::move(evidence), std::move(delegation)};
            return result;
        }};
}

} // namespace quorvane::catalogue::entries
