// DNSSEC validation benchmark: the chain of trust of a name three labels deep,
// served signed by a scripted loopback server that answers every question
// after a fixed delay. Two shapes: every label a zone cut (sub.example.test,
// four zones from the root down) and a host name below the last cut
// (www.example.test). For each delay it prints the wall time, the questions
// sent and the round trips measured (wall time / delay). Exits non-zero when
// a chain does not validate.
//
//   dnssec_chain_bench [DELAY_MS ...]   (default 0 20)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_args.h"
#include "dns/dnssec/chain.h"
#include "dns/session.h"
#include "support/dnssec_signer.h"
#include "support/scripted_server.h"

using namespace std::chrono;
using quorvane::dns::dnssec::ChainSettings;
using quorvane::dns::dnssec::validate_chain;
using quorvane::dns::dnssec::Verdict;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::SigningKey;

namespace {

constexpr int RUNS = 5;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> sign(const SigningKey& key, const std::vector<std::string>& records) {
    const std::time_t now = std::time(nullptr);
    return key.sign(records, now - 86400, now + 86400);
}

struct World {
    ScriptedDnsServer server{"127.0.0.71"};
    std::vector<std::unique_ptr<SigningKey>> keys; // one key per zone, as KSK and ZSK
    std::filesystem::path anchor = std::filesystem::temp_directory_path() /
                                   ("quorvane-bench-anchor-" + std::to_string(::getpid()));

    World() {
        const std::vector<std::string> zones = {".", "test.", "example.test.", "sub.example.test."};
        for (std::size_t i = 0; i < zones.size(); ++i) {
            keys.push_back(std::make_unique<SigningKey>(zones[i], 257));
            const SigningKey& key = *keys.back();
            server.on(zones[i], "DNSKEY",
                      {.answer = std::vector{key.dnskey()} + sign(key, {key.dnskey()})});
            if (i == 0) {
                std::ofstream(anchor) << key.ds() << "\n";
                continue;
            }
            const SigningKey& parent = *keys[i - 1];
            server.on(zones[i], "NS",
                      {.authority = {zones[i] + " 3600 IN NS ns." + zones[i]},
                       .additional = {"ns." + zones[i] + " 3600 IN A " + server.address()}});
            server.on(zones[i], "DS", {.answer = std::vector{key.ds()} + sign(parent, {key.ds()})});
            const std::vector<std::string> soa = {zones[i] + " 300 IN SOA ns." + zones[i] + " h." +
                                                  zones[i] + " 1 7200 3600 1209600 300"};
            server.on(zones[i], "SOA", {.answer = soa + sign(key, soa)});
        }
        server.on("www.example.test.", "NS", {});
        const std::vector<std::string> a = {"www.example.test. 300 IN A 192.0.2.1"};
        server.on("www.example.test.", "A", {.answer = a + sign(*keys[2], a)});
    }
    ~World() { std::filesystem::remove(anchor); }

    // The program's runtime, as the report runs it; no question memory, so
    // each run's questions reach the server.
    const quorvane::dns::Runtime runtime{32};
    quorvane::dns::Session session() const {
        quorvane::dns::Session s = runtime.session();
        s.delegations.reset();
        s.memory.reset();
        return s;
    }

    ChainSettings settings() const {
        ChainSettings s;
        s.root_servers = {server.endpoint()};
        s.resolvers = {server.endpoint()};
        s.discovered_port = server.port();
        s.trust_anchor = anchor.string();
        s.max_in_flight = 16;
        return s;
    }
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> delays = quorvane::bench::delays_from(argc, argv, {0, 20});
    World world;
    int status = 0;
    std::printf("%-18s %8s %12s %9s %12s\n", "name", "delay", "wall (ms)", "queries",
                "round trips");
    for (const char* name : {"sub.example.test", "www.example.test"}) {
        for (const int delay : delays) {
            world.server.set_reply_delay(milliseconds(delay));
            double best = 1e9;
            std::size_t queries = 0;
            for (int run = 0; run < RUNS; ++run) {
                world.server.clear_queries();
                const auto start = steady_clock::now();
                const auto result = validate_chain(world.session(), world.settings(), name);
                const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
                if (result.verdict != Verdict::Secure) {
                    std::fprintf(stderr, "%s: not secure: %s %s\n", name, result.end.rrset.c_str(),
                                 result.end.reason.c_str());
                    status = 1;
                }
                best = std::min(best, ms);
                queries = world.server.queries().size();
            }
            std::printf("%-18s %6d ms %12.1f %9zu", name, delay, best, queries);
            if (delay > 0) {
                std::printf(" %12.2f", best / delay);
            }
            std::printf("\n");
        }
    }
    return status;
}
