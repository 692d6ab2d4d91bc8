// One DNSCore used from several threads at once, as the desktop program does
// when a tool runs while a scan is under way: every call gives exactly what it
// gives alone.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::record::List;
using quorvane::record::ResultsRecord;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;

namespace {

using Lines = std::vector<std::string>;

TEST(ConcurrentReports, SeveralReportsAtOnceOverOneCoreMatchTheirSoloRuns) {
    DnsTestWorld world;
    auto txt = [&](const std::string& name, const std::string& text) {
        world.primary1.on(name, "TXT", {.answer = {name + ". 300 IN TXT \"" + text + "\""}});
    };
    txt("example.test", "v=spf1 include:_spf.example.test mx -all");
    txt("_spf.example.test", "v=spf1 ip4:192.0.2.0/24 include:example.test ~all");
    txt("_dmarc.example.test", "v=DMARC1; p=reject");
    txt("default._domainkey.example.test", "v=DKIM1; p=AAAA");
    world.primary1.on("selector1._domainkey.example.test", "CNAME",
                      {.answer = {"selector1._domainkey.example.test. 300 IN CNAME "
                                  "key.other.test."}});
    world.primary1.on("gone.example.test", "*", {.action = Action::NxDomain});
    world.primary1.on("example.test", "DNSKEY",
                      {.answer = {"example.test. 300 IN DNSKEY 257 3 13 AAAA"}});
    world.primary1.on("10.2.0.192.in-addr.arpa", "PTR",
                      {.answer = {"10.2.0.192.in-addr.arpa. 300 IN PTR www.example.test."}});
    world.primary1.on("www.example.test", "CNAME",
                      {.answer = {"www.example.test. 300 IN CNAME edge.cdn.test."}});
    const ResultsRecord scanned = {{"domain", "example.test"}, {"A", List{"192.0.2.10"}}};

    const DNSCore core = world.core();
    const std::vector<std::function<Lines()>> calls = {
        [&] { return quorvane::dns::build_spf_deep_report(core, "example.test"); },
        [&] { return quorvane::dns::build_dmarc_report(core, "example.test"); },
        [&] { return quorvane::dns::build_dkim_report(core, "example.test"); },
        [&] { return quorvane::dns::build_dnssec_report(core, "example.test"); },
        [&] { return quorvane::dns::build_reverse_dns_report(core, scanned); },
        [&] { return Lines{core.lookup_cname("www.example.test").records()}; },
        [&] { return Lines{core.lookup_a("gone.example.test").message()}; },
    };
    std::vector<Lines> solo;
    for (const auto& call : calls) {
        solo.push_back(call());
        ASSERT_FALSE(solo.back().empty());
    }

    constexpr int kThreads = 6;
    std::vector<std::vector<Lines>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread starts at another call, so different calls overlap.
            for (std::size_t k = 0; k < calls.size() * 2; ++k) {
                const std::size_t i = (k + static_cast<std::size_t>(t)) % calls.size();
                seen[static_cast<std::size_t>(t)].push_back(calls[i]());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (std::size_t k = 0; k < calls.size() * 2; ++k) {
            const std::size_t i = (k + static_cast<std::size_t>(t)) % calls.size();
            EXPECT_EQ(seen[static_cast<std::size_t>(t)][k], solo[i]) << "call " << i;
        }
    }
}

} // namespace
