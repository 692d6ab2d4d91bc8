// The list of checks. A check is its judge (in its family's directory) and
// one line here, where it takes its place in the report.

#include "dns/health/checks.h"

namespace quorvane::dns::health {

namespace delegation {
void ns_count(const Evidence&, Report&);
void ns_match(const Evidence&, Report&);
void glue(const Evidence&, Report&);
void ns_alias(const Evidence&, Report&);
void ns_diversity(const Evidence&, Report&);
} // namespace delegation
namespace servers {
void authoritative(const Evidence&, Report&);
void tcp(const Evidence&, Report&);
void edns(const Evidence&, Report&);
void open_resolver(const Evidence&, Report&);
void axfr(const Evidence&, Report&);
} // namespace servers
namespace zone {
void serials(const Evidence&, Report&);
void soa_timers(const Evidence&, Report&);
void soa_mname(const Evidence&, Report&);
void cname(const Evidence&, Report&);
void soa_count(const Evidence&, Report&);
void mx(const Evidence&, Report&);
} // namespace zone
namespace address {
void ns_address(const Evidence&, Report&);
} // namespace address
namespace syntax {
void host_syntax(const Evidence&, Report&);
} // namespace syntax
namespace dnssec_checks {
void ds_match(const Evidence&, Report&);
void algorithms(const Evidence&, Report&);
void nsec3_params(const Evidence&, Report&);
void signature_lifetimes(const Evidence&, Report&);
} // namespace dnssec_checks

namespace {

// The first, ns-count, also judges whether any name server was found: when
// none was, it is the report's only check.
constexpr CheckSpec CHECKS[] = {
    {"ns-count", delegation::ns_count},
    {"ns-match", delegation::ns_match},
    {"glue", delegation::glue},
    {"ns-alias", delegation::ns_alias},
    {"ns-diversity", delegation::ns_diversity},
    {"authoritative", servers::authoritative},
    {"serials", zone::serials},
    {"tcp", servers::tcp},
    {"edns", servers::edns},
    {"open-resolver", servers::open_resolver},
    {"axfr", servers::axfr},
    {"soa-timers", zone::soa_timers},
    {"soa-mname", zone::soa_mname},
    {"cname", zone::cname},
    {"ns-address", address::ns_address},
    {"soa-count", zone::soa_count},
    {"mx", zone::mx},
    {"syntax", syntax::host_syntax},
    {"ds-match", dnssec_checks::ds_match},
    {"dnssec-algorithms", dnssec_checks::algorithms},
    {"nsec3-params", dnssec_checks::nsec3_params},
    {"signature-lifetimes", dnssec_checks::signature_lifetimes},
};

} // namespace

std::span<const CheckSpec> checks() {
    return CHECKS;
}

} // namespace quorvane::dns::health
