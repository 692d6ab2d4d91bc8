// Deep scan benchmark: the full scan of a realistic fixture domain, served by
// scripted loopback servers that answer every query after a fixed delay, run
// one lookup at a time (the walk) and pipelined. For each delay it prints the
// wall time, the queries sent, the distinct questions among them (server,
// name, type) of both, and the round trips measured (wall time / delay); once, the longest
// dependency chain of the fixture in round trips, and how soon after its deciding reply a scan that
// fails at step 1 returns while the rest of its questions go unanswered. Exits non-zero when the
// records differ.
//
//   scan_bench [DELAY_MS ...]   (default 0 20 50)

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench_args.h"
#include "dns/session.h"
#include "scan/deep_scan.h"
#include "scan/steps.h"
#include "support/fixture_domain.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

using namespace std::chrono;
using quorvane::record::ResultsRecord;
using quorvane::record::Value;
using quorvane::scan::ScanOptions;
using quorvane::testing::ScriptedDnsServer;

namespace {

constexpr const char* DOMAIN = "bench.example.test";
constexpr int PIPELINED_RUNS = 5;
// The delay the targets are set at.
constexpr int TARGET_DELAY_MS = 20;

struct World {
    ScriptedDnsServer primary{"127.0.0.61"};
    ScriptedDnsServer fallback{"127.0.0.62"};
    ScriptedDnsServer root{"127.0.0.63"};

    // The system configuration names the primary: nothing leaves loopback.
    const quorvane::testing::TempFile resolv_conf =
        quorvane::testing::TempFile::with("nameserver " + primary.address() + "\n");

    World() { quorvane::testing::serve_fixture_domain(primary, DOMAIN); }

    std::size_t queries() const {
        return primary.queries().size() + fallback.queries().size() + root.queries().size();
    }
    // Questions told apart by server, name (case folded) and type.
    std::size_t distinct_questions() const {
        std::set<std::tuple<std::string, std::string, std::string>> distinct;
        for (const auto* s : {&primary, &fallback, &root}) {
            for (const auto& q : s->queries()) {
                std::string name = q.name;
                for (auto& c : name) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                distinct.emplace(s->endpoint(), name, q.type);
            }
        }
        return distinct.size();
    }
    void clear() {
        primary.clear_queries();
        fallback.clear_queries();
        root.clear_queries();
    }
    void set_delay(int ms) {
        for (auto* s : {&primary, &fallback, &root}) {
            s->set_reply_delay(milliseconds(ms));
        }
    }
    const quorvane::dns::Runtime runtime{ScanOptions{}.max_in_flight};
    ScanOptions options(std::size_t max_in_flight) const {
        ScanOptions options;
        options.dns.primary = {primary.endpoint()};
        options.dns.fallback = {fallback.endpoint()};
        options.dns.root_servers = {root.endpoint()};
        options.dns.resolv_conf = resolv_conf.path();
        options.dns.system_port = primary.port();
        options.pause = milliseconds(0);
        options.max_in_flight = max_in_flight;
        // The program's runtime, without the run's cache unless a case gives
        // one; the scan keeps a question memory of its own.
        options.session = runtime.session();
        options.session.delegations.reset();
        options.session.memory.reset();
        return options;
    }
};

struct Run {
    ResultsRecord record;
    double seconds = 0;
    std::size_t queries = 0;
    std::size_t distinct = 0;
};

Run scan(World& world, std::size_t max_in_flight) {
    world.clear();
    const auto start = steady_clock::now();
    auto record = quorvane::scan::deep_scan(DOMAIN, {}, world.options(max_in_flight));
    const double seconds = duration<double>(steady_clock::now() - start).count();
    return {std::move(record), seconds, world.queries(), world.distinct_questions()};
}

// The run of median wall time out of several.
Run median_scan(World& world, std::size_t max_in_flight, int runs) {
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) {
        all.push_back(scan(world, max_in_flight));
    }
    std::sort(all.begin(), all.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return all[all.size() / 2];
}

// The longest dependency chain of the fixture, in round trips, with nothing
// bounding the questions in flight: every question of every step is asked
// alone, one query at a time, so its queries are its round trips; it starts
// when the values it needs are final (at once when it needs none), and a step's
// value is final when its needs and its questions are. The walk's record
// gives the values the later questions are made from.
int longest_chain(World& world, const ResultsRecord& full) {
    auto options = world.options(1).dns;
    options.probe_concurrency = 1;
    const quorvane::dns::DNSCore dns(options);
    const ResultsRecord nothing_known = {{"domain", Value(DOMAIN)}};

    std::map<std::string, int> final_at; // step key -> round trips until its value is final
    int longest = 0;
    for (const auto& step : quorvane::scan::scan_steps(DOMAIN)) {
        ResultsRecord known = nothing_known;
        int needs_final = 0;
        for (const auto& need : step.needs) {
            known.push_back({need, *quorvane::record::map_find(full, need)});
            needs_final = std::max(needs_final, final_at.at(need));
        }
        const auto at_once = step.questions(nothing_known);
        int end = needs_final;
        for (const auto& question : step.questions(known)) {
            // Asked as soon as one need that calls for it is final.
            int start = needs_final;
            if (std::find(at_once.begin(), at_once.end(), question) != at_once.end()) {
                start = 0;
            } else {
                for (const auto& need : step.needs) {
                    ResultsRecord one = nothing_known;
                    one.push_back({need, *quorvane::record::map_find(full, need)});
                    const auto asked = step.questions(one);
                    if (std::find(asked.begin(), asked.end(), question) != asked.end()) {
                        start = std::min(start, final_at.at(need));
                    }
                }
            }
            world.clear();
            (void)step.ask(dns, question);
            end = std::max(end, start + static_cast<int>(world.queries()));
        }
        final_at[step.key] = end;
        longest = std::max(longest, end);
    }
    return longest;
}

// How long after the deciding reply a scan that fails at step 1 returns, with
// every other question of the scan left unanswered (and so still waiting for
// its time limit), in milliseconds.
double return_after_failure(int delay_ms) {
    World world;
    world.set_delay(delay_ms);
    const std::string gone = std::string("gone.") + DOMAIN;
    world.primary.set_default({.action = quorvane::testing::Action::NoReply});
    world.primary.on(gone, "A", {.action = quorvane::testing::Action::NxDomain});
    const auto record =
        quorvane::scan::deep_scan(gone, {}, world.options(ScanOptions{}.max_in_flight));
    const auto returned = steady_clock::now();
    if (quorvane::record::map_find(record, "ERROR") == nullptr) {
        return -1;
    }
    for (const auto& q : world.primary.queries()) {
        if (q.name == gone + "." && q.type == "A") {
            const auto replied = q.received_at + milliseconds(delay_ms);
            return duration<double, std::milli>(returned - replied).count();
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> delays = quorvane::bench::delays_from(argc, argv, {0, 20, 50});

    World world;
    world.set_delay(0);
    const Run reference = scan(world, 1);
    const int chain = longest_chain(world, reference.record);
    const std::size_t cap = ScanOptions{}.max_in_flight;

    std::printf("Deep scan of %s: one lookup at a time, and pipelined with at most %zu queries\n"
                "in flight (median of %d runs). Round trips: wall time / delay per reply.\n"
                "Longest dependency chain of the fixture: %d round trips.\n\n",
                DOMAIN, cap, PIPELINED_RUNS, chain);
    std::printf("   delay | one at a time                            | pipelined                   "
                "             | speed-up | records\n");
    std::printf("         |  wall time queries distinct round trips |  wall time queries distinct "
                "round trips |          |\n");
    std::printf("  -------+------------------------------------------+-----------------------------"
                "-------------+----------+----------\n");

    bool all_same = true;
    for (const int delay : delays) {
        world.set_delay(delay);
        const Run walk = scan(world, 1);
        ScriptedDnsServer::clear_in_flight_peak_in_process();
        const Run pipelined = median_scan(world, cap, PIPELINED_RUNS);
        const std::size_t peak = ScriptedDnsServer::max_in_flight_in_process();
        const bool same = walk.record == pipelined.record && walk.record == reference.record;
        all_same = all_same && same;

        auto round_trips = [delay](const Run& r) { return r.seconds * 1000.0 / delay; };
        auto trips_text = [&](const Run& r) {
            char text[16];
            if (delay > 0) {
                std::snprintf(text, sizeof text, "%8.1f", round_trips(r));
            } else {
                std::snprintf(text, sizeof text, "%9s", "-");
            }
            return std::string(text);
        };
        std::printf("  %3d ms | %9.3f s %7zu %8zu   %s | %9.3f s %7zu %8zu   %s | %7.2fx | %s\n",
                    delay, walk.seconds, walk.queries, walk.distinct, trips_text(walk).c_str(),
                    pipelined.seconds, pipelined.queries, pipelined.distinct,
                    trips_text(pipelined).c_str(), walk.seconds / pipelined.seconds,
                    same ? "identical" : "DIFFER");
        if (delay == TARGET_DELAY_MS) {
            const double speed_up = walk.seconds / pipelined.seconds;
            const double chains = round_trips(pipelined) / chain;
            std::printf("           at %d ms: %.1fx faster than one at a time (target: at least "
                        "15x); %.1f round trips (target: at most 5), %.2fx the longest chain "
                        "(target: at most 2x);\n           %zu queries for %zu distinct questions "
                        "(target: as many queries as questions)\n",
                        delay, speed_up, round_trips(pipelined), chains, pipelined.queries,
                        pipelined.distinct);
            std::printf("           at most %zu queries in flight at once over every server "
                        "(cap %zu)\n",
                        peak, cap);
        }
    }
    std::printf("\nA scan failing at step 1 (NXDOMAIN after %d ms, every other question left "
                "unanswered)\nreturned %.1f ms after the deciding reply.\n",
                TARGET_DELAY_MS, return_after_failure(TARGET_DELAY_MS));

    // Against a root that hands every name on to test.'s servers, as the real
    // root servers do: the questions the root gets with and without the
    // delegation cache, and for a second scan that shares the first's cache.
    world.set_delay(0);
    world.root.set_default(
        {.authority = {"test. 172800 IN NS a.tld.test."}, .authoritative = false});
    const auto root_queries = [&world](const std::shared_ptr<quorvane::dns::DelegationCache>& cache,
                                       ResultsRecord* record) {
        world.clear();
        ScanOptions options = world.options(ScanOptions{}.max_in_flight);
        options.session.delegations = cache;
        *record = quorvane::scan::deep_scan(DOMAIN, {}, options);
        return world.root.queries().size();
    };
    ResultsRecord without_record, with_record, again_record;
    const std::size_t without = root_queries(nullptr, &without_record);
    const auto cache = std::make_shared<quorvane::dns::DelegationCache>();
    const std::size_t with = root_queries(cache, &with_record);
    const std::size_t again = root_queries(cache, &again_record);
    const bool cache_same = without_record == with_record && with_record == again_record;
    all_same = all_same && cache_same;
    std::printf("\nRoot queries of one scan, the root referring every name to test.: %zu without "
                "the delegation cache,\n%zu with it, %zu for a second scan sharing the cache "
                "(records %s).\n",
                without, with, again, cache_same ? "identical" : "DIFFER");
    if (!all_same) {
        std::printf("\nThe records differ.\n");
    }
    return all_same ? 0 : 1;
}
