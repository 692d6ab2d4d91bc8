#pragma once
// What every part of the scan shares: the service host labels, the options a
// scan runs with and the progress callback. The lowest header of src/scan: it
// includes nothing of the scan.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "dns/dns_core.h"

namespace quorvane::scan {

// The service host labels probed for addresses and aliases, in probe order.
// Trivially destructible: a scan still running while the program ends never
// reads a destroyed table.
inline constexpr std::array<std::string_view, 13> SERVICE_HOSTS = {
    "www",    "mail",    "ftp",     "smtp",         "imap",       "pop",  "pop3",
    "cpanel", "webmail", "webdisk", "autodiscover", "autoconfig", "cmail"};

// Called as progress(done, total) once per step, in step order, when that
// step's value is final.
using ProgressCallback = std::function<void(int done, int total)>;

struct ScanOptions {
    // Where the scan's DNSCore sends its questions. Its probe_concurrency is
    // not used: max_in_flight bounds the whole scan.
    dns::ResolverConfig dns{};
    // What the scan shares with its job and its program. Its questions are
    // tasks of one lane of the session's executor capped at max_in_flight:
    // several scans given the same executor share its cap, which then bounds
    // the questions in flight over all of them. It must have an executor
    // (a session of the program's dns::Runtime): a scan makes none, and
    // throws std::invalid_argument without one. A stop requested through its token
    // ends every lookup of the scan early, as a failure, so the scan returns
    // soon with a record that says nothing about the domain; its gate paces
    // the scan's queries together with those of other scans. Its memory,
    // when set, is the job's, and the job's reports read what the scan asked
    // from it; none: the scan keeps a memory of its own.
    dns::Session session{};
    // The least time from one progress report to the next, and from the last
    // one to the return of the record. It spaces the reports without holding
    // back any lookup, so a scan takes about the longer of its lookups and its
    // fifteen pauses.
    std::chrono::milliseconds pause{50};
    // Questions in flight at once over the whole scan; every lookup starts as
    // soon as the values it depends on are known. 1 (or 0) walks the steps in
    // order instead, one lookup at a time, each pause holding back the next
    // step.
    std::size_t max_in_flight = 32;
};

} // namespace quorvane::scan
