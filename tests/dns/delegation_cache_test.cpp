// The delegation cache on its own: which names a referral proves, how long,
// and which root questions a lookup waits for.

#include "dns/delegation_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using quorvane::dns::DelegationCache;
using namespace std::chrono_literals;

namespace {

// Waits (briefly polling) until done() holds; false after five seconds.
template <typename F> bool eventually(F done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// A referral proves the name asked and its parents below the zone referred
// to, in any case and with or without the final dot, and nothing beside,
// below or above.
TEST(DelegationCache, AReferralCoversTheNamesOfItsOwnPathOnly) {
    struct Case {
        const char* asked;
        const char* zone;
        std::uint32_t ttl;
        std::size_t path; // names kept
        std::vector<std::string> covered;
        std::vector<std::string> not_covered;
    };
    const std::vector<Case> cases = {
        {"www.example.com",
         "com.",
         300,
         2,
         {"www.example.com", "WWW.Example.COM.", "example.com"},
         {"com", "com.", "other.com", "mail.www.example.com", "w.example.com", "ww.example.com",
          "example.org", "xcom", "."}},
        {"a.b.example.com.",
         "example.com",
         300,
         2,
         {"a.b.example.com", "b.example.com"},
         {"example.com", "com", "c.b.example.com"}},
        {"example.com", "example.com.", 300, 1, {"example.com"}, {"com", "www.example.com"}},
        // A zone that does not hold the name, the root, and a TTL of 0 prove
        // nothing.
        {"www.example.com", "example.org", 300, 0, {}, {"www.example.com", "example.org", "org"}},
        {"www.example.com", "ample.com", 300, 0, {}, {"www.example.com", "ample.com"}},
        {"www.example.com", ".", 300, 0, {}, {"www.example.com", "com"}},
        {"www.example.com", "com", 0, 0, {}, {"www.example.com", "com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + " -> " + c.zone);
        DelegationCache cache;
        cache.remember(c.asked, c.zone, c.ttl);
        for (const auto& name : c.covered) {
            EXPECT_TRUE(cache.covers(name)) << name;
        }
        for (const auto& name : c.not_covered) {
            EXPECT_FALSE(cache.covers(name)) << name;
        }
        EXPECT_EQ(cache.size(), c.path);
        EXPECT_EQ(cache.hits(), c.covered.size());
    }
}

// Referrals and the DNSSEC walk's replies last until their TTL runs out, on
// the cache's own clock; a later referral with a longer TTL extends its
// names, a shorter one cuts none short.
TEST(DelegationCache, WhatIsKeptLastsItsTtlOnTheCachesClock) {
    auto now = DelegationCache::Clock::now();
    DelegationCache cache([&now] { return now; });
    cache.remember("a.test", "test", 300);
    cache.remember("b.a.test", "test", 100);
    cache.remember("a.test", "test", 50); // cuts nothing short
    cache.remember_reply("test. DS", {1, 2, 3}, 600);
    cache.remember_reply("test. NS", {4}, 0);
    EXPECT_EQ(cache.reply("TEST. ds"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(cache.reply("test. NS"), std::nullopt);

    now += 100s;
    EXPECT_FALSE(cache.covers("b.a.test"));
    EXPECT_TRUE(cache.covers("a.test"));
    now += 199s;
    EXPECT_TRUE(cache.covers("a.test"));
    now += 1s;
    EXPECT_FALSE(cache.covers("a.test"));
    now += 299s;
    EXPECT_TRUE(cache.reply("test. DS").has_value());
    now += 1s;
    EXPECT_EQ(cache.reply("test. DS"), std::nullopt);
}

// Beyond its most names the cache forgets the one used longest ago: a name
// a lookup took lately stays.
TEST(DelegationCache, BeyondItsMostNamesTheOneUsedLongestAgoIsForgotten) {
    DelegationCache cache(DelegationCache::Clock::now, 3);
    for (const char* name : {"a.test", "b.test", "c.test"}) {
        cache.remember(name, "test", 300);
    }
    EXPECT_TRUE(cache.covers("a.test"));
    cache.remember("d.test", "test", 300); // b.test goes
    EXPECT_FALSE(cache.covers("b.test"));
    EXPECT_TRUE(cache.covers("a.test"));
    cache.remember("c.test", "test", 300); // kept, now used last
    cache.remember("e.test", "test", 300); // d.test goes
    EXPECT_EQ(cache.size(), 3u);
    for (const auto& [name, kept] :
         {std::pair{"a.test", true}, {"c.test", true}, {"d.test", false}, {"e.test", true}}) {
        EXPECT_EQ(cache.covers(name), kept) << name;
    }
}

// A lookup waits for a root question already out about its own name or a
// name below it, and for no other: a question about a sibling or a parent
// proves nothing about it.
TEST(DelegationCache, ARootTurnWaitsOnlyForQuestionsWhoseReferralWouldProveItsName) {
    DelegationCache cache;
    std::optional<DelegationCache::RootTurn> out(cache.root_turn("www.example.test", {}));
    // Each in a thread of its own, so a wait that should not happen shows as
    // a turn that does not come, not as a test that never ends.
    const auto comes_at_once = [&cache](const std::string& name) {
        std::stop_source stop;
        std::atomic<bool> came{false};
        std::thread asker([&] {
            const DelegationCache::RootTurn turn = cache.root_turn(name, stop.get_token());
            came = true;
        });
        const bool at_once = eventually([&] { return came.load(); });
        stop.request_stop();
        asker.join();
        return at_once;
    };
    // A one-label name is proven by no question below it.
    for (const std::string name :
         {"other.test", "mail.www.example.test", "www.example.org", "test", ""}) {
        EXPECT_TRUE(comes_at_once(name)) << name;
    }

    std::atomic<int> came{0};
    std::vector<std::thread> waiting;
    for (const std::string name : {"www.example.test", "Example.Test."}) {
        waiting.emplace_back([&cache, &came, name] {
            const DelegationCache::RootTurn turn = cache.root_turn(name, {});
            ++came;
        });
    }
    // None comes while the question is out; all come once it ends.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(came, 0);
    out.reset();
    EXPECT_TRUE(eventually([&] { return came == 2; }));
    for (auto& thread : waiting) {
        thread.join();
    }
}

} // namespace
