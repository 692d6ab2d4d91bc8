// Portfolio benchmark: a run over generated domains (scan --from's engine)
// against scripted loopback servers that answer every query after a fixed
// delay. Prints domains per second, queries per domain, how close the run
// comes to the bound the in-flight cap sets (queries x delay / cap), and the
// peak memory (RSS) of runs over the small and the large list, and the most
// queries the servers saw waiting at once against the cap, without and with
// reports (the DNSSEC walk among them) and paced, each beside the most
// threads the run had at once and their bound, and the root questions per
// 1,000 domains with and without the delegation cache, and for the same
// domains scanned again on one runtime. First, a model of a paced run: how
// fast the domains of free servers go while others wait for a shared, slowly
// paced server, with that wait holding an executor slot and giving it back.
//
// The servers run in a child process, so their own tables and their record
// of every query stay out of the figures.
//
//   portfolio_bench [DOMAINS [LARGE_DOMAINS [DELAY_MS]]]   (default 2000 20000 20)

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dns/client/query_gate.h"
#include "dns/session.h"
#include "exec/executor.h"
#include "portfolio/domain_list.h"
#include "portfolio/line_output.h"
#include "portfolio/portfolio_run.h"
#include "support/fixture_domain.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

using namespace std::chrono;
using quorvane::testing::ScriptedDnsServer;

namespace {

constexpr std::size_t DEFAULT_CAP = 64;

std::string name(std::size_t i) {
    char text[48];
    std::snprintf(text, sizeof text, "d%05zu.bench.test", i);
    return text;
}

// Serves the fixture domain under each of the first `fixture` names (every
// other name gets empty answers) until the control pipe closes; answers each
// byte read with the number of queries since the last one, those to the root,
// and the most that were waiting at once over all three servers.
[[noreturn]] void serve(int control, int answer, std::size_t fixture, int delay_ms) {
    ScriptedDnsServer primary{"127.0.0.71"};
    ScriptedDnsServer fallback{"127.0.0.72"};
    ScriptedDnsServer root{"127.0.0.73"};
    for (std::size_t i = 0; i < fixture; ++i) {
        quorvane::testing::serve_fixture_domain(primary, name(i));
    }
    // As the real root servers do: every question about a name under test.
    // is handed on to that zone's servers.
    root.set_default({.authority = {"test. 172800 IN NS a.tld.test."}, .authoritative = false});
    for (auto* s : {&primary, &fallback, &root}) {
        s->set_reply_delay(milliseconds(delay_ms));
    }
    const unsigned short ports[3] = {primary.port(), fallback.port(), root.port()};
    if (write(answer, ports, sizeof ports) != sizeof ports) {
        _exit(1);
    }
    char c;
    while (read(control, &c, 1) == 1) {
        std::size_t count[3] = {0, root.queries().size(),
                                ScriptedDnsServer::max_in_flight_in_process()};
        ScriptedDnsServer::clear_in_flight_peak_in_process();
        for (auto* s : {&primary, &fallback, &root}) {
            count[0] += s->queries().size();
            s->clear_queries();
        }
        if (write(answer, count, sizeof count) != sizeof count) {
            _exit(1);
        }
    }
    _exit(0);
}

long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

int process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return -1;
}

// The most threads the process had at once while it lived, sampled every
// millisecond (the sampler's own thread not counted).
class ThreadPeak {
public:
    ThreadPeak()
        : sampler_([this] {
              while (!done_) {
                  most_ = std::max(most_.load(), process_threads() - 1);
                  std::this_thread::sleep_for(milliseconds(1));
              }
          }) {}
    int stop() {
        done_ = true;
        sampler_.join();
        return most_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> most_{0};
    std::thread sampler_;
};

struct Figures {
    double seconds = 0;
    std::size_t domains = 0;
    std::size_t queries = 0;
    std::size_t root_queries = 0;
    std::size_t peak_in_flight = 0; // the most queries the servers saw waiting at once
    long peak_kb = 0;
    int peak_threads = 0; // the most threads of the run at once, the calling thread's included
};

Figures run(std::size_t count, const unsigned short ports[3], int control, int answer,
            std::size_t cap, bool delegation_cache = true,
            const std::vector<std::string>& reports = {}, double qps = 0,
            const quorvane::dns::Runtime* runtime = nullptr) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        list += name(i) + "\n";
    }
    const auto resolv_conf = quorvane::testing::TempFile::with("nameserver 127.0.0.71\n");
    std::ofstream devnull("/dev/null");
    quorvane::portfolio::LineOutput out = quorvane::portfolio::LineOutput::to_stream(devnull);
    quorvane::portfolio::RunOptions options;
    options.scan.dns.primary = {"127.0.0.71:" + std::to_string(ports[0])};
    options.scan.dns.fallback = {"127.0.0.72:" + std::to_string(ports[1])};
    options.scan.dns.root_servers = {"127.0.0.73:" + std::to_string(ports[2])};
    options.scan.dns.resolv_conf = resolv_conf.path();
    options.scan.dns.system_port = ports[0];
    options.scan.max_in_flight = cap;
    options.max_in_flight = cap;
    options.qps = qps; // 0: the cap alone bounds the run
    options.auth_qps = qps;
    options.delegation_cache = delegation_cache;
    options.reports = reports;
    options.runtime = runtime;

    std::istringstream in(list);
    list.clear();
    list.shrink_to_fit();
    quorvane::portfolio::DomainList domains(in);
    reset_peak_rss();
    const auto start = steady_clock::now();
    ThreadPeak threads;
    const auto summary = quorvane::portfolio::run_portfolio(domains, out, {}, options, {}, {});
    Figures f;
    f.peak_threads = threads.stop();
    f.seconds = duration<double>(steady_clock::now() - start).count();
    f.peak_kb = peak_rss_kb();
    f.domains = summary.written();
    char c = 'c';
    std::size_t counts[3];
    if (write(control, &c, 1) != 1 || read(answer, counts, sizeof counts) != sizeof counts) {
        std::fprintf(stderr, "the server process is gone\n");
        std::exit(1);
    }
    f.queries = counts[0];
    f.root_queries = counts[1];
    f.peak_in_flight = counts[2];
    return f;
}

// A paced run modelled without servers: each domain is one lookup, a task of
// an executor of cap PACED_CAP that waits for its server's turn at the gate
// and then holds its slot for the reply's delay. One domain in four asks the
// server they all share, paced at PACED_QPS; the others ask servers of their
// own. Seconds until the domains of their own servers are done, and all.
struct Paced {
    double own_seconds = 0;
    double all_seconds = 0;
    std::size_t threads = 0;
};

constexpr std::size_t PACED_DOMAINS = 400;
constexpr std::size_t PACED_CAP = 8;
constexpr double PACED_QPS = 50;

Paced paced_run(quorvane::exec::Waits waits, int delay_ms) {
    quorvane::dns::QueryGate gate(PACED_QPS);
    quorvane::exec::Executor executor(PACED_CAP, waits);
    quorvane::exec::Lane lane(executor);
    std::atomic<std::size_t> own_left{PACED_DOMAINS - (PACED_DOMAINS + 3) / 4};
    std::atomic<std::size_t> left{PACED_DOMAINS};
    std::atomic<long> own_done_ns{0};
    std::atomic<long> all_done_ns{0};
    const auto start = steady_clock::now();
    const auto since_start = [start] {
        return duration_cast<nanoseconds>(steady_clock::now() - start).count();
    };
    for (std::size_t i = 0; i < PACED_DOMAINS; ++i) {
        lane.submit([&, i](std::stop_token) {
            const bool shared = i % 4 == 0;
            // Only the gate sees these addresses: nothing is sent.
            (void)gate.wait_turn(shared ? "127.0.0.80" : "127.0.1.80:" + std::to_string(i));
            std::this_thread::sleep_for(milliseconds(delay_ms));
            if (!shared && --own_left == 0) {
                own_done_ns = since_start();
            }
            if (--left == 0) {
                all_done_ns = since_start();
            }
        });
    }
    while (left > 0) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    return {static_cast<double>(own_done_ns) / 1e9, static_cast<double>(all_done_ns) / 1e9,
            executor.threads()};
}

void paced_figures(int delay_ms) {
    const std::size_t own = PACED_DOMAINS - (PACED_DOMAINS + 3) / 4;
    std::printf("paced waits: %zu domains, one in four asking a server shared at --qps %.0f, "
                "the others their own; cap %zu, %d ms a reply\n",
                PACED_DOMAINS, PACED_QPS, PACED_CAP, delay_ms);
    for (const auto waits :
         {quorvane::exec::Waits::KeepSlots, quorvane::exec::Waits::GiveSlotsBack}) {
        const Paced p = paced_run(waits, delay_ms);
        std::printf("  the wait %s: own servers' %zu domains in %.2f s (%.0f domains/s), "
                    "all in %.2f s, %zu threads\n",
                    waits == quorvane::exec::Waits::KeepSlots ? "holding its slot   "
                                                              : "giving its slot back",
                    own, p.own_seconds, static_cast<double>(own) / p.own_seconds, p.all_seconds,
                    p.threads);
    }
}

constexpr std::size_t PACED_RUN_DOMAINS = 50;
constexpr double PACED_RUN_QPS = 500;

// The most queries in flight beside the cap, and the most threads of the run
// beside their bound: the cap, the threads for released waits (one a core),
// one per open domain and the calling thread.
void print_in_flight(const char* label, const Figures& f, std::size_t cap) {
    const quorvane::exec::Executor probe(cap);
    const std::size_t domains = quorvane::portfolio::RunOptions{}.domains_in_flight;
    const std::size_t bound = probe.max_threads() + domains + 1;
    std::printf("%squeries in flight at once: at most %zu (cap %zu); threads at once: at most %d "
                "(bound %zu: cap %zu + %zu for waits + %zu open domains + 1)\n",
                label, f.peak_in_flight, cap, f.peak_threads, bound, cap, probe.max_threads() - cap,
                domains);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t small = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
    const std::size_t large = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
    const int delay_ms = argc > 3 ? std::atoi(argv[3]) : 20;
    // Each figure shows as soon as it is known, even on a long run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    paced_figures(delay_ms);

    int to_server[2];
    int from_server[2];
    if (pipe(to_server) != 0 || pipe(from_server) != 0) {
        return 1;
    }
    const pid_t server = fork();
    if (server == 0) {
        close(to_server[1]);
        close(from_server[0]);
        serve(to_server[0], from_server[1], small, delay_ms);
    }
    close(to_server[0]);
    close(from_server[1]);
    unsigned short ports[3];
    if (read(from_server[0], ports, sizeof ports) != sizeof ports) {
        return 1;
    }

    std::printf("portfolio_bench: %d ms a reply, --max-in-flight %zu, --qps 0\n", delay_ms,
                DEFAULT_CAP);
    const Figures f = run(small, ports, to_server[1], from_server[0], DEFAULT_CAP);
    const double per_domain = static_cast<double>(f.queries) / static_cast<double>(f.domains);
    const double bound = static_cast<double>(f.queries) * delay_ms / 1000.0 / DEFAULT_CAP;
    std::printf("%zu domains in %.1f s: %.1f domains/s, %.1f queries a domain\n", f.domains,
                f.seconds, static_cast<double>(f.domains) / f.seconds, per_domain);
    std::printf("the cap's bound (queries x delay / cap) %.1f s: the run reaches %.0f%% of it "
                "(goal >= 70%%)\n",
                bound, 100.0 * bound / f.seconds);
    std::printf("peak memory (RSS) over %zu domains: %.1f MB\n", f.domains,
                static_cast<double>(f.peak_kb) / 1024.0);
    print_in_flight("", f, DEFAULT_CAP);
    constexpr std::size_t REPORT_CAP = 4;
    const Figures reported = run(std::min<std::size_t>(small, 100), ports, to_server[1],
                                 from_server[0], REPORT_CAP, true, {"summary", "dnssec-chain"});
    std::printf("with --with-reports summary,dnssec-chain over %zu domains: at most %zu queries "
                "in flight at once (cap %zu), %.1f queries a domain\n",
                reported.domains, reported.peak_in_flight, REPORT_CAP,
                static_cast<double>(reported.queries) / static_cast<double>(reported.domains));
    print_in_flight("  with them, ", reported, REPORT_CAP);
    // Paced as a run against one resolver is by default: every lookup waits
    // for its turn there, most of them with their slots given back.
    const Figures paced = run(std::min<std::size_t>(small, PACED_RUN_DOMAINS), ports, to_server[1],
                              from_server[0], DEFAULT_CAP, true, {}, PACED_RUN_QPS);
    std::printf("paced at --qps %.0f (every query to one resolver) over %zu domains in %.1f s: "
                "%.0f queries a second\n",
                PACED_RUN_QPS, paced.domains, paced.seconds,
                static_cast<double>(paced.queries) / paced.seconds);
    print_in_flight("  paced, ", paced, DEFAULT_CAP);
    const Figures uncached = run(small, ports, to_server[1], from_server[0], DEFAULT_CAP, false);
    const auto per_thousand = [](const Figures& x) {
        return 1000.0 * static_cast<double>(x.root_queries) / static_cast<double>(x.domains);
    };
    // A referral proves only the names of its own path (see
    // dns/delegation_cache.h): each name a scan asks about is asked of the
    // root once, whichever domain asked about another name under test.
    std::printf("root queries per 1,000 domains (a root that refers every name to test.): "
                "%.1f with the delegation cache, %.1f without (%zu and %zu in all)\n",
                per_thousand(f), per_thousand(uncached), f.root_queries, uncached.root_queries);
    // The same domains twice on one runtime, as a desktop session scans
    // again: every name a kept referral proves is taken from the cache.
    const std::size_t twice = std::min<std::size_t>(small, 100);
    const quorvane::dns::Runtime runtime(DEFAULT_CAP,
                                         quorvane::portfolio::RunOptions{}.domains_in_flight);
    const Figures first =
        run(twice, ports, to_server[1], from_server[0], DEFAULT_CAP, true, {}, 0, &runtime);
    const Figures second =
        run(twice, ports, to_server[1], from_server[0], DEFAULT_CAP, true, {}, 0, &runtime);
    std::printf("the same %zu domains twice on one runtime: %.1f root queries per 1,000 domains "
                "the first time, %.1f the second\n",
                twice, per_thousand(first), per_thousand(second));
    if (large > 0) {
        const Figures l = run(large, ports, to_server[1], from_server[0], DEFAULT_CAP);
        std::printf("peak memory (RSS) over %zu domains: %.1f MB (goal < 64 MB, flat) in %.1f s\n",
                    l.domains, static_cast<double>(l.peak_kb) / 1024.0, l.seconds);
    }
    close(to_server[1]);
    waitpid(server, nullptr, 0);
    return 0;
}
