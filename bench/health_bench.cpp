// Zone health benchmark: the report on a two-server zone of the scripted
// loopback world, every server answering after a fixed delay, once with both
// servers well and once with the second server silent. For each it prints the
// wall time, the queries every server got, and the round trips measured
// (wall time over the delay; for the silent server after taking off the one
// probe time limit it may cost). Exits non-zero when the report does not find
// what it should.
//
//   health_bench [DELAY_MS ...]   (default 20 50)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_args.h"
#include "dns/health/zone_health.h"
#include "support/dns_test_world.h"

using namespace std::chrono;
using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::Grade;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;

namespace {

constexpr int RUNS = 3;
const std::string ZONE = "z.test";
// The probe time limit at the world's time scale (3 s at scale 1).
constexpr double PROBE_LIMIT_MS = 3000.0;

void serve(DnsTestWorld& world, bool silent) {
    world.time_scale = 1.0;
    world.delegate(ZONE);
    const std::vector<std::string> ns = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                         ZONE + ". 300 IN NS ns2." + ZONE + "."};
    world.root.on(ZONE, "NS",
                  {.answer = ns,
                   .additional = {"ns1." + ZONE + ". 300 IN A 127.0.0.15",
                                  "ns2." + ZONE + ". 300 IN A 127.0.0.16"}});
    for (auto* server : {&world.auth1, &world.auth2}) {
        server->on(ZONE, "SOA",
                   {.answer = {ZONE + ". 300 IN SOA ns1." + ZONE + ". h." + ZONE +
                               ". 1 7200 900 1209600 3600"}});
        server->on(ZONE, "NS", {.answer = ns});
    }
    if (silent) {
        world.auth2.set_default({.action = Action::NoReply});
        world.auth2.on(ZONE, "SOA", {.action = Action::NoReply});
        world.auth2.on(ZONE, "NS", {.action = Action::NoReply});
    }
}

std::size_t queries(const DnsTestWorld& w) {
    return w.primary1.queries().size() + w.primary2.queries().size() + w.fallback.queries().size() +
           w.root.queries().size() + w.auth1.queries().size() + w.auth2.queries().size() +
           w.system.queries().size();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> delays = quorvane::bench::delays_from(argc, argv, {20, 50});
    int status = 0;
    std::printf("%-22s %8s %12s %9s %12s\n", "zone", "delay", "wall (ms)", "queries",
                "round trips");
    for (const bool silent : {false, true}) {
        for (const int delay : delays) {
            double best = 1e12;
            std::size_t sent = 0;
            for (int run = 0; run < RUNS; ++run) {
                DnsTestWorld world;
                serve(world, silent);
                for (auto* s : {&world.primary1, &world.primary2, &world.fallback, &world.root,
                                &world.auth1, &world.auth2, &world.system}) {
                    s->set_reply_delay(milliseconds(delay));
                }
                const auto start = steady_clock::now();
                const auto health = check_zone_health(world.core(), ZONE);
                const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
                const bool found =
                    std::any_of(health.findings.begin(), health.findings.end(), [](const auto& f) {
                        return f.id == "authoritative" && f.level == Grade::Fail &&
                               f.server == "ns2." + ZONE;
                    });
                if (found != silent) {
                    std::fprintf(stderr, "%s: the silent server was %sfound\n",
                                 silent ? "silent" : "clean", found ? "" : "not ");
                    status = 1;
                }
                best = std::min(best, ms);
                sent = queries(world);
            }
            const double waiting = best - (silent ? PROBE_LIMIT_MS : 0.0);
            std::printf("%-22s %6d ms %12.1f %9zu %12.2f\n",
                        silent ? "two, second silent" : "two servers", delay, best, sent,
                        waiting / delay);
        }
    }
    return status;
}
