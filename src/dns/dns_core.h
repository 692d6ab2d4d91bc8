#pragma once
// DNSCore: the program's single gateway to the DNS. It fixes which servers are
// asked, with which time limits and in which order, turns every answer into a
// list of record texts and every failure into an error record.
//
// Thread safety: a DNSCore holds nothing that changes after construction;
// every call makes its own short-lived profiles and sockets, so one instance
// may serve any number of threads at once.
//
// Failures are values: no operation throws, except lookup_a .. lookup_soa,
// which throw ResolverConfigError when the system resolver configuration
// can't be read or names no server.

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns/client/profile.h"
#include "dns/delegation_cache.h"
#include "dns/dnssec/chain.h"
#include "dns/lookup_result.h"
#include "dns/query_memory.h"
#include "exec/executor.h"
#include "record/value.h"

namespace quorvane::dns {

// Where a DNSCore sends its questions. The defaults are the public servers and
// the machine's configuration; tests and the command-line tool point them
// elsewhere (server texts may carry a port: "127.0.0.1:5353", "[::1]:5353").
struct DnsCoreOptions {
    std::vector<std::string> primary;      // default: PRIMARY
    std::vector<std::string> fallback;     // default: FALLBACK
    std::vector<std::string> root_servers; // default: ROOT_SERVERS
    std::string resolv_conf = "/etc/resolv.conf";
    // Port of servers found at run time (the domain's authoritative servers).
    uint16_t discovered_port = 53;
    // Port of the servers that resolv_conf names.
    uint16_t system_port = 53;
    // Multiplies every time limit; only tests shorten them.
    double time_scale = 1.0;
    // Independent probes one call runs (the DKIM report's selectors, a
    // caller's host probes) in flight at once; 1 runs them one after another.
    // Sixteen lets the nine selectors and the thirteen service hosts go out in
    // one round and the alias candidates in two, while keeping the burst to
    // any one resolver small. A deep scan bounds its questions itself and sets
    // this to 1.
    std::size_t probe_concurrency = 16;
    // Once a stop is requested here, every lookup of the DNSCore ends early
    // with an error record: nothing more is sent, and a wait for a reply ends
    // within a few milliseconds. A scan stops the lookups it no longer needs
    // this way. No token (the default): lookups run to their own ends.
    std::stop_token stop;
    // When set, every query waits for its server's turn here first: one gate
    // shared by the lookups of many scans paces each server for all of them.
    std::shared_ptr<QueryGate> gate;
    // What the lookups asked before, shared by every DNSCore of one scan (see
    // dns/query_memory.h): no question is sent twice through it, and lookups
    // asking the same at once share one query. None (the default): every
    // lookup asks afresh.
    std::shared_ptr<QueryMemory> memory;
    // The root servers' referrals, kept for their TTL and shared by every
    // lookup of a run (see dns/delegation_cache.h): a name in a zone the
    // root has already handed on is not asked of the root again. None (the
    // default): the root is asked every time.
    std::shared_ptr<DelegationCache> delegations;
    // The HTTPS fetches of a check (the MTA-STS policy): the PEM file of the
    // certificate authorities to trust, empty for the system's store, and the
    // port to connect to.
    std::string ca_file;
    uint16_t https_port = 443;
    // When set, the probes one call runs at once (probe_concurrency above 1)
    // are tasks of this executor, under its cap together with all else it
    // runs (a run over many domains puts its reports under the run's cap this
    // way). None (the default): each such call makes an executor of its own.
    std::shared_ptr<exec::Executor> executor;
    // The root trust anchor of the DNSSEC validation: a file of root DS or
    // DNSKEY records. Empty: the system's (dns-root-data), else the IANA root
    // keys built in.
    std::string trust_anchor;
    // The time the DNSSEC validation checks signatures against; empty: the
    // system clock. Tests set it to check validity windows.
    std::function<std::time_t()> dnssec_clock;

    DnsCoreOptions();
};

class DNSCore {
public:
    // Constant tables are trivially destructible, so a worker still running
    // while the program ends never reads a destroyed object.
    static constexpr std::array<std::string_view, 2> PRIMARY = {"8.8.8.8", "1.1.1.1"};
    static constexpr std::array<std::string_view, 2> FALLBACK = {"9.9.9.9", "208.67.222.222"};
    static constexpr std::array<std::string_view, 3> ROOT_SERVERS = {"198.41.0.4", "199.9.14.201",
                                                                     "192.33.4.12"};

    DNSCore();
    explicit DNSCore(DnsCoreOptions options);

    const DnsCoreOptions& options() const { return options_; }

    // ---- record lookups -------------------------------------------------------
    // The lookup chain: authoritative servers found through the root servers,
    // then the primary resolvers, then (after an empty answer) the fallback
    // resolvers. The first error record ends the chain.
    LookupResult lookup_a(const std::string& domain) const;
    LookupResult lookup_aaaa(const std::string& domain) const;
    LookupResult lookup_mx(const std::string& domain) const;
    LookupResult lookup_ns(const std::string& domain) const;
    LookupResult lookup_txt(const std::string& domain) const;
    LookupResult lookup_soa(const std::string& domain) const;
    // CNAME targets: from each authoritative server (collected, sorted), else
    // from the primary resolvers. Never throws.
    LookupResult lookup_cname(const std::string& domain) const;
    // PTR names of an address through the default profile only; the lower-case
    // "error" map when the text is not an address (nothing is sent then).
    LookupResult lookup_reverse(const std::string& ip) const;

    // ---- mail-authentication checks and reports ----------------------------
    // The SPF texts among the record's "TXT" values (those whose joined
    // character-strings are an SPF record), each without its outer quotes; no
    // value when there is none.
    static std::optional<std::vector<std::string>>
    extract_spf_from_results(const record::ResultsRecord& results, const std::string& domain);
    // A pass flag and the messages that explain it: one for each term that
    // breaks the record grammar, then one when the record has no all
    // mechanism and no redirect=.
    static std::pair<bool, std::vector<std::string>> validate_spf(const std::string& spf_record);
    std::vector<std::string> build_spf_deep_report(const std::string& domain) const;
    std::vector<std::string> build_dmarc_report(const std::string& domain) const;
    std::vector<std::string> build_dkim_report(const std::string& domain) const;
    // The DKIM report in its two halves, for a caller that probes the
    // selectors on workers of its own: the lines of one selector (empty when it
    // has none), independent of every other selector's; and the report made
    // of the lines of each of DKIM_SELECTORS, in that order.
    static constexpr std::array<std::string_view, 9> DKIM_SELECTORS = {
        "default", "mail", "google", "selector1", "selector2", "s1", "s2", "k1", "k2"};
    std::vector<std::string> dkim_selector_lines(const std::string& domain,
                                                 const std::string& selector) const;
    static std::vector<std::string>
    dkim_report(const std::string& domain,
                const std::vector<std::vector<std::string>>& per_selector);

    // One question through the default profile only (no lookup chain, no
    // fallback), as the mail reports ask it; every failure comes back as an
    // error record.
    LookupResult resolve_default(const std::string& name, const std::string& rtype) const {
        return _safe_resolve(resolver, name, rtype);
    }

    // ---- reverse DNS and DNSSEC ---------------------------------------------
    std::vector<std::string> build_reverse_dns_report(const record::ResultsRecord& results) const;
    bool detect_dnssec(const std::string& domain) const;
    std::vector<std::string> build_dnssec_report(const std::string& domain) const;
    // The chain of trust from the root anchor to the zone holding domain,
    // checked link by link (see dns/dnssec/chain.h). Never throws.
    dnssec::ChainResult validate_dnssec_chain(const std::string& domain) const;
    // The "dnssec-chain" report: the chain zone by zone, then the verdict.
    // {domain} in the title is the name as the caller gives it.
    std::vector<std::string> build_dnssec_chain_report(const std::string& domain) const;
    static std::vector<std::string> dnssec_chain_report(const std::string& domain,
                                                        const dnssec::ChainResult& chain);

    // The active server list (the primary resolvers); the footer shows it and
    // the raw DNSSEC queries go to its first entry.
    const std::vector<std::string> DNS_SERVERS;
    // The default profile: DNS_SERVERS, 3 s per try, 3 s lifetime.
    const ResolverProfile resolver;

private:
    friend struct DNSCoreTestAccess;

    Outcome _resolve(const ResolverProfile& profile, const std::string& name,
                     const std::string& rtype) const;
    LookupResult _safe_resolve(const ResolverProfile& profile, const std::string& domain,
                               const std::string& rtype) const;
    LookupResult _query(const std::string& domain, const std::string& rtype) const;
    std::vector<std::string> _find_authoritative_ns(const std::string& domain) const;
    std::vector<std::string> _resolve_ns_ips(const std::vector<std::string>& ns_hosts) const;

    double _seconds(double seconds) const { return seconds * options_.time_scale; }
    ResolverProfile _profile(const std::vector<std::string>& servers, double seconds,
                             uint16_t default_port = 53) const;
    ResolverProfile _system_profile(double seconds) const;

    DnsCoreOptions options_;
};

// Where the chain of trust holds, ends or breaks, and why, in words: the
// validation report's verdict line without the verdict's name in front.
std::string dnssec_verdict_detail(const dnssec::ChainResult& chain);

} // namespace quorvane::dns
