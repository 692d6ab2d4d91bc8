// What a scan remembers: each question sent once, in-flight questions shared,
// and a stopped question never handed to a lookup that was not stopped.

#include "dns/query_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "dns/client/client.h"
#include "dns/client/query_gate.h"
#include "dns/dns_core.h"
#include "exec/executor.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::dns::LookupResult;
using quorvane::dns::Outcome;
using quorvane::dns::QueryGate;
using quorvane::dns::QueryMemory;
using quorvane::dns::ResolverProfile;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using namespace std::chrono_literals;

namespace {

class Memory : public ::testing::Test {
protected:
    DnsTestWorld world;
    QueryMemory memory;

    ResolverProfile profile(double seconds = 1.0) const {
        return ResolverProfile::from_servers({world.primary1.endpoint()}, seconds, seconds);
    }
};

TEST_F(Memory, EachQuestionIsSentOnceAndOnlyTheSameQuestionIsShared) {
    world.primary1.on("a.test", "A", {.answer = {"a.test. 1 IN A 192.0.2.1"}});
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    const struct {
        std::string name;
        std::string type;
        ResolverProfile profile;
    } questions[] = {
        {"a.test", "A", profile()},
        {"a.test", "AAAA", profile()}, // another type
        {"b.test", "A", profile()},    // another name
        {"a.test", "A", profile(2.0)}, // other time limits
        {"gone.test", "A", profile()}, // a failure is remembered too
        {"a.test", "A",                // other servers
         ResolverProfile::from_servers({world.primary2.endpoint()}, 1.0, 1.0)},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& q : questions) {
            const Outcome outcome = memory.resolve(q.profile, q.name, q.type);
            const Outcome direct = quorvane::dns::resolve(q.profile, q.name, q.type);
            EXPECT_EQ(outcome.status, direct.status) << q.name << " " << q.type;
            EXPECT_EQ(outcome.records, direct.records) << q.name << " " << q.type;
        }
    }
    // Each asked once through the memory, once more directly per round.
    EXPECT_EQ(world.primary1.count("a.test", "A"), 2u + 3u * 2u);
    EXPECT_EQ(world.primary1.count("a.test", "AAAA"), 1u + 3u);
    EXPECT_EQ(world.primary1.count("gone.test", "A"), 1u + 3u);
    EXPECT_EQ(world.primary2.count("a.test", "A"), 1u + 3u);
}

// A probe is the same question only to the same server, put the same way
// (recursion desired, EDNS, transport); its time limit is not part of it.
TEST_F(Memory, AProbeIsSentOncePerServerAndWayOfPuttingIt) {
    world.primary1.on("p.test", "*", {.answer = {"p.test. 1 IN A 192.0.2.9"}});
    world.primary2.on("p.test", "*", {.answer = {"p.test. 1 IN A 192.0.2.9"}});
    using quorvane::dns::ProbeOptions;
    using quorvane::dns::ProbeReply;
    const quorvane::dns::Server one{world.primary1.address(), world.primary1.port()};
    const quorvane::dns::Server two{world.primary2.address(), world.primary2.port()};
    const struct {
        quorvane::dns::Server server;
        std::string type;
        ProbeOptions options;
        double timeout;
    } probes[] = {
        {one, "A", {false, true, false}, 1.0},
        {one, "A", {false, true, false}, 2.0},  // another limit: the same question
        {one, "A", {true, true, false}, 1.0},   // recursion desired
        {one, "A", {false, false, false}, 1.0}, // without EDNS
        {one, "A", {false, true, true}, 1.0},   // over TCP
        {one, "MX", {false, true, false}, 1.0}, // another type
        {two, "A", {false, true, false}, 1.0},  // another server
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& p : probes) {
            const ProbeReply reply = memory.probe(p.server, "p.test", p.type, p.options, p.timeout);
            EXPECT_EQ(reply.status, ProbeReply::Status::Reply) << reply.error;
            ASSERT_EQ(reply.answer.size(), 1u);
            EXPECT_EQ(reply.answer[0].records, std::vector<std::string>{"192.0.2.9"});
        }
    }
    EXPECT_EQ(world.primary1.count("p.test", "A"), 4u);
    EXPECT_EQ(world.primary1.count("p.test", "MX"), 1u);
    EXPECT_EQ(world.primary2.count("p.test", "A"), 1u);
    // An exchange with the DO bit is a question of its own, whatever its limit.
    for (const double timeout : {1.0, 2.0}) {
        EXPECT_TRUE(memory.exchange(one, "p.test", "A", timeout).ok);
    }
    EXPECT_EQ(world.primary1.count("p.test", "A"), 5u);
}

TEST_F(Memory, LookupsAskingTogetherShareTheOneQueryInFlight) {
    world.primary1.on("slow.test", "A",
                      {.answer = {"slow.test. 1 IN A 192.0.2.2"}, .delay = 300ms});
    std::vector<Outcome> outcomes(6);
    std::vector<std::thread> lookups;
    for (auto& outcome : outcomes) {
        lookups.emplace_back([&] { outcome = memory.resolve(profile(), "slow.test", "A"); });
    }
    for (auto& t : lookups) {
        t.join();
    }
    EXPECT_EQ(world.primary1.count("slow.test", "A"), 1u);
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.status, Outcome::Status::Answer);
        EXPECT_EQ(outcome.records, std::vector<std::string>{"192.0.2.2"});
    }
}

TEST_F(Memory, AStoppedQuestionIsAskedAgainForWhoeverWaitsAndIsNotStopped) {
    world.primary1.on("slow.test", "A",
                      {.answer = {"slow.test. 1 IN A 192.0.2.3"}, .delay = 300ms});
    std::stop_source first_stop;
    std::stop_source impatient_stop;
    Outcome first, waiting, impatient;
    std::thread asker(
        [&] { first = memory.resolve(profile(), "slow.test", "A", first_stop.get_token()); });
    std::this_thread::sleep_for(50ms); // the first lookup's query is out
    std::thread waiter([&] { waiting = memory.resolve(profile(), "slow.test", "A"); });
    std::thread gives_up([&] {
        impatient = memory.resolve(profile(), "slow.test", "A", impatient_stop.get_token());
    });
    std::this_thread::sleep_for(50ms);
    impatient_stop.request_stop(); // a waiting lookup told to stop ends at once
    gives_up.join();
    EXPECT_EQ(impatient.status, Outcome::Status::Stopped);
    first_stop.request_stop();
    asker.join();
    waiter.join();
    EXPECT_EQ(first.status, Outcome::Status::Stopped);
    // The waiter did not take the first lookup's stop: it asked itself.
    EXPECT_EQ(waiting.status, Outcome::Status::Answer);
    EXPECT_EQ(waiting.records, std::vector<std::string>{"192.0.2.3"});
    EXPECT_EQ(world.primary1.count("slow.test", "A"), 2u);
}

TEST_F(Memory, LookupsOfOneDomainShareTheRootAndNameServerQuestions) {
    world.delegate("example.test");
    for (auto* auth : {&world.auth1, &world.auth2}) {
        auth->on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
        auth->on("example.test", "MX", {.answer = {"example.test. 1 IN MX 10 mx.example.test."}});
    }
    const DNSCore core(world.options(), {.memory = std::make_shared<QueryMemory>()});
    const DNSCore forgetful = world.core();
    for (const DNSCore* c : {&core, &forgetful}) {
        EXPECT_EQ(c->lookup_a("example.test"), LookupResult::list({"192.0.2.1"}));
        EXPECT_EQ(c->lookup_mx("example.test"), LookupResult::list({"10 mx.example.test."}));
        EXPECT_EQ(c->lookup_cname("example.test"), LookupResult::list({}));
    }
    // Remembering: once each; forgetting: once per lookup (three).
    EXPECT_EQ(world.root.count("example.test", "NS"), 1u + 3u);
    EXPECT_EQ(world.primary1.count("ns1.example.test", "A"), 1u + 3u);
    EXPECT_EQ(world.system.count("ns2.example.test", "A"), 1u + 3u);
}

// The lookups of an executor task waiting for a question another task asks
// hold no slot meanwhile: the asker, waiting for its paced server's turn
// with its slot given back, gets one again to send in. With one slot, a
// waiter holding it would hold the asker off for good; the run's stop after
// a bound far beyond the few hundred milliseconds the lookups take turns
// that hang into a failure.
TEST_F(Memory, ALookupWaitingForAnotherTasksQuestionLeavesItsSlotToTheAsker) {
    world.primary1.on("paced.test", "A",
                      {.answer = {"paced.test. 1 IN A 192.0.2.4"}, .delay = 20ms});
    ResolverProfile paced = profile(5.0);
    paced.gate = std::make_shared<QueryGate>(4); // 250 ms apart
    // The turn now goes here: the asker's is one interval ahead, a wait.
    ASSERT_TRUE(paced.gate->wait_turn(paced.servers.front().text()));
    quorvane::exec::Executor executor(1);
    quorvane::exec::Lane lane(executor);
    std::stop_source watchdog;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Outcome> outcomes;
    for (int i = 0; i < 3; ++i) {
        // The first asks and waits for its turn; the others start in the slot
        // it gave back, and wait for its answer.
        lane.submit([&](std::stop_token) {
            Outcome outcome = memory.resolve(paced, "paced.test", "A", watchdog.get_token());
            const std::lock_guard lock(mutex);
            outcomes.push_back(std::move(outcome));
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    const bool ended = changed.wait_for(lock, 20s, [&] { return outcomes.size() == 3; });
    EXPECT_TRUE(ended) << "the lookups hung";
    watchdog.request_stop();
    changed.wait(lock, [&] { return outcomes.size() == 3; });
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.status, Outcome::Status::Answer);
    }
    EXPECT_EQ(world.primary1.count("paced.test", "A"), 1u);
}

} // namespace
