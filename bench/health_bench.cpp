// Zone health benchmark, beside Zonemaster: the report on a two-server zone
// served by scripted loopback servers (a root that delegates it, its two
// servers, a resolver), every server answering after a fixed delay, once
// with both servers well and once with the second server silent. For each it
// prints, for our report and for zonemaster-cli on the same servers in the
// same run: the wall time, the queries the servers got, and the rounds of
// questions they saw (arrivals less than half a delay apart are one round;
// the first round is the referral from the root). Exits non-zero when our
// report does not find what it should.
//
// Zonemaster asks servers on port 53 only, so its part runs when the bench
// can serve 127.70.0.0/16 on port 53 and its network namespace has nothing
// but loopback, where nothing it sends can leave the machine: run it as
// `/work/tools/isolated health_bench`. Elsewhere, or when zonemaster-cli is
// not installed, the bench says so and prints ours alone, on free ports.
//
//   health_bench [DELAY_MS ...]   (default 20 50)

#include <ifaddrs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_args.h"
#include "dns/dns_core.h"
#include "dns/health/zone_health.h"
#include "dns/session.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

using namespace std::chrono;
using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::Grade;
using quorvane::testing::Action;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::TempFile;

namespace {

constexpr int RUNS = 3;
const std::string ZONE = "z.test";
const std::string ROOT_ADDRESS = "127.70.0.1";
const std::string NS1_ADDRESS = "127.70.0.2";
const std::string NS2_ADDRESS = "127.70.0.3";
const std::string RESOLVER_ADDRESS = "127.70.0.9";

// The servers of one run: on port 53 for Zonemaster, else on free ports
// (the zone's two servers on one, as our configuration has one port for the
// servers it finds).
struct World {
    ScriptedDnsServer root, ns1, ns2, resolver;

    World(std::uint16_t port, bool silent)
        : root(ROOT_ADDRESS, port), ns1(NS1_ADDRESS, port), ns2(NS2_ADDRESS, ns1.port()),
          resolver(RESOLVER_ADDRESS, port) {
        const std::string soa = ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE +
                                ". 2026121601 7200 900 1209600 3600";
        const std::vector<std::string> ns = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                             ZONE + ". 300 IN NS ns2." + ZONE + "."};
        const std::vector<std::string> glue = {"ns1." + ZONE + ". 300 IN A " + NS1_ADDRESS,
                                               "ns2." + ZONE + ". 300 IN A " + NS2_ADDRESS};
        // The root: its own apex, the delegation of everything at or below
        // the zone, and no other name.
        const std::string root_soa =
            ". 86400 IN SOA ns.root-servers. hostmaster.root-servers. 1 1800 900 604800 86400";
        root.set_default({.action = Action::NxDomain, .authority = {root_soa}});
        root.on(".", "SOA", {.answer = {root_soa}});
        root.on(".", "NS",
                {.answer = {". 86400 IN NS ns.root-servers."},
                 .additional = {"ns.root-servers. 86400 IN A " + ROOT_ADDRESS}});
        root.on(".", "*", {.authority = {root_soa}});
        root.on("ns.root-servers", "A",
                {.answer = {"ns.root-servers. 86400 IN A " + ROOT_ADDRESS}});
        root.on("ns.root-servers", "*", {.authority = {root_soa}});
        root.on("test", "*", {.authority = {root_soa}}); // an empty non-terminal
        for (const std::string& name : {ZONE, "ns1." + ZONE, "ns2." + ZONE, "mail." + ZONE}) {
            root.on(name, "*", {.authority = ns, .additional = glue, .authoritative = false});
        }
        root.on(ZONE, "DS", {.authority = {root_soa}});
        for (ScriptedDnsServer* server : {&ns1, &ns2}) {
            server->set_default({.action = Action::NxDomain, .authority = {soa}});
            server->on(ZONE, "*", {.authority = {soa}});
            server->on(ZONE, "SOA", {.answer = {soa}});
            server->on(ZONE, "NS", {.answer = ns, .additional = glue});
            server->on(ZONE, "MX", {.answer = {ZONE + ". 300 IN MX 10 mail." + ZONE + "."}});
            server->on(ZONE, "AXFR", {.action = Action::Refused});
            server->on(ZONE, "DNSKEY", {.authority = {soa}});
            for (std::size_t i = 0; i < glue.size(); ++i) {
                const std::string name = "ns" + std::to_string(i + 1) + "." + ZONE;
                server->on(name, "*", {.authority = {soa}});
                server->on(name, "A", {.answer = {glue[i]}});
            }
            server->on("mail." + ZONE, "*", {.authority = {soa}});
            server->on("mail." + ZONE, "A", {.answer = {"mail." + ZONE + ". 300 IN A 192.0.2.25"}});
        }
        resolver.set_default({.action = Action::Refused});
        if (silent) {
            ns2.set_default({.action = Action::NoReply});
            for (const std::string& name : {ZONE, "ns1." + ZONE, "ns2." + ZONE, "mail." + ZONE}) {
                ns2.on(name, "*", {.action = Action::NoReply});
                for (const char* type : {"SOA", "NS", "MX", "AXFR", "DNSKEY", "A"}) {
                    ns2.on(name, type, {.action = Action::NoReply});
                }
            }
        }
    }

    std::vector<const ScriptedDnsServer*> all() const { return {&root, &ns1, &ns2, &resolver}; }

    void delay(milliseconds by) {
        for (ScriptedDnsServer* s : {&root, &ns1, &ns2, &resolver}) {
            s->set_reply_delay(by);
        }
    }

    std::size_t queries() const {
        std::size_t n = 0;
        for (const ScriptedDnsServer* s : all()) {
            n += s->queries().size();
        }
        return n;
    }

    // The rounds of questions the servers saw: arrivals less than gap apart
    // are one round (see the top of the file).
    std::size_t rounds(steady_clock::duration gap) const {
        std::vector<steady_clock::time_point> at;
        for (const ScriptedDnsServer* s : all()) {
            for (const auto& q : s->queries()) {
                at.push_back(q.received_at);
            }
        }
        std::sort(at.begin(), at.end());
        std::size_t count = 0;
        for (std::size_t i = 0; i < at.size(); ++i) {
            count += i == 0 || at[i] - at[i - 1] >= gap;
        }
        return count;
    }
};

struct Figures {
    double ms = 0;
    std::size_t queries = 0;
    std::size_t rounds = 0;
};

// Our report on the world; false when it does not find what it should (the
// silent server, and nothing else above a warning).
bool ours(World& world, bool silent, Figures& out) {
    const TempFile resolv = TempFile::with("nameserver " + RESOLVER_ADDRESS + "\n");
    quorvane::dns::ResolverConfig options;
    options.primary = {world.resolver.endpoint()};
    options.fallback = {world.resolver.endpoint()};
    options.root_servers = {world.root.endpoint()};
    options.resolv_conf = resolv.path();
    options.system_port = world.resolver.port();
    options.discovered_port = world.ns1.port();
    const quorvane::dns::Runtime runtime(64);
    const quorvane::dns::DNSCore core(options, runtime.session());
    const auto start = steady_clock::now();
    const auto health = check_zone_health(core, ZONE);
    out.ms = duration<double, std::milli>(steady_clock::now() - start).count();
    const bool found =
        std::any_of(health.findings.begin(), health.findings.end(), [](const auto& f) {
            return f.id == "authoritative" && f.level == Grade::Fail && f.server == "ns2." + ZONE;
        });
    if (found != silent) {
        std::fprintf(stderr, "%s: the silent server was %sfound\n", silent ? "silent" : "clean",
                     found ? "" : "not ");
        return false;
    }
    return true;
}

// Why Zonemaster can't run here; empty when it can.
std::string zonemaster_absent() {
    if (std::system("command -v zonemaster-cli >/dev/null 2>&1") != 0) {
        return "zonemaster-cli is not installed";
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return "the network interfaces can't be listed";
    }
    bool loopback_only = true;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        loopback_only = loopback_only && std::string(i->ifa_name) == "lo";
    }
    freeifaddrs(list);
    if (!loopback_only) {
        return "this network namespace has more than loopback (run the bench under "
               "/work/tools/isolated)";
    }
    try {
        const ScriptedDnsServer probe(ROOT_ADDRESS, 53);
    } catch (const std::exception& e) {
        return std::string("port 53 can't be served: ") + e.what();
    }
    return {};
}

// zonemaster-cli on the world, its root hints the world's root; its output
// goes to log. False when it could not be run.
bool zonemaster(const std::string& hints, const std::string& log, Figures& out) {
    const std::string command = "timeout 900 zonemaster-cli --hints " + hints +
                                " --no-ipv6 --raw --level INFO --show-testcase " + ZONE + " >" +
                                log + " 2>&1";
    const auto start = steady_clock::now();
    const int status = std::system(command.c_str());
    out.ms = duration<double, std::milli>(steady_clock::now() - start).count();
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void row(const char* zone, int delay, const char* who, const Figures& f) {
    std::printf("%-20s %6d ms  %-11s %10.1f %9zu %8zu %12zu\n", zone, delay, who, f.ms, f.queries,
                f.rounds, f.rounds > 0 ? f.rounds - 1 : 0);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> delays = quorvane::bench::delays_from(argc, argv, {20, 50});
    const std::string absent = zonemaster_absent();
    if (!absent.empty()) {
        std::printf("Zonemaster not run: %s. Ours alone, on free ports.\n\n", absent.c_str());
    }
    const std::uint16_t port = absent.empty() ? 53 : 0;
    const TempFile hints = TempFile::with(".                 3600000 NS ns.root-servers.\n"
                                          "ns.root-servers.  3600000 A  " +
                                          ROOT_ADDRESS + "\n");
    const TempFile log = TempFile::with("");
    int status = 0;
    std::printf("%-20s %9s  %-11s %10s %9s %8s %12s\n", "zone", "delay", "checker", "wall (ms)",
                "queries", "rounds", "beyond root");
    for (const bool silent : {false, true}) {
        const char* zone = silent ? "two, second silent" : "two servers";
        for (const int delay : delays) {
            std::optional<Figures> best;
            for (int run = 0; run < RUNS; ++run) {
                World world(port, silent);
                world.delay(milliseconds(delay));
                Figures f;
                if (!ours(world, silent, f)) {
                    status = 1;
                }
                f.queries = world.queries();
                f.rounds = world.rounds(milliseconds(delay) / 2);
                if (!best || f.ms < best->ms) {
                    best = f;
                }
            }
            row(zone, delay, "quorvane", *best);
            if (!absent.empty()) {
                continue;
            }
            // Zonemaster takes long: one run each.
            World world(port, silent);
            world.delay(milliseconds(delay));
            Figures f;
            if (!zonemaster(hints.path(), log.path(), f)) {
                std::printf("  zonemaster-cli failed; the end of its output:\n");
                std::fflush(stdout);
                [[maybe_unused]] const int shown = std::system(("tail -5 " + log.path()).c_str());
            }
            f.queries = world.queries();
            f.rounds = world.rounds(milliseconds(delay) / 2);
            row(zone, delay, "zonemaster", f);
        }
    }
    return status;
}
