// The lookup chain end to end against scripted loopback servers.

#include <gtest/gtest.h>

#include "dns/dns_core.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::dns::LookupResult;
using quorvane::dns::ResolverConfigError;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::fixture_path;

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

TEST_F(LookupChain, NxDomainFromPrimaryEndsTheChain) {
    world.primary1.on("gone.example.test", "*", {.action = Action::NxDomain});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_mx("gone.example.test"),
              LookupResult::error("Domain does not exist (NXDOMAIN): gone.example.test"));
    EXPECT_EQ(world.fallback.count("gone.example.test"), 0u);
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

TEST_F(LookupChain, AuthoritativeServersAnswerWhenTheRootNamesThem) {
    world.delegate("example.test");
    world.auth1.on("example.test", "TXT", {.answer = {"example.test. 300 IN TXT \"from auth\""}});
    world.auth2.on("example.test", "TXT", {.answer = {"example.test. 300 IN TXT \"from auth\""}});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_txt("example.test"), LookupResult::list({"\"from auth\""}));
    EXPECT_EQ(world.primary1.count("example.test", "TXT"), 0u);
    // Every name-server host is asked of each address profile that could be
    // made (the system one fails fast on the fixture configuration).
    EXPECT_EQ(world.primary1.count("ns1.example.test", "A"), 1u);
    EXPECT_EQ(world.fallback.count("ns2.example.test", "A"), 1u);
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

TEST_F(LookupChain, SilentFirstServerUsesUpTheLifetime) {
    world.time_scale = DnsTestWorld::SHORT; // timeouts are the point here
    world.primary1.on("slow.example.test", "*", {.action = Action::NoReply});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_a("slow.example.test"),
              LookupResult::error("DNS query timed out for slow.example.test"));
    EXPECT_EQ(world.primary2.count("slow.example.test"), 0u);
    EXPECT_EQ(world.fallback.count("slow.example.test"), 0u);
}

TEST_F(LookupChain, FastFailingServerPassesTheQuestionOn) {
    world.primary1.on("flaky.example.test", "*", {.action = Action::ServFail});
    world.primary2.on("flaky.example.test", "A",
                      {.answer = {"flaky.example.test. 1 IN A 192.0.2.5"}});
    world.primary1.on("broken.example.test", "*", {.action = Action::ServFail});
    world.primary2.on("broken.example.test", "*", {.action = Action::Refused});
    const DNSCore core = world.core();

    EXPECT_EQ(core.lookup_a("flaky.example.test"), LookupResult::list({"192.0.2.5"}));

    const LookupResult failed = core.lookup_a("broken.example.test");
    ASSERT_TRUE(failed.is_error());
    EXPECT_NE(failed.message().find(world.primary1.endpoint() + " answered SERVFAIL"),
              std::string::npos)
        << failed.message();
    EXPECT_NE(failed.message().find(world.primary2.endpoint() + " answered REFUSED"),
              std::string::npos)
        << failed.message();
    EXPECT_EQ(world.fallback.count("broken.example.test"), 0u);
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

TEST(DnsCoreDefaults, ConstantsAndDefaultProfile) {
    const auto texts = [](const auto& table) { return Records(table.begin(), table.end()); };
    EXPECT_EQ(texts(DNSCore::PRIMARY), (Records{"8.8.8.8", "1.1.1.1"}));
    EXPECT_EQ(texts(DNSCore::FALLBACK), (Records{"9.9.9.9", "208.67.222.222"}));
    EXPECT_EQ(texts(DNSCore::ROOT_SERVERS), (Records{"198.41.0.4", "199.9.14.201", "192.33.4.12"}));
    const DNSCore core; // constructing sends nothing
    EXPECT_EQ(core.DNS_SERVERS, texts(DNSCore::PRIMARY));
    EXPECT_EQ(core.resolver.servers.size(), 2u);
    EXPECT_EQ(core.resolver.servers[0].address, "8.8.8.8");
    EXPECT_DOUBLE_EQ(core.resolver.timeout, 3.0);
    EXPECT_DOUBLE_EQ(core.resolver.lifetime, 3.0);
    EXPECT_EQ(core.options().resolv_conf, "/etc/resolv.conf");
    EXPECT_EQ(core.options().discovered_port, 53);
}

} // namespace
