// Deep scan benchmark: the full scan of a realistic fixture domain, served by
// scripted loopback servers that answer after a fixed delay, run one lookup at
// a time and with concurrent probes. Prints wall time, queries sent and the
// ratio; exits non-zero when the two records differ.
//
//   scan_bench [DELAY_MS]   (default 20)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture_domain.h"
#include "scan/deep_scan.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

using namespace std::chrono;
using quorvane::testing::ScriptedDnsServer;

namespace {

struct World {
    ScriptedDnsServer primary{"127.0.0.61"};
    ScriptedDnsServer fallback{"127.0.0.62"};
    ScriptedDnsServer root{"127.0.0.63"};

    std::size_t queries() const {
        return primary.queries().size() + fallback.queries().size() + root.queries().size();
    }
    const quorvane::testing::TempFile resolv_conf =
        quorvane::testing::TempFile::with("nameserver " + primary.address() + "\n");

    void clear() {
        primary.clear_queries();
        fallback.clear_queries();
        root.clear_queries();
    }
};

struct Run {
    quorvane::record::ResultsRecord record;
    double seconds;
    std::size_t queries;
};

Run run(World& world, std::size_t concurrency) {
    quorvane::scan::ScanOptions options;
    options.dns.primary = {world.primary.endpoint()};
    options.dns.fallback = {world.fallback.endpoint()};
    options.dns.root_servers = {world.root.endpoint()};
    // The system configuration names the primary: nothing leaves loopback.
    options.dns.resolv_conf = world.resolv_conf.path();
    options.dns.system_port = world.primary.port();
    options.dns.probe_concurrency = concurrency;
    options.pause = milliseconds(0);
    world.clear();
    const auto start = steady_clock::now();
    auto record = quorvane::scan::deep_scan("bench.example.test", {}, options);
    const double seconds = duration<double>(steady_clock::now() - start).count();
    return {std::move(record), seconds, world.queries()};
}

} // namespace

int main(int argc, char** argv) {
    const int delay_ms = argc > 1 ? std::atoi(argv[1]) : 20;
    World world;
    quorvane::bench::serve_fixture_domain(world.primary, "bench.example.test");
    for (auto* s : {&world.primary, &world.fallback, &world.root}) {
        s->set_reply_delay(milliseconds(delay_ms));
    }

    const Run sequential = run(world, 1);
    const Run concurrent = run(world, 16);
    const bool same = sequential.record == concurrent.record;

    std::printf("deep scan of a fixture domain, every reply delayed %d ms\n", delay_ms);
    std::printf("  one at a time: %8.3f s  %4zu queries\n", sequential.seconds, sequential.queries);
    std::printf("  concurrent:    %8.3f s  %4zu queries\n", concurrent.seconds, concurrent.queries);
    std::printf("  speed-up:      %8.2fx\n", sequential.seconds / concurrent.seconds);
    std::printf("  records identical: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
