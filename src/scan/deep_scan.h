#pragma once
// The deep scan: fifteen steps over one domain that fill a scan results record.
//
// deep_scan runs on one background thread; it creates its own DNSCore and
// touches nothing shared but the progress callback, which it calls on that
// same thread after each completed step.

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

// Called as progress(done, total) after each completed step.
using ProgressCallback = std::function<void(int done, int total)>;

struct ScanOptions {
    // Where the scan's DNSCore sends its questions (and how many probes it
    // keeps in flight).
    dns::DnsCoreOptions dns;
    // Pause after each completed step, spacing the progress updates.
    std::chrono::milliseconds pause{50};
};

// Scans domain (already trimmed; lower-cased here). Returns the complete
// record of sixteen keys, or a record holding only "ERROR" when one of the
// seven record lookups failed. A failure outside the guarded steps escapes as
// an exception.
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
