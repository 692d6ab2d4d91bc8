#include "dns/dns_core.h"

#include <algorithm>

#include "dns/client/client.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

namespace {

// Time limits, in seconds.
constexpr double DEFAULT_LIMIT = 3.0;
constexpr double AUTHORITATIVE_LIMIT = 2.0;
constexpr double FALLBACK_LIMIT = 3.0;
constexpr double ROOT_LIMIT = 2.0;
constexpr double NS_ADDRESS_LIMIT = 2.0;
constexpr double CNAME_SERVER_LIMIT = 2.0;
constexpr double CNAME_PRIMARY_LIMIT = 3.0;

using util::lower;
using util::strip_trailing_dots;

std::vector<std::string> split_keep_empty(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto pos = text.find(sep, start);
        parts.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos) {
            return parts;
        }
        start = pos + 1;
    }
}

ResolverProfile with_gate(ResolverProfile profile, std::shared_ptr<QueryGate> gate) {
    profile.gate = std::move(gate);
    return profile;
}

} // namespace

DNSCore::DNSCore() : DNSCore(ResolverConfig{}) {}

DNSCore::DNSCore(ResolverConfig config, Session session)
    : DNSCore(std::make_shared<const ResolverConfig>(std::move(config)), std::move(session)) {}

DNSCore::DNSCore(std::shared_ptr<const ResolverConfig> config, Session session)
    : DNS_SERVERS(config->primary),
      resolver(with_gate(ResolverProfile::from_servers(config->primary,
                                                       DEFAULT_LIMIT * config->time_scale,
                                                       DEFAULT_LIMIT * config->time_scale),
                         session.gate)),
      config_(std::move(config)), session_(std::move(session)) {}

ResolverProfile DNSCore::_profile(const std::vector<std::string>& servers, double seconds,
                                  uint16_t default_port) const {
    return with_gate(
        ResolverProfile::from_servers(servers, _seconds(seconds), _seconds(seconds), default_port),
        session_.gate);
}

ResolverProfile DNSCore::_system_profile(double seconds) const {
    if (!config_->system_servers.empty()) {
        return _profile(config_->system_servers, seconds, config_->system_port);
    }
    return with_gate(ResolverProfile::from_system(config_->resolv_conf, _seconds(seconds),
                                                  _seconds(seconds), config_->system_port),
                     session_.gate);
}

Outcome DNSCore::_resolve(const ResolverProfile& profile, const std::string& name,
                          const std::string& rtype) const {
    return session_.resolve(profile, name, rtype);
}

LookupResult DNSCore::_safe_resolve(const ResolverProfile& profile, const std::string& domain,
                                    const std::string& rtype) const {
    try {
        Outcome outcome = _resolve(profile, domain, rtype);
        switch (outcome.status) {
        case Outcome::Status::Answer:
            return LookupResult::list(std::move(outcome.records));
        case Outcome::Status::NxDomain:
            return LookupResult::error("Domain does not exist (NXDOMAIN): " + domain,
                                       LookupResult::Cause::NxDomain);
        case Outcome::Status::Timeout:
            return LookupResult::error("DNS query timed out for " + domain,
                                       LookupResult::Cause::Timeout);
        case Outcome::Status::Failure:
            return LookupResult::error(std::move(outcome.message),
                                       outcome.network ? LookupResult::Cause::Network
                                                       : LookupResult::Cause::ServerFailure);
        case Outcome::Status::Stopped:
            return LookupResult::error("Stopped before an answer for " + domain,
                                       LookupResult::Cause::Stopped);
        case Outcome::Status::NotAsked:
            break;
        }
        return LookupResult::error(std::move(outcome.message), LookupResult::Cause::NotAsked);
    } catch (const std::exception& e) {
        return LookupResult::error(e.what());
    }
}

std::vector<std::string> DNSCore::_find_authoritative_ns(const std::string& domain) const {
    const auto labels = split_keep_empty(domain, '.');
    // Made before any zone is considered, and not guarded: an unreadable system
    // configuration escapes from here.
    ResolverProfile root = _system_profile(ROOT_LIMIT);
    root.servers = ResolverProfile::from_servers(config_->root_servers, 0, 0).servers;
    std::optional<DelegationCache::RootTurn> turn;
    if (session_.delegations) {
        // A referral kept proves the root would hand this very name on
        // again: the first question's answer, an empty NS list, is known.
        if (session_.delegations->covers(domain)) {
            return {};
        }
        // A lookup already asking the root about this name, or a name below
        // it, is waited for: the referral it brings may prove this one too.
        turn.emplace(session_.delegations->root_turn(domain, session_.stop));
        if (session_.delegations->covers(domain)) {
            return {};
        }
    }

    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        std::string zone = labels[i];
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            zone += '.';
            zone += labels[j];
        }
        try {
            Outcome outcome = _resolve(root, zone, "NS");
            if (outcome.status != Outcome::Status::Answer) {
                continue;
            }
            if (session_.delegations && !outcome.referral_zone.empty()) {
                session_.delegations->remember(zone, outcome.referral_zone, outcome.referral_ttl);
            }
            std::vector<std::string> hosts;
            hosts.reserve(outcome.records.size());
            for (auto& target : outcome.records) {
                hosts.push_back(strip_trailing_dots(target));
            }
            return hosts;
        } catch (const std::exception&) {
            continue;
        }
    }
    return {};
}

std::vector<std::string> DNSCore::_resolve_ns_ips(const std::vector<std::string>& ns_hosts) const {
    std::vector<ResolverProfile> profiles;
    try {
        profiles.push_back(_system_profile(NS_ADDRESS_LIMIT));
    } catch (const std::exception&) {
        // Left out, like any profile that can't be made.
    }
    profiles.push_back(_profile(config_->primary, NS_ADDRESS_LIMIT));
    profiles.push_back(_profile(config_->fallback, NS_ADDRESS_LIMIT));

    std::vector<std::string> addresses;
    for (const auto& profile : profiles) {
        for (const auto& host : ns_hosts) {
            const LookupResult result = _safe_resolve(profile, host, "A");
            for (const auto& address : result.records()) {
                if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
                    addresses.push_back(address);
                }
            }
        }
    }
    return addresses;
}

LookupResult DNSCore::_query(const std::string& domain, const std::string& rtype) const {
    const auto auth_ns = _find_authoritative_ns(domain);
    const auto auth_ips = auth_ns.empty() ? std::vector<std::string>{} : _resolve_ns_ips(auth_ns);

    if (!auth_ips.empty()) {
        try {
            LookupResult result = _safe_resolve(
                _profile(auth_ips, AUTHORITATIVE_LIMIT, config_->discovered_port), domain, rtype);
            if (!result.is_list() || !result.records().empty()) {
                return result;
            }
        } catch (const std::exception&) {
            // Any failure here moves on to the primary resolvers.
        }
    }

    LookupResult primary = _safe_resolve(resolver, domain, rtype);
    if (!primary.is_list() || !primary.records().empty()) {
        return primary;
    }

    try {
        return _safe_resolve(_profile(config_->fallback, FALLBACK_LIMIT), domain, rtype);
    } catch (const std::exception& e) {
        return LookupResult::error(e.what());
    }
}

LookupResult DNSCore::lookup_a(const std::string& domain) const {
    return _query(domain, "A");
}
LookupResult DNSCore::lookup_aaaa(const std::string& domain) const {
    return _query(domain, "AAAA");
}
LookupResult DNSCore::lookup_mx(const std::string& domain) const {
    return _query(domain, "MX");
}
LookupResult DNSCore::lookup_ns(const std::string& domain) const {
    return _query(domain, "NS");
}
LookupResult DNSCore::lookup_txt(const std::string& domain) const {
    return _query(domain, "TXT");
}
LookupResult DNSCore::lookup_soa(const std::string& domain) const {
    return _query(domain, "SOA");
}

LookupResult DNSCore::lookup_cname(const std::string& domain) const {
    const std::string name = lower(domain);
    try {
        const auto ns_hosts = _find_authoritative_ns(name);
        const auto addresses =
            ns_hosts.empty() ? std::vector<std::string>{} : _resolve_ns_ips(ns_hosts);
        std::vector<std::string> targets;
        for (const auto& address : addresses) {
            LookupResult result = _safe_resolve(
                _profile({address}, CNAME_SERVER_LIMIT, config_->discovered_port), name, "CNAME");
            if (result.is_error()) {
                return result;
            }
            for (const auto& target : result.records()) {
                if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
                    targets.push_back(target);
                }
            }
        }
        if (!targets.empty()) {
            std::sort(targets.begin(), targets.end());
            return LookupResult::list(std::move(targets));
        }
    } catch (const std::exception&) {
        // Swallowed: the primary resolvers answer instead.
    }
    return _safe_resolve(_profile(config_->primary, CNAME_PRIMARY_LIMIT), name, "CNAME");
}

LookupResult DNSCore::lookup_reverse(const std::string& ip) const {
    const auto name = reverse_name(ip);
    if (!name) {
        return LookupResult::lower_error("Not a valid IPv4 or IPv6 address: '" + ip + "'");
    }
    return _safe_resolve(resolver, *name, "PTR");
}

} // namespace quorvane::dns
