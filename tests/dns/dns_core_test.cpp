// The lookup chain end to end against scripted loopback servers.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dns/delegation_cache.h"
#include "dns/dns_core.h"
#include "dns/query_memory.h"
#include "dns/reports/reports.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::dns::LookupResult;
using quorvane::dns::ResolverConfig;
using quorvane::dns::ResolverConfigError;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::fixture_path;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;

namespace {

using Records = std::vector<std::string>;

class LookupChain : public ::testing::Test {
protected:
    DnsTestWorld world;
};

TEST_F(LookupChain, EmptyPrimaryAnswerAsksFallbackAndEmptyFallbackGivesEmptyList) {
    world.fallback.on("a.example.test", "A", {.answer = {"a.example.test. 300 IN A 192.0.2.7"}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_a("a.example.test"), LookupResult::list({"192.0.2.7"}));
    EXPECT_EQ(core.lookup_a("b.example.test"), LookupResult::list({}));
    EXPECT_EQ(world.fallback.count("b.example.test", "A"), 1u);
    // The first primary answered (empty), so the second was never asked.
    EXPECT_EQ(world.primary2.count("b.example.test"), 0u);
}

TEST_F(LookupChain, RootReferralSkipsTheAuthoritativeStep) {
    world.root.on("example.test", "NS",
                  {.authority = {"example.test. 300 IN NS ns1.example.test."}});
    world.primary1.on("example.test", "A", {.answer = {"example.test. 300 IN A 192.0.2.1"}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_a("example.test"), LookupResult::list({"192.0.2.1"}));
    EXPECT_EQ(world.root.count("example.test", "NS"), 1u);
    // The referral ended the root search: the parent zone was not asked, and no
    // name-server address was looked up.
    EXPECT_EQ(world.root.count("test", "NS"), 0u);
    EXPECT_EQ(world.primary1.count("ns1.example.test"), 0u);
    EXPECT_EQ(world.auth1.queries().size(), 0u);
}

// Waits (briefly polling) until done() holds; false after five seconds.
template <typename F> bool eventually(F done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A root such as lab and private roots run: it hands every name under test.
// on to that zone's servers, and it also holds zones of its own below test.
// (held.test, deep.d1.test), whose names it answers itself, with the NS set
// of the zone. Their authoritative servers give one address, the resolvers
// another.
class DelegationCacheChain : public LookupChain {
protected:
    static constexpr const char* AUTHORITATIVE = "192.0.2.1";
    static constexpr const char* RESOLVED = "192.0.2.2";

    void SetUp() override {
        world.root.set_default(
            {.authority = {"test. 172800 IN NS a.tld.test.", "test. 86400 IN NS b.tld.test."},
             .authoritative = false});
        for (const std::string held : {"held.test", "deep.d1.test"}) {
            world.delegate(held);
            for (auto* auth : {&world.auth1, &world.auth2}) {
                auth->on(held, "A", {.answer = {held + ". 300 IN A " + AUTHORITATIVE}});
            }
        }
        for (const std::string name : {"held.test", "deep.d1.test", "d1.test", "d2.test",
                                       "www.d2.test", "d3.test", "d.test", "www.d.test"}) {
            world.primary1.on(name, "A", {.answer = {name + ". 300 IN A " + RESOLVED}});
        }
    }
    static LookupResult answer_for(const std::string& name) {
        const bool held = name == "held.test" || name == "deep.d1.test";
        return LookupResult::list({held ? AUTHORITATIVE : RESOLVED});
    }
    quorvane::dns::Session cached_session() const {
        return {.delegations = std::make_shared<quorvane::dns::DelegationCache>()};
    }
};

// A referral proves what the root would answer only along its own path: the
// name asked and its parents up to the zone it hands on. A sibling of that
// name, or a name below it, may lie in a zone the root holds: whatever came
// before, each lookup gives what it gives without the cache, and a name the
// cache can't prove is asked.
TEST_F(DelegationCacheChain, ACachedReferralChangesNoResult) {
    struct Case {
        std::vector<std::string> names; // looked up one after another
        std::size_t root_questions;
    };
    const std::vector<Case> cases = {
        {{"d1.test", "held.test"}, 2},              // a sibling the root holds
        {{"d1.test", "deep.d1.test"}, 2},           // a name below the one referred
        {{"held.test", "d1.test", "held.test"}, 3}, // an answer is never kept
        {{"www.d2.test", "d2.test"}, 1},            // the parent: proven by the referral
        {{"d2.test", "www.d2.test", "d3.test"}, 3},
    };
    for (const auto& c : cases) {
        const DNSCore core(world.options(), cached_session());
        world.root.clear_queries();
        for (const auto& name : c.names) {
            EXPECT_EQ(core.lookup_a(name), answer_for(name)) << c.names.front() << " then " << name;
        }
        EXPECT_EQ(world.root.queries().size(), c.root_questions) << c.names.front();
    }
}

// No result depends on which reply comes first: a lookup of a name the root
// holds, starting while a root question about another name under test. is
// out, asks its own question and reads the authoritative answer, though the
// other question's referral arrives first.
TEST_F(DelegationCacheChain, AReferralArrivingFirstDecidesNoOtherLookup) {
    const DNSCore core(world.options(), cached_session());
    // The root answers about held.test only after it has referred d1.test.
    world.root.on(
        "held.test", "NS",
        {.answer = {"held.test. 300 IN NS ns1.held.test.", "held.test. 300 IN NS ns2.held.test."},
         .delay = std::chrono::milliseconds(100)});
    world.root.hold_replies();
    std::thread referred([&core] { EXPECT_EQ(core.lookup_a("d1.test"), answer_for("d1.test")); });
    ASSERT_TRUE(eventually([&] { return world.root.count("d1.test", "NS") == 1; }));
    LookupResult held = LookupResult::list({});
    std::thread holding([&] { held = core.lookup_a("held.test"); });
    world.root.release_replies();
    referred.join();
    holding.join();
    EXPECT_EQ(held, answer_for("held.test"));
    EXPECT_EQ(world.root.count("held.test", "NS"), 1u);
}

// A referral serves later lookups of the names it proves until its TTL (the
// shorter one, a day) runs out; then the root is asked again.
TEST_F(DelegationCacheChain, AReferralIsTakenUntilItsTtlRunsOut) {
    auto now = std::chrono::steady_clock::now();
    quorvane::dns::Session session;
    session.delegations = std::make_shared<quorvane::dns::DelegationCache>([&now] { return now; });
    const DNSCore core(world.options(), session);
    world.root.clear_queries();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(core.lookup_a("www.d2.test"), answer_for("www.d2.test"));
        EXPECT_EQ(core.lookup_a("d2.test"), answer_for("d2.test"));
    }
    EXPECT_EQ(world.root.queries().size(), 1u);
    EXPECT_EQ(session.delegations->hits(), 5u);
    now += std::chrono::hours(24) - std::chrono::seconds(1);
    (void)core.lookup_a("d2.test");
    EXPECT_EQ(world.root.count("d2.test", "NS"), 0u);
    now += std::chrono::seconds(1);
    (void)core.lookup_a("d2.test");
    EXPECT_EQ(world.root.count("d2.test", "NS"), 1u);
}

// Lookups that start together wait for a root question already out whose
// referral would prove their name (one about the same name, or a name below
// it): eight jobs asking about one name, and one asking about its parent,
// cost one root question. Names side by side prove nothing of each other:
// each is asked, at once. A root that answers is asked by every job.
TEST_F(DelegationCacheChain, LookupsStartingTogetherWaitOnlyForAQuestionThatProvesTheirs) {
    world.root.set_reply_delay(std::chrono::milliseconds(50));
    const auto lookups_at_once = [this](const std::vector<std::string>& names) {
        world.root.clear_queries();
        const quorvane::dns::Session shared = cached_session();
        std::vector<std::thread> threads;
        for (const auto& name : names) {
            // A job of its own: a question memory of its own, the run's cache.
            threads.emplace_back([this, shared, name] {
                quorvane::dns::Session session = shared;
                session.memory = std::make_shared<quorvane::dns::QueryMemory>();
                EXPECT_EQ(DNSCore(world.options(), session).lookup_a(name), answer_for(name))
                    << name;
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        return world.root.queries().size();
    };
    EXPECT_EQ(lookups_at_once(std::vector<std::string>(8, "www.d.test")), 1u);
    EXPECT_EQ(lookups_at_once({"d1.test", "d2.test", "d3.test", "d.test"}), 4u);
    EXPECT_EQ(lookups_at_once(std::vector<std::string>(4, "held.test")), 4u);

    // The parent's lookup, starting while the question about its child is
    // out, waits for that one's referral (or, later, finds it kept).
    world.root.clear_queries();
    const DNSCore core(world.options(), cached_session());
    std::thread child(
        [&core] { EXPECT_EQ(core.lookup_a("www.d.test"), answer_for("www.d.test")); });
    ASSERT_TRUE(eventually([&] { return world.root.count("www.d.test", "NS") == 1; }));
    EXPECT_EQ(core.lookup_a("d.test"), answer_for("d.test"));
    child.join();
    EXPECT_EQ(world.root.queries().size(), 1u);
}

TEST_F(LookupChain, AuthoritativeServersAnswerWhenTheRootNamesThem) {
    world.delegate("example.test");
    world.auth1.on("example.test", "TXT", {.answer = {"example.test. 300 IN TXT \"from auth\""}});
    world.auth2.on("example.test", "TXT", {.answer = {"example.test. 300 IN TXT \"from auth\""}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_txt("example.test"), LookupResult::list({"\"from auth\""}));
    EXPECT_EQ(world.primary1.count("example.test", "TXT"), 0u);
    // Every name-server host is asked of each address profile: the system's
    // configured servers, the primary and the fallback resolvers.
    for (const std::string host : {"ns1.example.test", "ns2.example.test"}) {
        EXPECT_EQ(world.system.count(host, "A"), 1u) << host;
        EXPECT_EQ(world.primary1.count(host, "A"), 1u) << host;
        EXPECT_EQ(world.fallback.count(host, "A"), 1u) << host;
    }
}

TEST_F(LookupChain, RootSearchWalksShorterZonesWhileTheRootFails) {
    world.root.on("a.b.example.test", "NS", {.action = Action::ServFail});
    world.root.on("b.example.test", "NS", {.action = Action::NxDomain});
    world.primary1.on("a.b.example.test", "A", {.answer = {"a.b.example.test. 1 IN A 192.0.2.9"}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_a("a.b.example.test"), LookupResult::list({"192.0.2.9"}));
    EXPECT_EQ(world.root.count("example.test", "NS"), 1u);
    EXPECT_EQ(world.root.count("test", "NS"), 0u); // the last label alone is never asked
}

TEST_F(LookupChain, AuthoritativeCnameTargetsAreCollectedAndSorted) {
    world.delegate("example.test");
    world.auth1.on("www.example.test", "CNAME",
                   {.answer = {"www.example.test. 1 IN CNAME z.cdn.test."}});
    world.auth2.on("www.example.test", "CNAME",
                   {.answer = {"www.example.test. 1 IN CNAME a.cdn.test."}});
    world.root.on("www.example.test", "NS",
                  {.answer = {"www.example.test. 1 IN NS ns1.example.test.",
                              "www.example.test. 1 IN NS ns2.example.test."}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_cname("WWW.Example.Test"),
              LookupResult::list({"a.cdn.test.", "z.cdn.test."}));
}

TEST_F(LookupChain, PrimaryCnameTargetsKeepAnswerOrderAndFallbackIsNeverAsked) {
    world.primary1.on("multi.example.test", "CNAME",
                      {.answer = {"multi.example.test. 1 IN CNAME z.test.",
                                  "multi.example.test. 1 IN CNAME a.test."}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_cname("multi.example.test"), LookupResult::list({"z.test.", "a.test."}));
    EXPECT_EQ(core.lookup_cname("none.example.test"), LookupResult::list({}));
    EXPECT_EQ(world.fallback.queries().size(), 0u);
}

TEST_F(LookupChain, AnswerFollowsCnameChainAndIgnoresAuthorityRecords) {
    world.primary1.on(
        "www.example.test", "A",
        {.answer = {"www.example.test. 1 IN CNAME edge.cdn.test.",
                    "edge.cdn.test. 1 IN CNAME host.cdn.test.", "host.cdn.test. 1 IN A 192.0.2.10",
                    "host.cdn.test. 1 IN A 192.0.2.11", "other.test. 1 IN A 192.0.2.99"},
         .authority = {"www.example.test. 1 IN A 203.0.113.1"}});
    world.primary1.on("www.example.test", "CNAME",
                      {.answer = {"www.example.test. 1 IN CNAME edge.cdn.test."}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_a("www.example.test"), LookupResult::list({"192.0.2.10", "192.0.2.11"}));
    EXPECT_EQ(core.lookup_cname("www.example.test"), LookupResult::list({"edge.cdn.test."}));
}

// Every step of the chain: an error record ends the chain with its message;
// only an empty answer moves on to the next step.
TEST_F(LookupChain, AnErrorEndsTheChainAtEveryStepAndOnlyAnEmptyAnswerMovesOn) {
    world.time_scale = DnsTestWorld::SHORT; // silent servers among the cases
    world.delegate("example.test");
    enum Step { Authoritative, Primary, Fallback };
    struct Case {
        std::string label; // also the name's first label
        Step step;         // the step that meets the script (earlier ones answer empty)
        Script script;
        // The result, given the name; and whether the step after was asked.
        std::function<LookupResult(const std::string&)> result;
        bool next_asked;
    };
    const auto nx = [](const std::string& name) {
        return LookupResult::error("Domain does not exist (NXDOMAIN): " + name);
    };
    const auto timed_out = [](const std::string& name) {
        return LookupResult::error("DNS query timed out for " + name);
    };
    const auto servfail = [](const ScriptedDnsServer& a, const ScriptedDnsServer& b) {
        return [&a, &b](const std::string& name) {
            return LookupResult::error("All nameservers failed to answer the query " + name +
                                       ". IN A: " + a.endpoint() + " answered SERVFAIL; " +
                                       b.endpoint() + " answered SERVFAIL");
        };
    };
    const auto answer = [](const std::string& name) {
        return Script{.answer = {name + ". 1 IN A 192.0.2.80"}};
    };
    const auto found = [](const std::string&) { return LookupResult::list({"192.0.2.80"}); };
    const auto empty = [](const std::string&) { return LookupResult::list({}); };
    const std::vector<Case> cases = {
        {"auth-nx", Authoritative, {.action = Action::NxDomain}, nx, false},
        {"auth-silent", Authoritative, {.action = Action::NoReply}, timed_out, false},
        {"auth-servfail",
         Authoritative,
         {.action = Action::ServFail},
         servfail(world.auth1, world.auth2),
         false},
        {"auth-empty", Primary, answer("auth-empty.example.test"), found, false},
        {"primary-nx", Primary, {.action = Action::NxDomain}, nx, false},
        {"primary-silent", Primary, {.action = Action::NoReply}, timed_out, false},
        {"primary-servfail",
         Primary,
         {.action = Action::ServFail},
         servfail(world.primary1, world.primary2),
         false},
        {"primary-empty", Fallback, answer("primary-empty.example.test"), found, true},
        {"fallback-nx", Fallback, {.action = Action::NxDomain}, nx, true},
        {"fallback-empty", Fallback, {}, empty, true},
    };
    for (const auto& c : cases) {
        const std::string name = c.label + ".example.test";
        // The root names the authoritative servers of every case's name.
        world.root.on(name, "NS",
                      {.answer = {name + ". 1 IN NS ns1.example.test.",
                                  name + ". 1 IN NS ns2.example.test."}});
        std::vector<ScriptedDnsServer*> servers;
        switch (c.step) {
        case Authoritative:
            servers = {&world.auth1, &world.auth2};
            break;
        case Primary:
            servers = {&world.primary1, &world.primary2};
            break;
        case Fallback:
            servers = {&world.fallback};
            break;
        }
        for (auto* server : servers) {
            server->on(name, "A", c.script);
        }
    }
    const DNSCore core = world.core();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = c.label + ".example.test";
        EXPECT_EQ(core.lookup_a(name), c.result(name));
        // The authoritative servers are always asked first.
        EXPECT_EQ(world.auth1.count(name, "A"), 1u);
        if (c.step == Authoritative) {
            EXPECT_EQ(world.primary1.count(name, "A"), 0u);
        }
        EXPECT_EQ(world.fallback.count(name, "A"), c.next_asked || c.step == Fallback ? 1u : 0u);
    }
}

// The authoritative CNAME step gives its first error record, even after other
// servers gave targets; names are lower-cased first (by the Unicode rules).
TEST_F(LookupChain, CnameGivesTheFirstServerErrorAndLowerCasesTheName) {
    world.delegate("example.test");
    for (const std::string name : {"www.example.test", "xn--bcher-kva.example.test"}) {
        world.root.on(name, "NS",
                      {.answer = {name + ". 1 IN NS ns1.example.test.",
                                  name + ". 1 IN NS ns2.example.test."}});
    }
    world.auth1.on("www.example.test", "CNAME",
                   {.answer = {"www.example.test. 1 IN CNAME cdn.test."}});
    world.auth2.on("www.example.test", "CNAME", {.action = Action::NxDomain});
    world.auth1.on("xn--bcher-kva.example.test", "CNAME", {.action = Action::NxDomain});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_cname("WWW.Example.Test"),
              LookupResult::error("Domain does not exist (NXDOMAIN): www.example.test"));
    EXPECT_EQ(core.lookup_cname("BÜCHER.Example.Test"),
              LookupResult::error("Domain does not exist (NXDOMAIN): bücher.example.test"));
    EXPECT_EQ(world.auth1.count("xn--bcher-kva.example.test", "CNAME"), 1u);
    // The error ended the lookup: the primary resolvers were never asked.
    EXPECT_EQ(world.primary1.count("www.example.test", "CNAME"), 0u);
}

TEST_F(LookupChain, UnreadableSystemConfigurationThrowsOnlyFromRecordLookups) {
    world.primary1.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    world.primary1.on("example.test", "CNAME", {.answer = {"example.test. 1 IN CNAME t.test."}});
    world.primary1.on("1.2.0.192.in-addr.arpa", "PTR",
                      {.answer = {"1.2.0.192.in-addr.arpa. 1 IN PTR h.test."}});
    for (const std::string& conf :
         {std::string("/nonexistent/resolv.conf"), fixture_path("empty-resolv.conf")}) {
        SCOPED_TRACE(conf);
        const DNSCore core(world.options(conf));
        EXPECT_THROW((void)core.lookup_a("example.test"), ResolverConfigError);
        // A one-label name asks the root nothing but still reads the configuration.
        EXPECT_THROW((void)core.lookup_soa("test"), ResolverConfigError);
        EXPECT_EQ(core.lookup_cname("example.test"), LookupResult::list({"t.test."}));
        EXPECT_EQ(core.lookup_reverse("192.0.2.1"), LookupResult::list({"h.test."}));
    }
}

TEST_F(LookupChain, ReverseLookups) {
    world.primary1.on("1.2.0.192.in-addr.arpa", "PTR",
                      {.answer = {"1.2.0.192.in-addr.arpa. 1 IN PTR host.example.test."}});
    const std::string v6name =
        "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.";
    world.primary1.on(v6name, "PTR", {.action = Action::NxDomain});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_reverse("192.0.2.1"), LookupResult::list({"host.example.test."}));
    EXPECT_EQ(core.lookup_reverse("2001:db8::1"),
              LookupResult::error("Domain does not exist (NXDOMAIN): " + v6name));
    EXPECT_EQ(core.lookup_reverse("198.51.100.1"), LookupResult::list({}));

    const auto before = world.primary1.queries().size();
    const LookupResult bad = core.lookup_reverse("not-an-address");
    EXPECT_EQ(bad.kind(), LookupResult::Kind::LowerError);
    EXPECT_EQ(bad.to_value().find("error")->as_text(), bad.message());
    EXPECT_EQ(world.primary1.queries().size(), before);
    // No root search and no fallback for reverse lookups.
    EXPECT_EQ(world.root.queries().size(), 0u);
    EXPECT_EQ(world.fallback.queries().size(), 0u);
}

TEST_F(LookupChain, StoppedCoreAsksNothingMore) {
    world.delegate("example.test");
    std::stop_source stop;
    const DNSCore core(world.options(), {.stop = stop.get_token()});
    EXPECT_EQ(core.lookup_a("www.example.test"), LookupResult::list({}));
    world.root.clear_queries();
    world.primary1.clear_queries();
    world.fallback.clear_queries();

    stop.request_stop();
    for (const auto& result :
         {core.lookup_a("www.example.test"), core.lookup_txt("www.example.test"),
          core.lookup_cname("www.example.test"), core.lookup_reverse("192.0.2.1")}) {
        EXPECT_TRUE(result.is_error());
    }
    EXPECT_FALSE(quorvane::dns::detect_dnssec(core, "example.test"));
    EXPECT_EQ(quorvane::dns::build_dmarc_report(core, "example.test").back(),
              "DMARC lookup failed: Stopped before an answer for _dmarc.example.test");
    for (const auto* server : {&world.root, &world.primary1, &world.primary2, &world.fallback,
                               &world.auth1, &world.auth2}) {
        EXPECT_TRUE(server->queries().empty()) << server->endpoint();
    }
}

TEST(DnsCoreDefaults, ConstantsAndDefaultProfile) {
    const auto texts = [](const auto& table) { return Records(table.begin(), table.end()); };
    EXPECT_EQ(texts(ResolverConfig::PRIMARY), (Records{"8.8.8.8", "1.1.1.1"}));
    EXPECT_EQ(texts(ResolverConfig::FALLBACK), (Records{"9.9.9.9", "208.67.222.222"}));
    EXPECT_EQ(texts(ResolverConfig::ROOT_SERVERS),
              (Records{"198.41.0.4", "199.9.14.201", "192.33.4.12"}));
    const DNSCore core; // constructing sends nothing
    EXPECT_EQ(core.DNS_SERVERS, texts(ResolverConfig::PRIMARY));
    EXPECT_EQ(core.resolver.servers.size(), 2u);
    EXPECT_EQ(core.resolver.servers[0].address, "8.8.8.8");
    EXPECT_DOUBLE_EQ(core.resolver.timeout, 3.0);
    EXPECT_DOUBLE_EQ(core.resolver.lifetime, 3.0);
    EXPECT_EQ(core.config().resolv_conf, "/etc/resolv.conf");
    EXPECT_EQ(core.config().discovered_port, 53);
}

} // namespace
