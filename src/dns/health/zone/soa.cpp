// The zone family's SOA checks: the serial every server serves, and the
// timers of the newest SOA.

#include <cstdint>
#include <optional>
#include <utility>

#include "dns/health/judge.h"
#include "dns/health/reply.h"

namespace quorvane::dns::health::zone {

namespace {

// Each server's SOA (by server index), where it gave one.
std::vector<std::pair<std::size_t, Soa>> soas(const Evidence& e) {
    std::vector<std::pair<std::size_t, Soa>> out;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        if (const auto soa = soa_of(soa_reply(e.probes[i]))) {
            out.emplace_back(i, *soa);
        }
    }
    return out;
}

// The newest serial of those served, in serial arithmetic.
unsigned long newest_serial(const std::vector<std::pair<std::size_t, Soa>>& soas) {
    unsigned long newest = soas.front().second.serial;
    for (const auto& [i, soa] : soas) {
        if (serial_ahead(soa.serial, newest)) {
            newest = soa.serial;
        }
    }
    return newest;
}

// The SOA the zone's timers are read from: the first of the newest serial.
std::optional<Soa> newest_soa(const Evidence& e) {
    const auto all = soas(e);
    if (all.empty()) {
        return std::nullopt;
    }
    const unsigned long newest = newest_serial(all);
    for (const auto& [i, soa] : all) {
        if (soa.serial == newest) {
            return soa;
        }
    }
    return all.front().second;
}

} // namespace

void serials(const Evidence& e, Report& report) {
    const auto all = soas(e);
    if (all.empty()) {
        report.add("serials", Grade::Error,
                   "could not be determined \u2014 no server gave the SOA");
        return;
    }
    const unsigned long newest = newest_serial(all);
    bool agree = true;
    for (const auto& [i, soa] : all) {
        if (soa.serial != newest) {
            agree = false;
            const std::uint32_t behind =
                static_cast<std::uint32_t>(newest) - static_cast<std::uint32_t>(soa.serial);
            report.add("serials", Grade::Warn,
                       e.servers[i].text() + " serves serial " + std::to_string(soa.serial) + ", " +
                           std::to_string(behind) + " behind " + std::to_string(newest),
                       &e.servers[i]);
        }
    }
    if (agree) {
        report.add("serials", Grade::Pass, "every server serves serial " + std::to_string(newest));
    }
}

void soa_timers(const Evidence& e, Report& report) {
    const auto soa = newest_soa(e);
    if (!soa) {
        report.add("soa-timers", Grade::Error,
                   "could not be determined \u2014 no server gave the SOA");
        return;
    }
    bool all = true;
    for (std::size_t i = 0; i < 4; ++i) {
        const TimerRange& range = SOA_TIMER_RANGES[i];
        const unsigned long value = soa->timers[i];
        if (value < range.low || value > range.high) {
            all = false;
            report.add("soa-timers", Grade::Warn,
                       std::string(range.field) + " " + std::to_string(value) + " s is outside " +
                           std::to_string(range.low) + " to " + std::to_string(range.high) +
                           " s (" + range.source + ")");
        }
    }
    if (all) {
        report.add("soa-timers", Grade::Pass, "refresh, retry, expire and minimum are in range");
    }
}

} // namespace quorvane::dns::health::zone
