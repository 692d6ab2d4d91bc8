// The DNSSEC family: every DS at the parent matches a key the zone
// publishes, the chain of trust's own comparison, walked only when the
// parent has a DS set.

#include "dns/dns_core.h"
#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "dns/reports/reports.h"

namespace quorvane::dns::health::dnssec_checks {

void ds_match(const Evidence& e, Report& report) {
    if (e.parent_ns.empty()) {
        report.add(spec("PARENT_DS_NO_DELEGATION"), {{"reason", e.parent_error}});
        return;
    }
    if (e.parent_ds.empty()) {
        report.add(spec(e.ds_failed ? "PARENT_DS_UNKNOWN" : "PARENT_DS_NONE"));
        return;
    }
    if (!e.chain) {
        report.add(spec("PARENT_DS_CHAIN_NOT_WALKED"));
        return;
    }
    const dnssec::ChainResult& chain = *e.chain;
    const dnssec::ZoneLink* link = nullptr;
    for (const auto& zone : chain.zones) {
        if (zone.zone == e.domain + ".") {
            link = &zone;
        }
    }
    bool checked = false, all = true;
    for (const auto& ds : link ? link->ds : std::vector<dnssec::DsFacts>{}) {
        if (!ds.checked) {
            continue;
        }
        checked = true;
        if (!ds.matched) {
            all = false;
            report.add(spec(chain.verdict == dnssec::Verdict::Bogus ? "PARENT_DS_MISMATCH_BOGUS"
                                                                    : "PARENT_DS_MISMATCH"),
                       {{"key_tag", number(ds.key_tag)},
                        {"algorithm", number(ds.algorithm)},
                        {"domain", e.domain}});
        }
    }
    if (!checked) {
        report.add(spec("PARENT_DS_KEYS_UNREACHED"), {{"detail", dnssec_verdict_detail(chain)}});
    } else if (all && chain.verdict == dnssec::Verdict::Bogus) {
        // The DS set is right, yet the program's own validation rejects the
        // chain (the key set's signature expired, say): never a pass.
        report.add(spec("PARENT_DS_MATCH_CHAIN_BOGUS"), {{"reason", dnssec_verdict_detail(chain)}});
    } else if (all) {
        report.add(spec("PARENT_DS_MATCH"));
    }
}

} // namespace quorvane::dns::health::dnssec_checks
