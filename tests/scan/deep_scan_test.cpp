// The fifteen-step scan over scripted loopback servers, pipelined and walked
// one lookup at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "dns/delegation_cache.h"
#include "record/normalize.h"
#include "scan/deep_scan.h"
#include "scan/probes.h"
#include "support/dns_test_world.h"
#include "support/fixture_domain.h"
#include "util/text_case.h"

namespace quorvane::record {
// Readable failure output: one key and its value as the record prints it.
inline void PrintTo(const MapEntry& entry, std::ostream* os) {
    *os << entry.key << ": " << text_of(entry.value);
}
} // namespace quorvane::record

using quorvane::record::List;
using quorvane::record::Map;
using quorvane::record::MapEntry;
using quorvane::record::ResultsRecord;
using quorvane::record::Value;
using quorvane::scan::deep_scan;
using quorvane::scan::ScanOptions;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::serve_fixture_domain;
using Clock = std::chrono::steady_clock;
using Progress = std::vector<std::pair<int, int>>;

namespace record = quorvane::record;

namespace {

const std::vector<std::string> KEYS = {"domain", "A",     "SERVICE_A",     "AAAA",
                                       "MX",     "NS",    "TXT",           "SOA",
                                       "CNAME",  "PTR",   "SERVICE_CNAME", "DISCOVERED_CNAME",
                                       "SPF",    "DMARC", "DKIM",          "DNSSEC"};

std::vector<std::string> keys_of(const ResultsRecord& record) {
    std::vector<std::string> keys;
    for (const auto& e : record) {
        keys.push_back(e.key);
    }
    return keys;
}

// Steps 1 to last, each of 15.
Progress steps_up_to(int last) {
    Progress steps;
    for (int i = 1; i <= last; ++i) {
        steps.emplace_back(i, 15);
    }
    return steps;
}

bool is_prefix(const Progress& part, const Progress& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

constexpr std::size_t WALK = 1;
constexpr std::size_t PIPELINED = 32;

class DeepScan : public ::testing::Test {
protected:
    DnsTestWorld world;
    Progress progress;
    std::mutex mutex;

    ScanOptions options(std::size_t max_in_flight = PIPELINED) {
        ScanOptions o;
        o.dns = world.options(); // generous time limits: cases with silent servers shorten them
        o.session = world.session();
        o.max_in_flight = max_in_flight;
        o.pause = std::chrono::milliseconds(0);
        return o;
    }
    ResultsRecord scan(const std::string& domain, std::size_t max_in_flight = PIPELINED) {
        return scan(domain, options(max_in_flight));
    }
    ResultsRecord scan(const std::string& domain, const ScanOptions& o) {
        progress.clear();
        return deep_scan(
            domain,
            [this](int done, int total) {
                std::lock_guard lock(mutex);
                progress.emplace_back(done, total);
            },
            o);
    }
    void answer(const std::string& name, const std::string& type, std::vector<std::string> rdata) {
        Script s;
        for (const auto& r : rdata) {
            s.answer.push_back(name + ". 300 IN " + type + " " + r);
        }
        world.primary1.on(name, type, s);
    }
};

TEST_F(DeepScan, NonExistentDomainStopsAtStepOneWithoutProgress) {
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    const ResultsRecord record = scan("Gone.Test");
    EXPECT_EQ(record, (ResultsRecord{
                          {"ERROR", Value(List{"Domain does not exist (NXDOMAIN): gone.test"})}}));
    EXPECT_TRUE(progress.empty());
}

TEST_F(DeepScan, FailureAtStepFourDropsThePartialRecord) {
    answer("example.test", "A", {"192.0.2.1"});
    world.primary1.on("example.test", "MX", {.action = Action::ServFail});
    world.primary2.on("example.test", "MX", {.action = Action::ServFail});
    for (const std::size_t max_in_flight : {WALK, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        const ResultsRecord record = scan("example.test", max_in_flight);
        ASSERT_EQ(keys_of(record), std::vector<std::string>{"ERROR"});
        const auto& messages = record[0].value.as_list();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("SERVFAIL"), std::string::npos) << messages[0];
        // The walk reports the steps before the failing one; the pipeline
        // reports those of them that were final before the failure decided.
        if (max_in_flight == WALK) {
            EXPECT_EQ(progress, steps_up_to(3));
        } else {
            EXPECT_TRUE(is_prefix(progress, steps_up_to(3))) << progress.size();
        }
    }
}

TEST_F(DeepScan, UnreadableResolverConfigurationStopsAtStepOne) {
    ScanOptions o = options();
    o.dns.resolv_conf = "/nonexistent/resolv.conf";
    const ResultsRecord record = deep_scan("example.test", {}, o);
    ASSERT_EQ(keys_of(record), std::vector<std::string>{"ERROR"});
    EXPECT_NE(record[0].value.as_list()[0].find("/nonexistent/resolv.conf"), std::string::npos);
}

TEST_F(DeepScan, MinimalDomainGivesAllSixteenKeys) {
    answer("example.test", "A", {"192.0.2.1"});
    const ResultsRecord record = scan("EXAMPLE.test");
    EXPECT_EQ(keys_of(record), KEYS);
    EXPECT_EQ(*record::map_find(record, "domain"), Value("example.test"));
    EXPECT_EQ(*record::map_find(record, "SERVICE_A"), Value(Map{}));
    EXPECT_EQ(*record::map_find(record, "AAAA"), Value(List{}));
    EXPECT_EQ(*record::map_find(record, "CNAME"), Value("Hidden by DNS provider"));
    EXPECT_EQ(*record::map_find(record, "SERVICE_CNAME"), Value("Hidden by DNS provider"));
    EXPECT_EQ(*record::map_find(record, "DISCOVERED_CNAME"), Value("Hidden by DNS provider"));
    EXPECT_TRUE(record::map_find(record, "SPF")->is_none());
    EXPECT_EQ(*record::map_find(record, "DNSSEC"), Value(false));
    // The reverse name of the address had no PTR records.
    EXPECT_EQ(*record::map_find(record, "PTR"), Value(Map{MapEntry{"192.0.2.1", Value(List{})}}));
    ASSERT_EQ(progress.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(progress[static_cast<std::size_t>(i)], std::make_pair(i + 1, 15));
    }
    // The same scan without a callback returns the same record.
    EXPECT_EQ(deep_scan("EXAMPLE.test", {}, options()), record);
}

TEST_F(DeepScan, FullDomainInEveryStep) {
    answer("example.test", "A", {"192.0.2.1", "192.0.2.2"});
    answer("example.test", "AAAA", {"2001:db8::1"});
    answer("example.test", "MX", {"10 mail.example.test.", "20 MX2.Example.Test."});
    answer("example.test", "NS", {"NS1.Example.Test.", "ns9.other.test."});
    answer("example.test", "TXT", {"\"v=spf1 mx -all\"", "\"google-site-verification=x\""});
    answer("example.test", "SOA", {"ns1.example.test. host.example.test. 1 2 3 4 5"});
    answer("www.example.test", "A", {"192.0.2.80"});
    answer("mail.example.test", "A", {"192.0.2.25"});
    answer("ftp.example.test", "CNAME", {"files.cdn.test."});
    answer("autodiscover.example.test", "CNAME", {"autod.mail.test."});
    answer("_dmarc.example.test", "CNAME", {"dmarc.mail.test."});
    answer("mx2.example.test", "CNAME", {"mx.provider.test."});
    answer("ns9.other.test", "CNAME", {"ns.provider.test."});
    answer("1.2.0.192.in-addr.arpa", "PTR", {"host.example.test."});
    world.primary1.on("2.2.0.192.in-addr.arpa", "PTR", {.action = Action::NxDomain});
    answer("_dmarc.example.test", "TXT", {"\"v=DMARC1; p=none\""});

    const ResultsRecord record = scan("example.test");
    ASSERT_EQ(keys_of(record), KEYS);
    EXPECT_EQ(*record::map_find(record, "SERVICE_A"),
              Value(Map{{"www.example.test", Value(List{"192.0.2.80"})},
                        {"mail.example.test", Value(List{"192.0.2.25"})}}));
    EXPECT_EQ(*record::map_find(record, "SERVICE_CNAME"),
              Value(Map{{"ftp.example.test", Value(List{"files.cdn.test."})},
                        {"autodiscover.example.test", Value(List{"autod.mail.test."})}}));
    // Candidates in code-point order: '_' after digits and upper case, before
    // lower case; MX and NS hosts lower-cased.
    EXPECT_EQ(*record::map_find(record, "DISCOVERED_CNAME"),
              Value(Map{{"_dmarc.example.test", Value(List{"dmarc.mail.test."})},
                        {"autodiscover.example.test", Value(List{"autod.mail.test."})},
                        {"ftp.example.test", Value(List{"files.cdn.test."})},
                        {"mx2.example.test", Value(List{"mx.provider.test."})},
                        {"ns9.other.test", Value(List{"ns.provider.test."})}}));
    EXPECT_EQ(world.primary1.count("ns1.example.test", "CNAME"), 1u);
    EXPECT_EQ(
        *record::map_find(record, "PTR"),
        Value(Map{{"192.0.2.1", Value(List{"host.example.test."})},
                  {"192.0.2.2", quorvane::record::error_record(
                                    "Domain does not exist (NXDOMAIN): 2.2.0.192.in-addr.arpa.")},
                  {"2001:db8::1", Value(List{})}}));
    EXPECT_EQ(*record::map_find(record, "SPF"), Value(List{"v=spf1 mx -all"}));
    EXPECT_EQ(*record::map_find(record, "DMARC"),
              Value(List{"=== DMARC Report for example.test ===", "  v=DMARC1; p=none"}));
    EXPECT_EQ(record::map_find(record, "DKIM")->as_list().back(), "No DKIM selectors found");
}

TEST_F(DeepScan, NoQuestionGoesOutTwiceWithinAScanAndTheNextScanAsksAgain) {
    serve_fixture_domain(world.primary1, "example.test");
    const std::vector<ScriptedDnsServer*> servers = {&world.root, &world.primary1, &world.primary2,
                                                     &world.fallback, &world.system};
    for (const std::size_t max_in_flight : {WALK, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        for (auto* server : servers) {
            server->clear_queries();
        }
        EXPECT_EQ(keys_of(scan("example.test", max_in_flight)), KEYS);
        for (auto* server : servers) {
            std::map<std::pair<std::string, std::string>, int> asked;
            for (const auto& q : server->queries()) {
                ++asked[{quorvane::util::lower(q.name), q.type}];
            }
            for (const auto& [question, times] : asked) {
                EXPECT_EQ(times, 1)
                    << server->endpoint() << " " << question.first << " " << question.second;
            }
        }
        // The domain's own NS question of the authoritative step, shared by
        // its seven record lookups and the alias search, and asked again by
        // the second scan: nothing is remembered from one scan to the next.
        EXPECT_EQ(world.root.count("example.test", "NS"), 1u);
    }
}

TEST_F(DeepScan, ConcurrentProbesKeepTheSequentialOrder) {
    answer("example.test", "A", {"192.0.2.1"});
    // Early probes answer last.
    const char* hosts[] = {"www", "mail", "ftp", "smtp", "imap", "pop"};
    int delay = 150;
    for (const char* h : hosts) {
        const std::string name = std::string(h) + ".example.test";
        world.primary1.on(
            name, "A",
            {.answer = {name + ". 1 IN A 192.0.2.9"}, .delay = std::chrono::milliseconds(delay)});
        world.primary1.on(
            name, "CNAME",
            {.answer = {name + ". 1 IN CNAME t.test."}, .delay = std::chrono::milliseconds(delay)});
        delay -= 25;
    }
    const ResultsRecord concurrent = scan("example.test", PIPELINED);
    const ResultsRecord sequential = scan("example.test", WALK);
    EXPECT_EQ(concurrent, sequential);
    const Map& service = record::map_find(concurrent, "SERVICE_A")->as_map();
    ASSERT_EQ(service.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(service[i].key, std::string(hosts[i]) + ".example.test");
    }
}

// A root that holds the domain's zone besides its own (as lab and private
// roots do) answers the domain's names itself, and refers a name of another
// zone under test., the second exchanger's. A scan that shares the delegation
// cache with an earlier one, as the scans of a run or a desktop session do,
// reads the same authoritative servers and gives the same record, walked or
// pipelined.
TEST_F(DeepScan, AScanAfterAnotherSharingItsCacheGivesTheSameRecord) {
    world.delegate("example.test");
    for (auto* auth : {&world.auth1, &world.auth2}) {
        serve_fixture_domain(*auth, "example.test");
        auth->on("example.test", "MX",
                 {.answer = {"example.test. 300 IN MX 10 mail.example.test.",
                             "example.test. 300 IN MX 20 mx.provider.test."}});
    }
    world.root.on("mx.provider.test", "NS",
                  {.authority = {"test. 172800 IN NS a.tld.test."}, .authoritative = false});
    for (const std::size_t max_in_flight : {WALK, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        ScanOptions o = options(max_in_flight);
        o.session.delegations = std::make_shared<quorvane::dns::DelegationCache>();
        const ResultsRecord first = scan("example.test", o);
        EXPECT_EQ(record::map_find(first, "A")->as_list(), (List{"192.0.2.10", "192.0.2.11"}));
        EXPECT_EQ(scan("example.test", o), first);
    }
}

// ---- the pipeline gives the walk's record --------------------------------

struct SameAsWalkCase {
    std::string name;
    std::function<void(DnsTestWorld&, ScanOptions&)> setup;
    int fails_at = 0;      // the step whose error the record holds; 0: none
    std::string message{}; // a part of that error's message
};

// Shown in failures in place of the bytes of the setup function.
void PrintTo(const SameAsWalkCase& c, std::ostream* os) {
    *os << c.name;
}

void fail_both_primaries(DnsTestWorld& world, const std::string& type, Script script) {
    world.primary1.on("example.test", type, script);
    world.primary2.on("example.test", type, script);
}

std::vector<SameAsWalkCase> same_as_walk_cases() {
    auto full = [](DnsTestWorld& w, ScanOptions&) {
        serve_fixture_domain(w.primary1, "example.test");
    };
    std::vector<SameAsWalkCase> cases = {
        {"FullFixture", full},
        {"NxDomain",
         [](DnsTestWorld& w, ScanOptions&) {
             w.primary1.on("example.test", "*", {.action = Action::NxDomain});
         },
         1, "Domain does not exist (NXDOMAIN): example.test"},
        // Every lookup throws, and _safe_lookup makes each an error record.
        {"ThrowingLookups",
         [full](DnsTestWorld& w, ScanOptions& o) {
             full(w, o);
             o.dns.resolv_conf = "/nonexistent/resolv.conf";
         },
         1, "/nonexistent/resolv.conf"},
        // The first primary resolver never answers, and uses up the time of
        // every lookup through it.
        {"SilentPrimary",
         [](DnsTestWorld& w, ScanOptions& o) {
             w.primary1.set_default({.action = Action::NoReply});
             o.dns.time_scale = DnsTestWorld::SHORT;
         },
         1, "DNS query timed out for example.test"},
        // A service host that never answers is dropped like one that doesn't exist.
        {"SilentServiceHost",
         [full](DnsTestWorld& w, ScanOptions& o) {
             full(w, o);
             w.primary1.on("www.example.test", "A", {.action = Action::NoReply});
             o.dns.time_scale = DnsTestWorld::SHORT;
         }},
        // Step 7 fails first, step 3 later: the result is step 3's.
        {"EarlierStepFailsLater",
         [full](DnsTestWorld& w, ScanOptions& o) {
             full(w, o);
             fail_both_primaries(w, "SOA", {.action = Action::ServFail});
             w.primary1.on("example.test", "AAAA",
                           {.action = Action::NxDomain, .delay = std::chrono::milliseconds(150)});
         },
         3, "NXDOMAIN"},
        // Step 6 fails at once while step 1 is still on its way: step 6 it is.
        {"FailureWaitsForEarlierSteps",
         [full](DnsTestWorld& w, ScanOptions& o) {
             full(w, o);
             w.primary1.on("example.test", "A",
                           {.answer = {"example.test. 1 IN A 192.0.2.10"},
                            .delay = std::chrono::milliseconds(150)});
             fail_both_primaries(w, "TXT", {.action = Action::ServFail});
         },
         6, "SERVFAIL"},
    };
    // A failure at each of the seven record lookups.
    const std::pair<int, const char*> record_steps[] = {
        {1, "A"}, {3, "AAAA"}, {4, "MX"}, {5, "NS"}, {6, "TXT"}, {7, "SOA"}, {8, "CNAME"}};
    for (const auto& [step, type] : record_steps) {
        cases.push_back({std::string("ServFailAt") + type,
                         [full, type = std::string(type)](DnsTestWorld& w, ScanOptions& o) {
                             full(w, o);
                             fail_both_primaries(w, type, {.action = Action::ServFail});
                         },
                         step, "SERVFAIL"});
    }
    return cases;
}

class PipelinedScan : public DeepScan, public ::testing::WithParamInterface<SameAsWalkCase> {};

TEST_P(PipelinedScan, GivesTheWalksRecord) {
    const SameAsWalkCase& c = GetParam();
    ScanOptions o = options(WALK);
    c.setup(world, o);

    const ResultsRecord walked = scan("example.test", o);
    const Progress walk_progress = progress;
    ASSERT_EQ(walk_progress, steps_up_to(c.fails_at == 0 ? 15 : c.fails_at - 1));
    if (c.fails_at == 0) {
        EXPECT_EQ(keys_of(walked), KEYS);
    } else {
        ASSERT_EQ(keys_of(walked), std::vector<std::string>{"ERROR"});
        EXPECT_NE(walked[0].value.as_list().at(0).find(c.message), std::string::npos)
            << walked[0].value.as_list().at(0);
    }

    // A tight cap queues most questions; the default runs them all at once.
    for (const std::size_t max_in_flight : {std::size_t{3}, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        o.max_in_flight = max_in_flight;
        EXPECT_EQ(scan("example.test", o), walked);
        if (c.fails_at == 0) {
            EXPECT_EQ(progress, walk_progress);
        } else {
            EXPECT_TRUE(is_prefix(progress, walk_progress)) << progress.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PipelinedScan, ::testing::ValuesIn(same_as_walk_cases()),
                         [](const auto& test) { return test.param.name; });

// ---- pacing, the cap, and stopping early ----------------------------------

TEST_F(DeepScan, PauseSpacesTheReportsWhileTheWorkRunsAhead) {
    serve_fixture_domain(world.primary1, "example.test");
    ScanOptions o = options();
    o.pause = std::chrono::milliseconds(100);
    std::vector<Clock::time_point> reported;
    const auto start = Clock::now();
    const ResultsRecord record = deep_scan(
        "example.test", [&](int, int) { reported.push_back(Clock::now()); }, o);
    const auto returned = Clock::now();

    EXPECT_EQ(keys_of(record), KEYS);
    ASSERT_EQ(reported.size(), 15u);
    for (std::size_t i = 1; i < reported.size(); ++i) {
        EXPECT_GE(reported[i] - reported[i - 1], o.pause) << "report " << i + 1;
    }
    EXPECT_GE(returned - reported.back(), o.pause);
    // Every question was asked before the last report: the pauses held none
    // of them back.
    Clock::time_point last_query = start;
    for (const auto* server : {&world.root, &world.primary1, &world.primary2, &world.fallback}) {
        for (const auto& q : server->queries()) {
            last_query = std::max(last_query, q.received_at);
        }
    }
    EXPECT_LT(last_query, reported.back());
}

TEST_F(DeepScan, WalkAsksOneQuestionAtATimeAndEachPauseHoldsBackTheNextStep) {
    ScriptedDnsServer server("127.0.0.17");
    serve_fixture_domain(server, "example.test");
    server.on("example.test", "NS", {}); // as the root: no name servers off loopback
    ScanOptions o = options(WALK);
    o.dns.primary = o.dns.fallback = o.dns.root_servers = {server.endpoint()};
    o.pause = std::chrono::milliseconds(60);
    std::vector<Clock::time_point> reported;
    const ResultsRecord record = deep_scan(
        "example.test", [&](int, int) { reported.push_back(Clock::now()); }, o);
    ASSERT_EQ(keys_of(record), KEYS);
    ASSERT_EQ(reported.size(), 15u);
    EXPECT_EQ(server.max_in_flight(), 1u);
    // The first question of a step comes only after the pause that follows
    // the report of the step before it.
    const struct {
        int step;
        std::string name;
        std::string type;
    } firsts[] = {{3, "example.test.", "AAAA"},
                  {4, "example.test.", "MX"},
                  {9, "10.2.0.192.in-addr.arpa.", "PTR"},
                  {13, "_dmarc.example.test.", "TXT"},
                  {15, "example.test.", "DNSKEY"}};
    for (const auto& first : firsts) {
        SCOPED_TRACE(first.step);
        const auto& queries = server.queries();
        const auto it = std::find_if(queries.begin(), queries.end(), [&](const auto& q) {
            return q.name == first.name && q.type == first.type;
        });
        ASSERT_NE(it, queries.end());
        EXPECT_GE(it->received_at - reported[static_cast<std::size_t>(first.step - 2)], o.pause);
    }
}

TEST_F(DeepScan, CapBoundsTheQuestionsInFlight) {
    // One server for everything, so it sees every question of the scan. As
    // the root it must not name the domain's name servers, whose addresses
    // are not on loopback.
    ScriptedDnsServer server("127.0.0.17");
    serve_fixture_domain(server, "example.test");
    server.on("example.test", "NS", {});
    server.set_reply_delay(std::chrono::milliseconds(20));
    ScanOptions o = options();
    o.dns.primary = o.dns.fallback = o.dns.root_servers = {server.endpoint()};
    for (const std::size_t max_in_flight : {std::size_t{2}, std::size_t{5}, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        server.clear_queries();
        o.max_in_flight = max_in_flight;
        EXPECT_EQ(keys_of(deep_scan("example.test", {}, o)), KEYS);
        EXPECT_LE(server.max_in_flight(), max_in_flight);
        EXPECT_GT(server.max_in_flight(), 1u);
    }
}

TEST_F(DeepScan, FailureAtStepOneReturnsWithoutWaitingForTheRest) {
    // Real time limits, ten times over: anything that waited for them would
    // take half a minute.
    ScanOptions o = options();
    o.dns.time_scale = 10;
    for (auto* server : {&world.primary1, &world.primary2, &world.fallback}) {
        server->set_default({.action = Action::NoReply});
    }
    // The deciding answer comes late enough for the other steps to be waiting
    // on their silent servers by then, even on a loaded machine under a
    // sanitizer, and still far inside the bound below.
    world.primary1.on("gone.test", "A",
                      {.action = Action::NxDomain, .delay = std::chrono::milliseconds(1000)});
    auto queries = [this] {
        return world.root.queries().size() + world.primary1.queries().size() +
               world.primary2.queries().size() + world.fallback.queries().size();
    };

    const auto start = Clock::now();
    EXPECT_EQ(
        scan("gone.test", o),
        (ResultsRecord{{"ERROR", Value(List{"Domain does not exist (NXDOMAIN): gone.test"})}}));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(progress.empty());
    EXPECT_GT(world.primary1.count("www.gone.test"), 0u);

    // The abandoned lookups start no new query.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t after_return = queries();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(queries(), after_return);

    // Again, and this time everything the scan used is torn down while its
    // abandoned lookups are still winding up.
    EXPECT_EQ(keys_of(scan("gone.test", o)), std::vector<std::string>{"ERROR"});
}

TEST_F(DeepScan, LookupsNoStepNeedsStopAtTheFirstFailure) {
    // Step 4 fails soon, but the result waits for step 1, whose answer comes
    // late. Meanwhile the service hosts' empty answers come in, after which
    // their lookups would ask the fallback resolver: told to stop at the
    // failure, they never do.
    // The probes have until both MX failures are in (about 600 ms) to be
    // asked, and their answers come 400 ms after that at the earliest, so a
    // slow machine (or a sanitizer) neither misses the probes nor lets an
    // answer in before the stop.
    world.primary1.set_default({.delay = std::chrono::milliseconds(1000)});
    world.primary1.on(
        "example.test", "A",
        {.answer = {"example.test. 1 IN A 192.0.2.1"}, .delay = std::chrono::milliseconds(1200)});
    fail_both_primaries(world, "MX",
                        {.action = Action::ServFail, .delay = std::chrono::milliseconds(300)});

    const ResultsRecord record = scan("example.test");
    ASSERT_EQ(keys_of(record), std::vector<std::string>{"ERROR"});
    EXPECT_NE(record[0].value.as_list().at(0).find("SERVFAIL"), std::string::npos);
    // Every probe's answer is in by now: a probe left running would have
    // asked the fallback resolver.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::size_t probed = 0;
    for (const std::string_view label : quorvane::scan::SERVICE_HOSTS) {
        const std::string host = std::string(label) + ".example.test";
        probed += world.primary1.count(host, "A");
        EXPECT_EQ(world.fallback.count(host), 0u) << host;
    }
    EXPECT_GT(probed, 0u) << "the service hosts were being probed at the failure";
}

TEST_F(DeepScan, TheCallersStopTokenReachesEveryLookupOfTheScan) {
    // A scan whose result is no longer wanted sends nothing more: stopped
    // before it starts, it sends nothing at all and comes back failed.
    serve_fixture_domain(world.primary1, "example.test");
    const std::vector<ScriptedDnsServer*> servers = {&world.primary1, &world.primary2,
                                                     &world.fallback, &world.root,
                                                     &world.auth1,    &world.system};
    for (const std::size_t max_in_flight : {WALK, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        std::stop_source stop;
        stop.request_stop();
        ScanOptions o = options(max_in_flight);
        o.session.stop = stop.get_token();
        const ResultsRecord record = scan("example.test", o);
        EXPECT_EQ(keys_of(record), std::vector<std::string>{"ERROR"});
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // abandoned lookups end
        for (const ScriptedDnsServer* server : servers) {
            EXPECT_EQ(server->count("*"), 0u) << server->endpoint();
        }
    }
}

TEST_F(DeepScan, ProgressCallbackFailureEscapes) {
    serve_fixture_domain(world.primary1, "example.test");
    for (const std::size_t max_in_flight : {WALK, PIPELINED}) {
        SCOPED_TRACE(max_in_flight);
        int calls = 0;
        const auto throwing = [&calls](int done, int) {
            ++calls;
            if (done == 3) {
                throw std::runtime_error("progress refused");
            }
        };
        EXPECT_THROW((void)deep_scan("example.test", throwing, options(max_in_flight)),
                     std::runtime_error);
        EXPECT_EQ(calls, 3);
    }
}

// A scan runs on its runtime's executor and makes none of its own: given a
// session without one, it refuses before it asks anything.
TEST_F(DeepScan, AScanWithoutItsRuntimesExecutorIsRefused) {
    ScanOptions o = options();
    o.session.executor.reset();
    EXPECT_THROW((void)deep_scan("example.test", {}, o), std::invalid_argument);
    EXPECT_EQ(world.root.queries().size() + world.primary1.queries().size(), 0u);
}

TEST_F(DeepScan, AliasCandidatesFromExchangeAndNameServerTexts) {
    // Exchange texts with other than two fields add no candidate; trailing
    // dots go and case folds, so equal hosts collapse into one probe.
    const record::ResultsRecord results = {
        {"domain", Value("Example.Test")},
        {"MX", Value(List{"10", "10 a.test. extra", "20 MAIL.EXAMPLE.TEST..", "30  b.test."})},
        {"NS", Value(List{"NS.Other.Test.", "ns.other.test"})},
    };
    auto one_at_a_time = world.options();
    one_at_a_time.probe_concurrency = 1; // so the queries arrive in visiting order
    const quorvane::dns::DNSCore core(one_at_a_time);
    (void)quorvane::scan::_discover_light_cnames(results, core, {"WWW", "ftp"});
    std::vector<std::string> asked;
    for (const auto& q : world.primary1.queries()) {
        if (q.type == "CNAME") {
            asked.push_back(q.name);
        }
    }
    // The 25 distinct labels and the domain, then b.test and ns.other.test.
    EXPECT_EQ(asked.size(), 28u);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "mail.example.test."), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "ns.other.test."), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "b.test."), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "a.test."), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "www.example.test."), 1);
}

TEST(NormalizeCnameOutput, EmptyValuesBecomeHidden) {
    using quorvane::scan::_normalize_cname_output;
    for (const Value& empty : {Value(), Value(List{}), Value(Map{}), Value("")}) {
        EXPECT_EQ(_normalize_cname_output(empty), Value("Hidden by DNS provider"));
    }
    const Value error = quorvane::record::error_record("DNS query timed out for x");
    EXPECT_EQ(_normalize_cname_output(error), error);
    EXPECT_EQ(_normalize_cname_output(Value(List{"a."})), Value(List{"a."}));
}

TEST(SafeLookup, ThrownFailureBecomesAnErrorRecord) {
    using quorvane::dns::LookupResult;
    const auto result = quorvane::scan::_safe_lookup(
        [](const std::string&) -> LookupResult { throw std::runtime_error("config unreadable"); },
        "x.test");
    EXPECT_EQ(result, LookupResult::error("config unreadable"));
}

} // namespace
