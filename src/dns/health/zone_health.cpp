#include "dns/health/zone_health.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>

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

std::string ipv6_network48(const std::string& address) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
        return address;
    }
    const auto group = [&bytes](int i) { return unsigned{bytes[2 * i]} << 8 | bytes[2 * i + 1]; };
    char out[32];
    std::snprintf(out, sizeof out, "%x:%x:%x::/48", group(0), group(1), group(2));
    return out;
}

ZoneHealth judge_zone_health(const Evidence& evidence) {
    Report report;
    for (const CheckSpec& check : checks()) {
        check.judge(evidence, report);
        if (evidence.names.empty()) {
            break; // no name server found: ns-count said why, nothing else can be judged
        }
    }
    return {evidence.domain, report.take()};
}

ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain) {
    return judge_zone_health(
        collect_evidence(core, util::lower(util::strip_trailing_dots(domain))));
}

std::vector<std::string> zone_health_report(const ZoneHealth& health) {
    std::vector<std::string> lines = {"=== Zone Health for " + health.domain + " ==="};
    for (const auto& finding : health.findings) {
        lines.push_back(finding.id + ": " + std::string(checks::grade_word(finding.grade)) +
                        " \u2014 " + finding.message);
    }
    return lines;
}

} // namespace quorvane::dns::health
