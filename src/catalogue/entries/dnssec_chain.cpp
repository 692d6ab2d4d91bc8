// "dnssec-chain": the chain of trust from the root to the domain, graded.

#include "catalogue/entries/entries.h"
#include "dns/dns_core.h"
#include "dns/reports/dnssec_chain_grade.h"
#include "dns/reports/reports.h"

namespace quorvane::catalogue::entries {

Entry dnssec_chain() {
    Entry entry{"dnssec-chain",
                "DNSSEC Validation",
                "validates the chain of trust from the root to the domain and names the link "
                "where it ends or breaks",
                Group::Dnssec,
                Input::Domain,
                true,
                [](const Request& request) {
                    const dns::dnssec::ChainResult chain =
                        dns::validate_dnssec(request.core, request.domain);
                    CheckResult result =
                        graded_result("dnssec-chain",
                                      dns::checks::grade_dnssec_chain(
                                          request.domain, chain, request.core.config().profile),
                                      dns::dnssec_chain_report(request.domain, chain), "dnssec");
                    // The walk itself, for the chain-of-trust graph.
                    result.state = chain;
                    return result;
                }};
    entry.summary.label = "DNSSEC";
    return entry;
}

} // namespace quorvane::catalogue::entries
