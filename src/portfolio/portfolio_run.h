#pragma once
// A portfolio run: many domains from a list, scanned a few at a time, one
// JSON line each (result_line.h), under limits shared by the whole run.
//
// The list is streamed: a domain is read when a worker is free for it, and
// everything the scan of a domain made is freed once its line is written, so
// memory does not grow with the list (only the keys of names already read
// are kept, to skip repeats).
//
// Limits over the whole run: at most max_in_flight queries in flight, at most
// domains_in_flight domains open, and at most qps queries a second to each
// resolver address (those the run's configuration names: its primary and
// fallback resolvers and its resolv.conf's) and auth_qps to any other server
// address (the domains' own name servers, the root servers), handed out
// first come, first served whatever the domain (dns::QueryGate). The
// queries of every domain's scan and reports are tasks of one executor
// (exec/executor.h) whose cap is max_in_flight; each scan may use all of it,
// so the domains still asking take up the share of those that are not. A
// query waiting for its server's turn at the gate holds no part of that cap
// meanwhile (exec::SlotRelease).
//
// Stopping: once the stop token is requested (or the output refuses a line),
// no further domain is started and the lookups in flight end early; the
// domains they belonged to get no line, so a resumed run scans them again.
// Every line written is whole.
//
// The engine does not print: progress goes to a callback, on the calling
// thread, after each line and at least every 250 ms.

#include <chrono>
#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/catalogue.h"
#include "portfolio/domain_list.h"
#include "portfolio/line_output.h"
#include "portfolio/shard.h"
#include "record/value.h"
#include "scan/deep_scan.h"

namespace quorvane::portfolio {

// The default paces. A third of the published per-client limit of the
// busiest built-in public resolver (1,500 queries a second per client
// address), applied to each resolver; the others built in publish no figure.
// The domains' own servers, smaller as a rule, get a tenth of that.
inline constexpr double RESOLVER_QPS = 500;
inline constexpr double SERVER_QPS = 50;

// The questions a scan of one domain sends its resolvers, about: what the
// estimate of a run's length reckons with (a scan of a domain that answers
// everything sends some seventy; one whose servers answer for it, fewer).
inline constexpr double RESOLVER_QUESTIONS_PER_DOMAIN = 70;

struct RunOptions {
    // How each domain is scanned. Its pause and its session are not used (a
    // portfolio run reports no per-step progress; each domain's session is
    // made from the runtime, with the run's stop and gate and a memory of
    // the domain's own). max_in_flight 1 walks each domain's steps one lookup
    // at a time; any other value lets a scan use the whole run's cap.
    scan::ScanOptions scan;
    std::size_t max_in_flight = 64;
    std::size_t domains_in_flight = 16;
    double qps = RESOLVER_QPS;    // per resolver address; 0: no limit
    double auth_qps = SERVER_QPS; // per address of any other server; 0: no limit
    std::optional<Shard> shard;
    // Report kinds run for each domain, in this order, after its scan: ids of
    // the catalogue's entries (null: the program's own catalogue). Each report
    // asks its questions through the run's stop, gate and executor, with the
    // question memory of the domain's scan, and reads the domain's record.
    std::vector<std::string> reports;
    const catalogue::Catalogue* catalogue = nullptr;
    // Counts in RunSummary::reached the lines with a finding of these reports
    // at least as grave as this level.
    std::optional<findings::Level> fail_on;
    // Whether the run keeps the root servers' referrals for their TTL, shared
    // by all its domains (the runtime's dns::DelegationCache). Off only to
    // measure what the cache saves.
    bool delegation_cache = true;
    // The program's runtime: its executor carries the run's questions (its
    // cap should be max_in_flight) and its jobs' executor the open domains
    // (its cap at least domains_in_flight). None: the run makes its own.
    const dns::Runtime* runtime = nullptr;
};

struct RunProgress {
    std::size_t done = 0;   // lines written
    std::size_t failed = 0; // of them, with status error or failed
    std::size_t total = 0;  // domains to scan, when known
    bool total_known = false;
    std::chrono::steady_clock::duration elapsed{};
};

struct RunSummary {
    std::size_t ok = 0, errors = 0, failed = 0; // lines written, by status
    std::size_t already_done = 0;               // a complete line in the resumed file
    std::size_t other_shard = 0;                // in another shard
    std::size_t repeated = 0;                   // listed again
    std::size_t malformed = 0;                  // lines that hold no usable name
    bool interrupted = false;                   // the stop token ended the run early
    bool list_read_failed = false;              // the list ended with a read error
    std::string write_error;                    // the output refused a line: why
    std::size_t reached = 0; // lines written with a finding at RunOptions::fail_on or graver
    std::size_t written() const { return ok + errors + failed; }
};

// A scan of one domain (scan::deep_scan_result without progress, by default).
using ScanFunction =
    std::function<scan::ScanResult(const std::string& domain, const scan::ScanOptions& options)>;

struct RunHooks {
    // The {} initialisers let callers name only the hooks they set.
    ScanFunction scan{}; // empty: scan::deep_scan_result
    std::function<void(const RunProgress&)> progress{};
};

// Runs the list to its end (or the stop) and writes a line per domain scanned
// to out, skipping the domains whose "domain" literal is in done (a resumed
// file's) and those of other shards. total, when known, is what
// count_to_scan gave. Call from one thread; the domains are scanned by the
// tasks of an executor of domains_in_flight, and every one has ended (bar
// lookups it abandoned, which end on their own) when it returns.
RunSummary run_portfolio(DomainList& list, LineOutput& out,
                         const std::unordered_set<std::string>& done, const RunOptions& options,
                         const RunHooks& hooks, std::stop_token stop,
                         std::optional<std::size_t> total = std::nullopt);

// How many domains a run over the list would scan: distinct, well-formed,
// in the shard and not done. Reads in to its end.
std::size_t count_to_scan(std::istream& in, const std::optional<Shard>& shard,
                          const std::unordered_set<std::string>& done);

} // namespace quorvane::portfolio
