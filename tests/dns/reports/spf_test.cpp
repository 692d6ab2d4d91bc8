// SPF: picking SPF texts out of a results record, validating one SPF text, and
// the include/redirect walk against scripted loopback servers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::dns::ResolverConfigError;
using quorvane::record::List;
using quorvane::record::ResultsRecord;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::ScriptedDnsServer;

namespace {

using Lines = std::vector<std::string>;

// ---- validate_spf ----------------------------------------------------------

constexpr const char* NO_ALL = "SPF record does not end with an 'all' mechanism";
constexpr const char* NO_SPF1 = "SPF record does not start with 'v=spf1'";
constexpr const char* VALID = "SPF record is valid";

struct ValidateCase {
    const char* record;
    bool pass;
    Lines messages;
};

TEST(ValidateSpf, Table) {
    const std::vector<ValidateCase> cases = {
        {"v=spf1 ip4:192.0.2.0/24 include:_spf.example.test -all", true, {VALID}},
        {"  V=SPF1 MX Include:Other.Test ~ALL \t", true, {VALID}},
        {"v=spf1 ip6:2001:db8::/32 exists:%{i}.x.test ptr exp=explain.test ?all", true, {VALID}},
        // CIDR suffixes belong to a and mx.
        {"v=spf1 a/24 mx/24 a//64 mx/24//64 a:host.example/24 -all", true, {VALID}},
        // Where the all stands doesn't matter.
        {"v=spf1 -all ip4:192.0.2.1", true, {VALID}},
        // A redirect hands the verdict to another record.
        {"v=spf1 mx redirect=_spf.example.test", true, {VALID}},
        {"v=spf1 mx", false, {NO_ALL}},
        {"v=spf1", false, {NO_ALL}},
        // Invalid terms are reported lower-cased with their qualifier, before the
        // all message; a CIDR suffix doesn't rescue an unknown name.
        {"v=spf1 Bogus:X.Example + ax/24 mx",
         false,
         {"Invalid mechanism detected: bogus:x.example", "Invalid mechanism detected: +",
          "Invalid mechanism detected: ax/24", NO_ALL}},
        {"v=spf1 ~alls -all", false, {"Invalid mechanism detected: ~alls"}},
        // Only a and mx take a bare CIDR suffix: on any other name it is no
        // valid mechanism, and all/24 is no all.
        {"v=spf1 ptr/24 exists/1 include/3 all/24",
         false,
         {"Invalid mechanism detected: ptr/24", "Invalid mechanism detected: exists/1",
          "Invalid mechanism detected: include/3", "Invalid mechanism detected: all/24", NO_ALL}},
        {"spf1 -all", false, {NO_SPF1}},
        {"x v=spf1 -all", false, {NO_SPF1}},
        {"", false, {NO_SPF1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto [pass, messages] = DNSCore::validate_spf(c.record);
        EXPECT_EQ(pass, c.pass);
        EXPECT_EQ(messages, c.messages);
    }
}

// ---- extract_spf_from_results ------------------------------------------------

TEST(ExtractSpf, KeepsSpfTextsInOrderRemovingOnlyOuterQuotes) {
    const ResultsRecord results = {
        {"domain", "example.test"},
        {"TXT", List{"\"google-site-verification=abc\"", "\"v=spf1 -all\"", "\"V=SPF1 mx\"",
                     // Two character-strings keep the quote, space, quote between them.
                     "\"v=spf1 include:a.test\" \" -all\"",
                     // Quoted at one end only: nothing is removed.
                     "\"v=spf1 a -all", "v=spf1 ptr -all\"",
                     // Nothing is trimmed.
                     " v=spf1 mx -all"}},
    };
    EXPECT_EQ(DNSCore::extract_spf_from_results(results, "example.test"),
              (Lines{"v=spf1 -all", "V=SPF1 mx", "v=spf1 include:a.test\" \" -all",
                     "v=spf1 ptr -all\""}));
}

TEST(ExtractSpf, NoValueWithoutSpfText) {
    const std::vector<ResultsRecord> records = {
        {{"TXT", List{"\"hello\"", "\"v=spf2.0/pra -all\""}}},
        {{"TXT", List{}}},
        // The record of a failed scan holds no "TXT" key.
        {{"ERROR", List{"Domain does not exist (NXDOMAIN): gone.test"}}},
    };
    for (const auto& results : records) {
        EXPECT_EQ(DNSCore::extract_spf_from_results(results, "example.test"), std::nullopt);
    }
}

// ---- build_spf_deep_report -----------------------------------------------------

class SpfWalk : public ::testing::Test {
protected:
    DnsTestWorld world;

    // Publishes one TXT record (a single character-string) at name.
    static void txt(ScriptedDnsServer& server, const std::string& name, const std::string& text) {
        server.on(name, "TXT", {.answer = {name + ". 300 IN TXT \"" + text + "\""}});
    }
    void spf(const std::string& name, const std::string& text) { txt(world.primary1, name, text); }

    static Lines with_summary(Lines lines, int lookups) {
        lines.emplace_back("\n=== SUMMARY ===");
        lines.push_back("Total DNS lookups: " + std::to_string(lookups));
        if (lookups > 10) {
            lines.emplace_back("WARNING: SPF exceeds the 10\u2011lookup limit!");
        }
        return lines;
    }
};

TEST_F(SpfWalk, RepeatedIncludeAndLoopBackAreCountedButWalkedOnce) {
    spf("example.test", "v=spf1 include:a.test include:a.test -all");
    spf("a.test", "v=spf1 include:example.test ip4:192.0.2.0/24 ~all");
    const DNSCore core = world.core();

    EXPECT_EQ(
        core.build_spf_deep_report("example.test"),
        with_summary(
            {"\n=== SPF for example.test ===", "SPF: v=spf1 include:a.test include:a.test -all",
             " INCLUDE \u2192 a.test",
             "\n=== SPF for a.test ===", "SPF: v=spf1 include:example.test ip4:192.0.2.0/24 ~all",
             " INCLUDE \u2192 example.test", "[LOOP DETECTED] example.test already processed",
             " IP RANGE \u2192 ip4:192.0.2.0/24", " ALL MECHANISM \u2192 ~all",
             " INCLUDE \u2192 a.test", "[LOOP DETECTED] a.test already processed",
             " ALL MECHANISM \u2192 -all"},
            3));
    EXPECT_EQ(world.primary1.count("a.test", "TXT"), 1u);
}

TEST_F(SpfWalk, LookupCountAcrossTheTreeWarnsAboveTen) {
    // Counted: include, redirect, and the a, mx, ptr and exists mechanisms,
    // which print as OTHER. a:football and mx:pinball merely end in "all", and
    // a:football.example merely holds it; ~all/24 is no all mechanism.
    spf("leaf.test", "v=spf1 A/24 ~MX ~all/24 -all");
    spf("next.test", "v=spf1 include:leaf.test a:football.example ip4:192.0.2.1 -all");
    const std::string ten = "v=spf1 a:football mx:pinball ptr exists:%{i}.x.test "
                            "include:leaf.test redirect=next.test";
    const std::string eleven = ten + " ?ptr:x.test";
    spf("ten.test", ten);
    spf("eleven.test", eleven);
    const DNSCore core = world.core();

    const auto expected = [](const std::string& name, const std::string& text, bool extra) {
        Lines lines = {"\n=== SPF for " + name + " ===",
                       "SPF: " + text,
                       " OTHER \u2192 a:football",
                       " OTHER \u2192 mx:pinball",
                       " OTHER \u2192 ptr",
                       " OTHER \u2192 exists:%{i}.x.test",
                       " INCLUDE \u2192 leaf.test",
                       "\n=== SPF for leaf.test ===",
                       "SPF: v=spf1 A/24 ~MX ~all/24 -all",
                       " OTHER \u2192 A/24",
                       " OTHER \u2192 ~MX",
                       " OTHER \u2192 ~all/24",
                       " ALL MECHANISM \u2192 -all",
                       " REDIRECT \u2192 next.test",
                       "\n=== SPF for next.test ===",
                       "SPF: v=spf1 include:leaf.test a:football.example ip4:192.0.2.1 -all",
                       " INCLUDE \u2192 leaf.test",
                       "[LOOP DETECTED] leaf.test already processed",
                       " OTHER \u2192 a:football.example",
                       " IP RANGE \u2192 ip4:192.0.2.1",
                       " ALL MECHANISM \u2192 -all"};
        if (extra) {
            lines.emplace_back(" OTHER \u2192 ?ptr:x.test");
        }
        return with_summary(lines, extra ? 11 : 10);
    };
    EXPECT_EQ(core.build_spf_deep_report("ten.test"), expected("ten.test", ten, false));
    EXPECT_EQ(core.build_spf_deep_report("eleven.test"), expected("eleven.test", eleven, true));
}

TEST_F(SpfWalk, TermsMatchWithoutRegardToCaseAndAfterAQualifier) {
    const std::string text = "v=spf1 Include:Upper.test +include:plus.test ~INCLUDE:tilde.test "
                             "+IP4:192.0.2.1 -ip6:2001:db8::/32 REDIRECT=Red.test ?ALL";
    spf("mixed.test", text);
    spf("plus.test", "v=spf1 -all");
    const DNSCore core = world.core();

    EXPECT_EQ(
        core.build_spf_deep_report("mixed.test"),
        with_summary(
            {"\n=== SPF for mixed.test ===", "SPF: " + text, " INCLUDE \u2192 Upper.test",
             "\n=== SPF for Upper.test ===", "No SPF record found.", " INCLUDE \u2192 plus.test",
             "\n=== SPF for plus.test ===", "SPF: v=spf1 -all", " ALL MECHANISM \u2192 -all",
             " INCLUDE \u2192 tilde.test", "\n=== SPF for tilde.test ===", "No SPF record found.",
             " IP RANGE \u2192 +IP4:192.0.2.1", " IP RANGE \u2192 -ip6:2001:db8::/32",
             " REDIRECT \u2192 Red.test", "\n=== SPF for Red.test ===", "No SPF record found.",
             " ALL MECHANISM \u2192 ?ALL"},
            4));
}

TEST_F(SpfWalk, NamesAreVisitedWithTheirExactCase) {
    // The server answers case-insensitively, so CASE.test serves case.test's record.
    spf("case.test", "v=spf1 include:CASE.test -all");
    const DNSCore core = world.core();

    EXPECT_EQ(core.build_spf_deep_report("case.test"),
              with_summary({"\n=== SPF for case.test ===", "SPF: v=spf1 include:CASE.test -all",
                            " INCLUDE \u2192 CASE.test", "\n=== SPF for CASE.test ===",
                            "SPF: v=spf1 include:CASE.test -all", " INCLUDE \u2192 CASE.test",
                            "[LOOP DETECTED] CASE.test already processed",
                            " ALL MECHANISM \u2192 -all", " ALL MECHANISM \u2192 -all"},
                           2));
}

TEST_F(SpfWalk, FailingTargetsStillCountAndSayHowTheyFailed) {
    world.time_scale = DnsTestWorld::SHORT; // timeouts are the point here
    spf("root.test",
        "v=spf1 include:gone.test include:slow.test include:broken.test "
        "include:empty.test include:nospf.test include:quoted.test include:bad..test -all");
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    world.primary1.on("slow.test", "*", {.action = Action::NoReply});
    world.primary1.on("broken.test", "*", {.action = Action::ServFail});
    world.primary2.on("broken.test", "*", {.action = Action::ServFail});
    txt(world.primary1, "nospf.test", "google-site-verification=abc");
    // Trimmed and unquoted before the v=spf1 test; printed without the quotes.
    world.primary1.on(
        "quoted.test", "TXT",
        {.answer = {"quoted.test. 1 IN TXT \"hello\"", "quoted.test. 1 IN TXT \"V=spf1 ?all\""}});
    const DNSCore core = world.core();
    // The server failure's wording belongs to the DNS client.
    const std::string servfail = core.lookup_txt("broken.test").message();
    ASSERT_FALSE(servfail.empty());

    EXPECT_EQ(
        core.build_spf_deep_report("root.test"),
        with_summary(
            {"\n=== SPF for root.test ===",
             "SPF: v=spf1 include:gone.test include:slow.test include:broken.test "
             "include:empty.test include:nospf.test include:quoted.test "
             "include:bad..test -all",
             " INCLUDE \u2192 gone.test", "\n=== SPF for gone.test ===", "No SPF record found.",
             " INCLUDE \u2192 slow.test", "\n=== SPF for slow.test ===",
             "ERROR: Failed to fetch TXT for slow.test: DNS query timed out for "
             "slow.test",
             " INCLUDE \u2192 broken.test", "\n=== SPF for broken.test ===",
             "ERROR: Failed to fetch TXT for broken.test: " + servfail,
             " INCLUDE \u2192 empty.test", "\n=== SPF for empty.test ===", "No SPF record found.",
             " INCLUDE \u2192 nospf.test", "\n=== SPF for nospf.test ===", "No SPF record found.",
             " INCLUDE \u2192 quoted.test", "\n=== SPF for quoted.test ===", "SPF: V=spf1 ?all",
             " ALL MECHANISM \u2192 ?all",
             // Nothing could be asked: no record, as with NXDOMAIN.
             " INCLUDE \u2192 bad..test", "\n=== SPF for bad..test ===", "No SPF record found.",
             " ALL MECHANISM \u2192 -all"},
            7));
}

TEST_F(SpfWalk, DomainWithoutSpfCountsNothing) {
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    const DNSCore core = world.core();
    for (const std::string domain : {"gone.test", "plain.test"}) {
        EXPECT_EQ(core.build_spf_deep_report(domain),
                  with_summary({"\n=== SPF for " + domain + " ===", "No SPF record found."}, 0));
    }
}

TEST_F(SpfWalk, HostileTreeStopsAfterAHundredNames) {
    // Every name includes two names never seen before, and loops back to the
    // first. Names far past the bound are published, so a walk without one
    // would go on to them.
    const auto h = [](int i) { return "h" + std::to_string(i) + ".hostile.test"; };
    const auto x = [](int i) { return "x" + std::to_string(i) + ".hostile.test"; };
    const auto text = [&](int i) {
        return "v=spf1 include:" + h(i + 1) + " include:" + x(i) + " include:" + h(0);
    };
    for (int i = 0; i < 150; ++i) {
        spf(h(i), text(i));
    }
    const DNSCore core = world.core();

    Lines expected;
    for (int i = 0; i < 100; ++i) {
        expected.push_back("\n=== SPF for " + h(i) + " ===");
        expected.push_back("SPF: " + text(i));
        expected.push_back(" INCLUDE \u2192 " + h(i + 1));
    }
    // Once, after the first include that is not followed.
    expected.emplace_back(
        "WARNING: walk stopped after 100 names; further includes are counted but not followed.");
    for (int i = 99; i >= 0; --i) {
        expected.push_back(" INCLUDE \u2192 " + x(i));
        // A name already walked still reads as a loop past the bound.
        expected.push_back(" INCLUDE \u2192 " + h(0));
        expected.push_back("[LOOP DETECTED] " + h(0) + " already processed");
    }
    EXPECT_EQ(core.build_spf_deep_report(h(0)), with_summary(expected, 300));
    EXPECT_EQ(world.primary1.count(h(99), "TXT"), 1u);
    EXPECT_EQ(world.primary1.count(h(100), "TXT"), 0u);
    EXPECT_EQ(world.primary1.count(x(0), "TXT"), 0u);
}

TEST_F(SpfWalk, UnreadableSystemConfigurationBecomesAnErrorLine) {
    spf("example.test", "v=spf1 -all");
    const DNSCore core(world.options("/nonexistent/resolv.conf"));
    std::string failure;
    try {
        (void)core.lookup_txt("example.test");
    } catch (const ResolverConfigError& e) {
        failure = e.what();
    }
    ASSERT_FALSE(failure.empty());

    EXPECT_EQ(core.build_spf_deep_report("example.test"),
              with_summary({"\n=== SPF for example.test ===",
                            "ERROR: Failed to fetch TXT for example.test: " + failure},
                           0));
}

} // namespace
