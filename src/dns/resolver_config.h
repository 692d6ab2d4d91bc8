#pragma once
// ResolverConfig: where a DNSCore sends its questions and how long it waits,
// fixed for a whole program run. Every default is written here once; the
// command line's option table reads its defaults from a default-made value.
// Server texts may carry a port: "127.0.0.1:5353", "[::1]:5353".
//
// What changes from one job to the next (its stop, its pace, its question
// memory, the executor it runs on) is the job's Session (dns/session.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/profile.h"

namespace quorvane::dns {

struct ResolverConfig {
    // The public servers asked when nothing else is named. Constant tables
    // are trivially destructible, so a worker still running while the program
    // ends never reads a destroyed object.
    static constexpr std::array<std::string_view, 2> PRIMARY = {"8.8.8.8", "1.1.1.1"};
    static constexpr std::array<std::string_view, 2> FALLBACK = {"9.9.9.9", "208.67.222.222"};
    static constexpr std::array<std::string_view, 3> ROOT_SERVERS = {"198.41.0.4", "199.9.14.201",
                                                                     "192.33.4.12"};

    std::vector<std::string> primary{PRIMARY.begin(), PRIMARY.end()};
    std::vector<std::string> fallback{FALLBACK.begin(), FALLBACK.end()};
    std::vector<std::string> root_servers{ROOT_SERVERS.begin(), ROOT_SERVERS.end()};
    std::string resolv_conf = "/etc/resolv.conf";
    // When not empty, the servers resolv_conf named when the run was saved
    // (a replay of its evidence): asked in their place, the file unread.
    std::vector<std::string> system_servers{};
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
    // The HTTPS fetches of a check (the MTA-STS policy): the PEM file of the
    // certificate authorities to trust, empty for the system's store, and the
    // port to connect to.
    std::string ca_file{};
    uint16_t https_port = 443;
    // The root trust anchor of the DNSSEC validation: a file of root DS or
    // DNSKEY records. Empty: the system's (dns-root-data), else the IANA root
    // keys built in.
    std::string trust_anchor{};
    // The time the DNSSEC validation checks signatures against; empty: the
    // system clock. Tests set it to check validity windows.
    std::function<std::time_t()> dnssec_clock{};
    // Every tag's level and every threshold the checks grade by: the
    // built-in default, or the user's profile laid over it.
    findings::Profile profile = findings::Profile::builtin();
};

} // namespace quorvane::dns
