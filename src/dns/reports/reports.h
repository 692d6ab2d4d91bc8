#pragma once
// The report builders: free functions of a DNSCore (every question through
// its lookups and its session), shared by the scan's steps and the
// catalogue's entries. Each gives a report's lines as the report kind shows
// them. Never throw, except where said.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns/dnssec/chain.h"
#include "record/value.h"

namespace quorvane::dns {

class DNSCore;

// ---- SPF ----------------------------------------------------------------------
// The SPF texts among the record's "TXT" values (those whose joined
// character-strings are an SPF record), each without its outer quotes; no
// value when there is none.
std::optional<std::vector<std::string>>
extract_spf_from_results(const record::ResultsRecord& results, const std::string& domain);
// A pass flag and the messages that explain it: one for each term that
// breaks the record grammar, then one when the record has no all mechanism
// and no redirect=.
std::pair<bool, std::vector<std::string>> validate_spf(const std::string& spf_record);
// The "spf-deep" report (see dns/reports/spf.h).
std::vector<std::string> build_spf_deep_report(const DNSCore& core, const std::string& domain);

// ---- DMARC and DKIM -----------------------------------------------------------
std::vector<std::string> build_dmarc_report(const DNSCore& core, const std::string& domain);
std::vector<std::string> build_dkim_report(const DNSCore& core, const std::string& domain);
// The DKIM report in its two halves, for a caller that probes the selectors
// on workers of its own: the lines of one selector (empty when it has none),
// independent of every other selector's; and the report made of the lines of
// each of DKIM_SELECTORS, in that order.
inline constexpr std::array<std::string_view, 9> DKIM_SELECTORS = {
    "default", "mail", "google", "selector1", "selector2", "s1", "s2", "k1", "k2"};
std::vector<std::string> dkim_selector_lines(const DNSCore& core, const std::string& domain,
                                             const std::string& selector);
std::vector<std::string> dkim_report(const std::string& domain,
                                     const std::vector<std::vector<std::string>>& per_selector);

// ---- reverse DNS and DNSSEC -----------------------------------------------------
std::vector<std::string> build_reverse_dns_report(const DNSCore& core,
                                                  const record::ResultsRecord& results);
// Whether the first of the core's servers gives a DNSKEY set for domain.
bool detect_dnssec(const DNSCore& core, const std::string& domain);
std::vector<std::string> build_dnssec_report(const DNSCore& core, const std::string& domain);

// The chain-of-trust verdict for the set of name and type ("MX", "TLSA",
// "CDS", ...; none: the name's SOA or A set, see dnssec::validate_chain),
// under the core's configuration, every question through its session.
dnssec::ChainResult validate_dnssec(const DNSCore& core, const std::string& name,
                                    const std::string& type = {});
// The "dnssec-chain" report: the chain zone by zone, then the verdict.
// {domain} in the title is the name as the caller gives it.
std::vector<std::string> build_dnssec_chain_report(const DNSCore& core, const std::string& domain);
std::vector<std::string> dnssec_chain_report(const std::string& domain,
                                             const dnssec::ChainResult& chain);
// Where the chain of trust holds, ends or breaks, and why, in words: the
// validation report's verdict line without the verdict's name in front.
std::string dnssec_verdict_detail(const dnssec::ChainResult& chain);
// The DNSSEC report's line naming the validation's verdict, so that finding
// the keys and validating them never read as two stories:
// "Validation (DNSSEC Validation): Bogus — {detail}".
std::string dnssec_validation_line(const dnssec::ChainResult& chain);

} // namespace quorvane::dns
