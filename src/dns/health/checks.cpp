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
void ns_addresses(const Evidence&, Report&);
void parent_consistency(const Evidence&, Report&);
void referral_size(const Evidence&, Report&);
} // namespace delegation
namespace consistency {
void soa_consistency(const Evidence&, Report&);
void ns_consistency(const Evidence&, Report&);
void address_consistency(const Evidence&, Report&);
} // namespace consistency
namespace servers {
void authoritative(const Evidence&, Report&);
void tcp(const Evidence&, Report&);
void edns(const Evidence&, Report&);
void open_resolver(const Evidence&, Report&);
void axfr(const Evidence&, Report&);
void same_source(const Evidence&, Report&);
void edns_version(const Evidence&, Report&);
void edns_options(const Evidence&, Report&);
void edns_flags(const Evidence&, Report&);
void edns_truncated(const Evidence&, Report&);
void edns_payload(const Evidence&, Report&);
void aaaa(const Evidence&, Report&);
void upward_referral(const Evidence&, Report&);
void qname_case(const Evidence&, Report&);
void software_version(const Evidence&, Report&);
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
void ns_reverse(const Evidence&, Report&);
} // namespace address
namespace syntax {
void host_syntax(const Evidence&, Report&);
} // namespace syntax
namespace dnssec_checks {
void ds_match(const Evidence&, Report&);
void algorithms(const Evidence&, Report&);
void nsec3_params(const Evidence&, Report&);
void signature_lifetimes(const Evidence&, Report&);
void cds_cdnskey(const Evidence&, Report&);
void nsec_denial(const Evidence&, Report&);
void signing_algorithms(const Evidence&, Report&);
} // namespace dnssec_checks

namespace {

// The first, ns-count, also judges whether any name server was found: when
// none was, it is the report's only check.
constexpr CheckSpec CHECKS[] = {
    {"ns-count", delegation::ns_count},
    {"ns-addresses", delegation::ns_addresses},
    {"parent-consistency", delegation::parent_consistency},
    {"ns-match", delegation::ns_match},
    {"glue", delegation::glue},
    {"referral-size", delegation::referral_size},
    {"ns-alias", delegation::ns_alias},
    {"ns-diversity", delegation::ns_diversity},
    {"authoritative", servers::authoritative},
    {"serials", zone::serials},
    {"soa-consistency", consistency::soa_consistency},
    {"ns-consistency", consistency::ns_consistency},
    {"address-consistency", consistency::address_consistency},
    {"tcp", servers::tcp},
    {"edns", servers::edns},
    {"open-resolver", servers::open_resolver},
    {"axfr", servers::axfr},
    {"same-source", servers::same_source},
    {"edns-version", servers::edns_version},
    {"edns-options", servers::edns_options},
    {"edns-flags", servers::edns_flags},
    {"edns-truncated", servers::edns_truncated},
    {"edns-payload", servers::edns_payload},
    {"aaaa", servers::aaaa},
    {"upward-referral", servers::upward_referral},
    {"qname-case", servers::qname_case},
    {"software-version", servers::software_version},
    {"soa-timers", zone::soa_timers},
    {"soa-mname", zone::soa_mname},
    {"cname", zone::cname},
    {"ns-special-use", address::ns_address},
    {"ns-reverse", address::ns_reverse},
    {"soa-count", zone::soa_count},
    {"mx", zone::mx},
    {"syntax", syntax::host_syntax},
    {"ds-match", dnssec_checks::ds_match},
    {"dnssec-algorithms", dnssec_checks::algorithms},
    {"nsec3-params", dnssec_checks::nsec3_params},
    {"signature-lifetimes", dnssec_checks::signature_lifetimes},
    {"dnssec-signing", dnssec_checks::signing_algorithms},
    {"cds-cdnskey", dnssec_checks::cds_cdnskey},
    {"nsec-denial", dnssec_checks::nsec_denial},
};

} // namespace

std::span<const CheckSpec> checks() {
    return CHECKS;
}

} // namespace quorvane::dns::health
