#include "dns/reports/dnssec_chain_grade.h"

#include "dns/checks/tags.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"

namespace quorvane::dns::checks {

Graded grade_dnssec_chain(const std::string& /*domain*/, const dnssec::ChainResult& chain,
                          const findings::Profile& profile) {
    // The validation report's verdict, "secure — the chain of trust holds ...".
    findings::Args args = {{"verdict", std::string(dnssec::verdict_name(chain.verdict))},
                           {"detail", dnssec_verdict_detail(chain)}};
    switch (chain.verdict) {
    case dnssec::Verdict::Secure:
        return graded(profile, "DNSSEC_SECURE", std::move(args));
    case dnssec::Verdict::Insecure:
        return graded(profile, "DNSSEC_INSECURE", std::move(args));
    case dnssec::Verdict::Bogus:
        return graded(profile, "DNSSEC_BOGUS", std::move(args));
    case dnssec::Verdict::Indeterminate:
        break;
    }
    return graded(profile, "DNSSEC_INDETERMINATE", std::move(args));
}

} // namespace quorvane::dns::checks
