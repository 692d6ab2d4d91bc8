// The DNSSEC validation report: the chain of trust zone by zone, then the
// verdict with the link where the chain ends or breaks.

#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"

namespace quorvane::dns {

namespace {

// Time limit of one question to one server, in seconds.
constexpr double CHAIN_QUESTION_LIMIT = 2.0;

std::string signature_line(const dnssec::SignatureFacts& sig) {
    return "  RRSIG " + sig.covers + ": key tag " + std::to_string(sig.key_tag) + ", algorithm " +
           std::to_string(sig.algorithm) + ", valid " + dnssec::utc_text(sig.inception) +
           " \u2192 " + dnssec::utc_text(sig.expiration);
}

std::string ds_line(const dnssec::DsFacts& ds) {
    std::string line = "  DS: key tag " + std::to_string(ds.key_tag) + ", algorithm " +
                       std::to_string(ds.algorithm) + ", digest type " +
                       std::to_string(ds.digest_type);
    if (!ds.supported) {
        return line + ": not validated (algorithm or digest type not supported)";
    }
    if (!ds.checked) {
        return line;
    }
    return line + (ds.matched ? ": matches a DNSKEY" : ": matches no DNSKEY");
}

// "Secure: ...", "Bogus: ...": the verdict's name, then its detail.
std::string verdict_line(const dnssec::ChainResult& chain) {
    std::string name = dnssec::verdict_name(chain.verdict);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name + ": " + dnssec_verdict_detail(chain);
}

} // namespace

std::string dnssec_verdict_detail(const dnssec::ChainResult& chain) {
    const dnssec::ChainEnd& end = chain.end;
    switch (chain.verdict) {
    case dnssec::Verdict::Secure:
        return "the chain of trust holds from the root to " + chain.domain;
    case dnssec::Verdict::Insecure:
        return "the chain of trust ends at " + end.zone + ": " + end.reason;
    case dnssec::Verdict::Bogus:
        return end.rrset + " (zone " + end.zone +
               (end.key_tag >= 0 ? ", key tag " + std::to_string(end.key_tag) : "") +
               "): " + end.reason;
    case dnssec::Verdict::Indeterminate:
        break;
    }
    if (end.rrset.empty()) {
        return end.reason;
    }
    return "the lookup of " + end.rrset + " failed: " + end.reason;
}

std::string dnssec_validation_line(const dnssec::ChainResult& chain) {
    std::string name = dnssec::verdict_name(chain.verdict);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return "Validation (DNSSEC Validation): " + name + " \u2014 " + dnssec_verdict_detail(chain);
}

dnssec::ChainResult validate_dnssec(const DNSCore& core, const std::string& name,
                                    const std::string& type) {
    const ResolverConfig& config = core.config();
    dnssec::ChainSettings settings;
    settings.root_servers = config.root_servers;
    settings.resolvers = config.primary;
    settings.discovered_port = config.discovered_port;
    settings.timeout = CHAIN_QUESTION_LIMIT * config.time_scale;
    settings.max_in_flight = config.probe_concurrency;
    settings.trust_anchor = config.trust_anchor;
    settings.clock = config.dnssec_clock;
    return dnssec::validate_chain(core.session(), settings, name, type);
}

std::vector<std::string> build_dnssec_chain_report(const DNSCore& core, const std::string& domain) {
    return dnssec_chain_report(domain, validate_dnssec(core, domain));
}

std::vector<std::string> dnssec_chain_report(const std::string& domain,
                                             const dnssec::ChainResult& chain) {
    std::vector<std::string> lines = {"=== DNSSEC Validation for " + domain + " ==="};
    if (!chain.anchor.empty()) {
        lines.push_back("Trust anchor: " + chain.anchor);
    }
    for (const dnssec::ZoneLink& zone : chain.zones) {
        lines.push_back("\nZone " + zone.zone);
        for (const auto& ds : zone.ds) {
            lines.push_back(ds_line(ds) + (zone.from_anchor ? " (trust anchor)" : ""));
        }
        for (const auto& sig : zone.ds_signatures) {
            lines.push_back(signature_line(sig));
        }
        if (!zone.ds_denial.empty()) {
            lines.push_back("  No DS record: the parent proves it with " + zone.ds_denial);
        }
        for (const auto& key : zone.keys) {
            lines.push_back("  DNSKEY: flags " + std::to_string(key.flags) + ", key tag " +
                            std::to_string(key.key_tag) + ", algorithm " +
                            std::to_string(key.algorithm) + ", " + std::to_string(key.bits) +
                            " bits");
        }
        for (const auto& sig : zone.key_signatures) {
            lines.push_back(signature_line(sig));
        }
    }
    if (!chain.end_rrset.empty()) {
        lines.push_back("\nEnd of chain: " + chain.end_rrset);
        for (const auto& sig : chain.end_signatures) {
            lines.push_back(signature_line(sig));
        }
    }
    lines.emplace_back("\n=== Verdict ===");
    lines.push_back(verdict_line(chain));
    return lines;
}

} // namespace quorvane::dns
