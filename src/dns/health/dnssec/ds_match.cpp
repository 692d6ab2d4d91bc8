// The DNSSEC family: every DS at the parent matches a key the zone
// publishes, the chain of trust's own comparison, walked only when the
// parent has a DS set.

#include "dns/dns_core.h"
#include "dns/health/judge.h"

namespace quorvane::dns::health::dnssec_checks {

void ds_match(const Evidence& e, Report& report) {
    if (without_delegation(e, report, "ds-match")) {
        return;
    }
    if (e.parent_ds.empty()) {
        if (e.ds_failed) {
            report.add("ds-match", Grade::Error,
                       "could not be determined \u2014 a server of the parent did not give the "
                       "DS set");
        } else {
            report.add("ds-match", Grade::Info,
                       "no DS record at the parent: the zone is not signed, or not secured by "
                       "its parent");
        }
        return;
    }
    if (!e.chain) {
        report.add("ds-match", Grade::Error,
                   "could not be determined \u2014 the chain of trust was not walked");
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
            report.add("ds-match", Grade::Fail,
                       "the DS with key tag " + std::to_string(ds.key_tag) + " (algorithm " +
                           std::to_string(ds.algorithm) + ") at the parent matches no DNSKEY " +
                           e.domain + " publishes" +
                           (chain.verdict == dnssec::Verdict::Bogus
                                ? ": validating resolvers reject the zone (RFC 4035 5.2)"
                                : ""));
        }
    }
    if (!checked) {
        report.add("ds-match", Grade::Error,
                   "could not be determined \u2014 the chain of trust did not reach the zone's "
                   "keys: " +
                       dnssec_verdict_detail(chain));
    } else if (all) {
        report.add("ds-match", Grade::Pass,
                   "every DS at the parent matches a DNSKEY the zone publishes");
    }
}

} // namespace quorvane::dns::health::dnssec_checks
