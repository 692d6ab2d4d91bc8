#pragma once
// The deep scan: fifteen steps over one domain that fill a scan results record.
//
// deep_scan is called on one background thread; it makes its own worker
// threads and DNSCores (pipelined, one per question, all from the same
// options) and touches nothing shared but the progress callback, which it
// calls on the calling thread, once per step and in step order, when the
// step's value is final.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "record/value.h"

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
    dns::DnsCoreOptions dns;
    // The least time from one progress report to the next, and from the last
    // one to the return of the record. It spaces the reports without holding
    // back any lookup, so a scan takes about the longer of its lookups and its
    // fifteen pauses.
    std::chrono::milliseconds pause{50};
    // Questions in flight at once over the whole scan, and so the most worker
    // threads it runs; every lookup starts as soon as the values it depends on
    // are known. 1 (or 0) walks the steps in order instead, one lookup at a
    // time, each pause holding back the next step.
    std::size_t max_in_flight = 32;
};

// Scans domain (already trimmed; lower-cased here). Returns the complete
// record of sixteen keys, or a record holding only "ERROR" when one of the
// seven record lookups failed: the error of the first failing one in step
// order. The record is the same whatever max_in_flight is. A failure outside
// the guarded steps escapes as an exception.
//
// When a failed lookup decides the result, deep_scan returns without waiting
// for the lookups still running for other steps: they are told to stop, send
// nothing more, and end on their own soon after, owning all they touch. No
// progress is reported for the failing step or after it, and progress for
// the steps before it may stop short.
record::ResultsRecord deep_scan(const std::string& domain, const ProgressCallback& progress = {},
                                const ScanOptions& options = {});

// "Hidden by DNS provider" for an empty value, the value itself otherwise.
record::Value _normalize_cname_output(record::Value value);

using LookupFn = std::function<dns::LookupResult(const std::string&)>;

// Calls one lookup and returns its result; a thrown failure becomes an error
// record with the failure's text.
dns::LookupResult _safe_lookup(const LookupFn& func, const std::string& domain);

// Map from probed host name to its A record texts (hosts with none are left
// out); possibly empty.
record::Value _scan_service_hosts(const std::string& domain, const dns::DNSCore& dns,
                                  const std::vector<std::string>& hosts);
// Map from probed host name to its CNAME targets, or no value when empty.
record::Value _scan_service_cname(const std::string& domain, const dns::DNSCore& dns,
                                  const std::vector<std::string>& hosts);
// Map from each address of "A" then "AAAA" to its reverse lookup result, or no
// value when there is none.
record::Value _reverse_from_a_records(const record::ResultsRecord& results,
                                      const dns::DNSCore& dns);
// Map from alias candidate to its CNAME targets, in candidate order, or no
// value when none has one.
record::Value _discover_light_cnames(const record::ResultsRecord& results, const dns::DNSCore& dns,
                                     const std::vector<std::string>& service_hosts);

} // namespace quorvane::scan
