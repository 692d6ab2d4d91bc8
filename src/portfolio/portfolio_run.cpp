#include "portfolio/portfolio_run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "dns/client/query_gate.h"
#include "dns/dns_core.h"
#include "dns/query_memory.h"
#include "exec/executor.h"
#include "exec/parallel.h"
#include "export/formats.h"
#include "portfolio/result_line.h"

namespace quorvane::portfolio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PROGRESS_TICK = std::chrono::milliseconds(250);

// The run's gate: each resolver the configuration names at qps, every other
// server at auth_qps.
std::shared_ptr<dns::QueryGate> gate_for(const RunOptions& options) {
    const dns::ResolverConfig& config = options.scan.dns;
    std::unordered_map<std::string, double> resolvers;
    const auto add = [&](const dns::ResolverProfile& profile) {
        for (const auto& server : profile.servers) {
            resolvers[server.text()] = options.qps;
        }
    };
    add(dns::ResolverProfile::from_servers(config.primary, 0, 0));
    add(dns::ResolverProfile::from_servers(config.fallback, 0, 0));
    try {
        add(dns::ResolverProfile::from_system(config.resolv_conf, 0, 0, config.system_port));
    } catch (const dns::ResolverConfigError&) {
        // No system resolver to pace: its lookups fail on their own.
    }
    return std::make_shared<dns::QueryGate>(options.auth_qps, resolvers);
}

// What the workers share. mutex_ guards the list, the summary and the
// counts; the output serialises its own writes.
class Run {
public:
    Run(DomainList& list, LineOutput& out, const std::unordered_set<std::string>& done,
        const RunOptions& options, const RunHooks& hooks, std::stop_token stop)
        : list_(list), out_(out), done_(done), options_(options), hooks_(hooks),
          relay_(stop, [this] { stop_.request_stop(); }) {
        scan_options_ = options.scan;
        scan_options_.pause = std::chrono::milliseconds(0);
        // Every scan's questions, and every report's, are tasks of one
        // executor, the runtime's: its cap is the run's cap on queries in
        // flight, whichever domains ask them. Each scan has a lane of its own
        // that may use the whole cap, so a domain with nothing to ask leaves
        // its share to the others.
        const std::size_t cap = std::max<std::size_t>(1, options.max_in_flight);
        if (options.runtime == nullptr) {
            own_runtime_.emplace(cap, options.domains_in_flight);
        }
        runtime_ = options.runtime != nullptr ? options.runtime : &*own_runtime_;
        dns::Session& session = scan_options_.session;
        session = runtime_->session(stop_.get_token(), gate_for(options));
        session.memory.reset(); // each domain has its own
        if (!options.delegation_cache) {
            session.delegations.reset();
        }
        if (scan_options_.max_in_flight > 1) {
            scan_options_.max_in_flight = cap;
        }
        report_config_ = std::make_shared<const dns::ResolverConfig>(scan_options_.dns);
        if (!hooks_.scan) {
            hooks_.scan = [](const std::string& domain, const scan::ScanOptions& o) {
                return scan::deep_scan_result(domain, {}, o);
            };
        }
    }

    RunSummary run(std::optional<std::size_t> total);

private:
    void work();
    std::optional<ListedDomain> take();
    DomainResult scan_one(const ListedDomain& domain) const;
    RunProgress progress() const;

    DomainList& list_;
    LineOutput& out_;
    const std::unordered_set<std::string>& done_;
    const RunOptions& options_;
    RunHooks hooks_;
    scan::ScanOptions scan_options_;
    std::shared_ptr<const dns::ResolverConfig> report_config_;
    std::optional<dns::Runtime> own_runtime_; // when the caller gives none
    const dns::Runtime* runtime_ = nullptr;
    std::stop_source stop_;
    std::stop_callback<std::function<void()>> relay_;
    Clock::time_point started_ = Clock::now();
    std::optional<std::size_t> total_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    RunSummary summary_;
    std::size_t working_ = 0;
    bool stopped_early_ = false; // a domain was left unscanned or cut short
};

std::optional<ListedDomain> Run::take() {
    const std::lock_guard lock(mutex_);
    for (;;) {
        if (stop_.stop_requested()) {
            stopped_early_ = true;
            return std::nullopt;
        }
        auto domain = list_.next();
        if (!domain) {
            return std::nullopt;
        }
        if (options_.shard && !in_shard(domain->name, *options_.shard)) {
            ++summary_.other_shard;
            continue;
        }
        if (!done_.empty() && done_.contains(exporting::json_string(domain->name))) {
            ++summary_.already_done;
            continue;
        }
        return domain;
    }
}

DomainResult Run::scan_one(const ListedDomain& domain) const {
    DomainResult result;
    result.domain = domain.name;
    result.started = std::chrono::system_clock::now();
    const auto t0 = Clock::now();
    try {
        // The domain is one job: its scan and its reports share one memory,
        // so a report asks nothing the scan (or a report before it) asked.
        scan::ScanOptions job = scan_options_;
        job.session.memory = std::make_shared<dns::QueryMemory>();
        scan::ScanResult scanned = hooks_.scan(domain.name, job);
        record::ResultsRecord& record = scanned.record;
        if (record::map_find(record, "ERROR")) {
            result.status = DomainStatus::Error;
            result.cause = scanned.error_cause.value_or(catalogue::Cause::Other);
        }
        // The reports run in order, each as one task of the run's executor:
        // its lookups count against the run's cap, and so do its parallel
        // probes (the job's session hands them the same executor).
        const auto& kinds = options_.reports;
        const catalogue::Catalogue& catalogue =
            options_.catalogue ? *options_.catalogue : catalogue::Catalogue::builtin();
        std::vector<const catalogue::Entry*> entries;
        for (const auto& kind : kinds) {
            entries.push_back(catalogue.find(kind));
            if (entries.back() == nullptr) {
                throw std::invalid_argument("unknown report kind '" + kind + "'");
            }
        }
        auto results = exec::ordered_parallel_map<catalogue::CheckResult>(
            runtime_->executor(), kinds.size(), 1, [&](std::size_t i) {
                const catalogue::Entry* entry = entries[i];
                const dns::DNSCore core(report_config_, job.session);
                return entry->run({core, domain.name, {}, [&record] { return record; }});
            });
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (entries[i]->graded) {
                result.checks.emplace_back(kinds[i], std::move(results[i].findings));
            }
            result.reports.emplace_back(kinds[i], std::move(results[i].lines));
        }
        result.record = std::move(record);
    } catch (const std::exception& e) {
        result.status = DomainStatus::Failed;
        result.message = e.what();
        result.record.reset();
        result.reports.clear();
        result.checks.clear();
        result.cause.reset();
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return result;
}

void Run::work() {
    while (auto domain = take()) {
        DomainResult result = scan_one(*domain);
        if (stop_.stop_requested()) {
            // Its lookups were cut short: no line, so a resumed run scans it again.
            const std::lock_guard lock(mutex_);
            stopped_early_ = true;
            break;
        }
        const std::string line = result_line(result);
        const DomainStatus status = result.status;
        const bool reached =
            options_.fail_on &&
            std::any_of(result.checks.begin(), result.checks.end(), [this](const auto& check) {
                for (const auto& f : check.second) {
                    if (findings::reaches(f.grade, *options_.fail_on)) {
                        return true;
                    }
                }
                return false;
            });
        result = {}; // the record is freed before the next domain is taken
        std::string error;
        if (!out_.write_line(line, error)) {
            const std::lock_guard lock(mutex_);
            if (summary_.write_error.empty()) {
                summary_.write_error = error;
            }
            stop_.request_stop();
            break;
        }
        const std::lock_guard lock(mutex_);
        (status == DomainStatus::Ok      ? summary_.ok
         : status == DomainStatus::Error ? summary_.errors
                                         : summary_.failed) += 1;
        summary_.reached += reached ? 1 : 0;
        changed_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    --working_;
    changed_.notify_all();
}

RunProgress Run::progress() const {
    RunProgress p;
    p.done = summary_.written();
    p.failed = summary_.errors + summary_.failed;
    p.total_known = total_.has_value();
    p.total = total_.value_or(0);
    p.elapsed = Clock::now() - started_;
    return p;
}

RunSummary Run::run(std::optional<std::size_t> total) {
    total_ = total;
    // The domains open at once are jobs of the runtime (see dns::Runtime).
    const std::size_t domains = std::max<std::size_t>(1, options_.domains_in_flight);
    {
        exec::Executor& executor = runtime_->jobs();
        exec::Lane lane(executor, domains);
        {
            const std::lock_guard lock(mutex_);
            working_ = domains;
        }
        for (std::size_t i = 0; i < domains; ++i) {
            // Each task takes domains until the list ends or the run stops.
            // The lane is never stopped while they are queued, so every one
            // runs and counts itself out.
            lane.submit([this](std::stop_token) { work(); });
        }
        std::unique_lock lock(mutex_);
        while (working_ > 0) {
            if (executor.threads() == 0 && lane.queued() > 0) {
                // The system gave the executor no thread: this one works.
                lock.unlock();
                (void)lane.run_one_here();
                lock.lock();
                continue;
            }
            changed_.wait_for(lock, PROGRESS_TICK);
            if (hooks_.progress) {
                const RunProgress p = progress();
                lock.unlock();
                hooks_.progress(p);
                lock.lock();
            }
        }
    }
    const std::lock_guard lock(mutex_);
    if (hooks_.progress) {
        hooks_.progress(progress());
    }
    summary_.repeated = list_.repeated();
    summary_.malformed = list_.malformed();
    summary_.list_read_failed = list_.read_failed();
    summary_.interrupted = stopped_early_ && summary_.write_error.empty();
    return summary_;
}

} // namespace

RunSummary run_portfolio(DomainList& list, LineOutput& out,
                         const std::unordered_set<std::string>& done, const RunOptions& options,
                         const RunHooks& hooks, std::stop_token stop,
                         std::optional<std::size_t> total) {
    Run run(list, out, done, options, hooks, std::move(stop));
    return run.run(total);
}

std::size_t count_to_scan(std::istream& in, const std::optional<Shard>& shard,
                          const std::unordered_set<std::string>& done) {
    DomainList list(in);
    std::size_t count = 0;
    while (const auto domain = list.next()) {
        if (shard && !in_shard(domain->name, *shard)) {
            continue;
        }
        if (!done.empty() && done.contains(exporting::json_string(domain->name))) {
            continue;
        }
        ++count;
    }
    return count;
}

} // namespace quorvane::portfolio
