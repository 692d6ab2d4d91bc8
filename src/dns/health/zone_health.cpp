#include "dns/health/zone_health.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "dns/dns_core.h"
#include "dns/health/checks.h"
#include "dns/health/evidence.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health {

bool serial_ahead(unsigned long a, unsigned long b) {
    const std::uint32_t x = static_cast<std::uint32_t>(a);
    const std::uint32_t y = static_cast<std::uint32_t>(b);
    constexpr std::uint32_t HALF = 0x80000000u;
    return x != y && ((x < y && y - x > HALF) || (x > y && x - y < HALF));
}

std::string ipv6_network(const std::string& address, std::int64_t bits) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
        return address;
    }
    const int kept = static_cast<int>(std::clamp<std::int64_t>(bits, 0, 128));
    for (int i = 0; i < 16; ++i) {
        const int left = std::clamp(kept - 8 * i, 0, 8); // bits of this byte kept
        bytes[i] = static_cast<unsigned char>(bytes[i] & (0xff00 >> left));
    }
    const int groups = (kept + 15) / 16;
    std::string out;
    for (int i = 0; i < groups; ++i) {
        char group[8];
        std::snprintf(group, sizeof group, "%x", unsigned{bytes[2 * i]} << 8 | bytes[2 * i + 1]);
        out += (i ? ":" : "") + std::string(group);
    }
    return out + (groups < 8 ? "::/" : "/") + std::to_string(kept);
}

std::string ipv6_network48(const std::string& address) {
    return ipv6_network(address, 48);
}

ZoneHealth judge_zone_health(const Evidence& evidence, const findings::Profile& profile) {
    Report report(profile);
    for (const CheckSpec& check : checks()) {
        check.judge(evidence, report);
        if (evidence.names.empty()) {
            break; // no name server found: ns-count said why, nothing else can be judged
        }
    }
    return {evidence.domain, report.take()};
}

ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain) {
    return check_zone_health(core, domain, core.config().profile);
}

ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain,
                             const findings::Profile& profile) {
    return judge_zone_health(collect_evidence(core, util::lower(util::strip_trailing_dots(domain))),
                             profile);
}

std::vector<std::string> zone_health_report(const ZoneHealth& health) {
    std::vector<std::string> lines = {"=== Zone Health for " + health.domain + " ==="};
    for (const auto& finding : health.findings) {
        lines.push_back(finding.id + ": " + std::string(findings::level_word(finding.level)) +
                        " \u2014 " + finding.message);
    }
    return lines;
}

} // namespace quorvane::dns::health
