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
//
// The reports built of these lookups are free functions of a DNSCore
// (dns/reports/reports.h).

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
#include "dns/dnssec/chain.h"
#include "dns/lookup_result.h"
#include "dns/resolver_config.h"
#include "dns/session.h"
#include "record/value.h"

namespace quorvane::dns {

class DNSCore {
public:
    // The defaults: the public servers and the machine's configuration.
    DNSCore();
    // The lookups of one job: config says where they go, session what they
    // share with the job's other lookups.
    explicit DNSCore(ResolverConfig config, Session session = {});
    // The same for a caller that makes many DNSCores of one configuration
    // (one a question): the configuration is shared, not copied.
    DNSCore(std::shared_ptr<const ResolverConfig> config, Session session);

    const ResolverConfig& config() const { return *config_; }
    const Session& session() const { return session_; }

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

    // One question through the default profile only (no lookup chain, no
    // fallback), as the mail reports ask it; every failure comes back as an
    // error record.
    LookupResult resolve_default(const std::string& name, const std::string& rtype) const {
        return _safe_resolve(resolver, name, rtype);
    }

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

    double _seconds(double seconds) const { return seconds * config_->time_scale; }
    ResolverProfile _profile(const std::vector<std::string>& servers, double seconds,
                             uint16_t default_port = 53) const;
    ResolverProfile _system_profile(double seconds) const;

    std::shared_ptr<const ResolverConfig> config_;
    Session session_;
};

} // namespace quorvane::dns
