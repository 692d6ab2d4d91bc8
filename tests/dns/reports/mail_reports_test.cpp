// The DMARC report and the DKIM selector scan against scripted loopback servers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;

namespace {

using Lines = std::vector<std::string>;

class MailReports : public ::testing::Test {
protected:
    DnsTestWorld world;
};

// ---- DMARC -------------------------------------------------------------------

TEST_F(MailReports, DmarcListsEveryRecordOrSaysWhyThereIsNone) {
    world.time_scale = DnsTestWorld::SHORT; // timeouts are the point here
    struct Case {
        std::string domain;
        std::optional<Script> script; // for _dmarc.{domain}, on the first primary
        Lines body;                   // the lines after the title
    };
    const std::vector<Case> cases = {
        {"two.test",
         Script{.answer = {"_dmarc.two.test. 300 IN TXT \"v=DMARC1; p=reject; "
                           "rua=mailto:d@two.test\"",
                           "_dmarc.two.test. 300 IN TXT \"v=DMARC1; p=none\" \"; pct=50\""}},
         {"  v=DMARC1; p=reject; rua=mailto:d@two.test", "  v=DMARC1; p=none; pct=50"}},
        {"gone.test", Script{.action = Action::NxDomain}, {"No DMARC record found"}},
        {"empty.test", std::nullopt, {"No DMARC record found"}},
        {"slow.test",
         Script{.action = Action::NoReply},
         {"DMARC lookup failed: DNS query timed out for _dmarc.slow.test"}},
    };
    for (const auto& c : cases) {
        if (c.script) {
            world.primary1.on("_dmarc." + c.domain, "TXT", *c.script);
        }
    }
    const DNSCore core = world.core();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        Lines expected = {"=== DMARC Report for " + c.domain + " ==="};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(quorvane::dns::build_dmarc_report(core, c.domain), expected);
    }
    // The default profile only: no root search, no fallback after an empty answer.
    EXPECT_EQ(world.root.queries().size(), 0u);
    EXPECT_EQ(world.fallback.queries().size(), 0u);
}

TEST_F(MailReports, DmarcServerFailureIsReportedNotHidden) {
    world.primary1.on("_dmarc.broken.test", "*", {.action = Action::ServFail});
    world.primary2.on("_dmarc.broken.test", "*", {.action = Action::ServFail});
    const DNSCore core = world.core();

    const Lines lines = quorvane::dns::build_dmarc_report(core, "broken.test");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "=== DMARC Report for broken.test ===");
    // The failure's wording belongs to the DNS client.
    EXPECT_TRUE(lines[1].starts_with("DMARC lookup failed: ")) << lines[1];
    EXPECT_NE(lines[1].find("SERVFAIL"), std::string::npos) << lines[1];
}

TEST_F(MailReports, NameThatCannotBeAskedReadsAsNoRecord) {
    // Nothing is sent for an invalid name, so no server failed to answer.
    const DNSCore core = world.core();
    EXPECT_EQ(quorvane::dns::build_dmarc_report(core, "a..b"),
              (Lines{"=== DMARC Report for a..b ===", "No DMARC record found"}));
    EXPECT_EQ(quorvane::dns::build_dkim_report(core, "a..b"),
              (Lines{"=== DKIM Scan Results for a..b ===", "No DKIM selectors found"}));
    EXPECT_TRUE(world.primary1.queries().empty());
}

// ---- DKIM --------------------------------------------------------------------

std::string selector_name(const std::string& selector, const std::string& domain) {
    return selector + "._domainkey." + domain;
}

TEST_F(MailReports, DkimReportsSelectorsInOrderByTxtOrCname) {
    const std::string d = "example.test";
    auto& server = world.primary1;
    // A key published as two character-strings shows as one piece, as
    // verifiers read it (and as it can be copied).
    server.on(selector_name("default", d), "TXT",
              {.answer = {selector_name("default", d) +
                          ". 300 IN TXT \"v=DKIM1; k=rsa; p=MIIB\" \"IjANBgkq\""}});
    // An alias whose target holds the key reads as TXT, with the target's records.
    server.on(selector_name("google", d), "TXT",
              {.answer = {selector_name("google", d) + ". 300 IN CNAME key.provider.test.",
                          "key.provider.test. 300 IN TXT \"v=DKIM1; p=AAAA\"",
                          "key.provider.test. 300 IN TXT \"second\""}});
    // An alias whose target holds nothing reads as CNAME, target without its dot.
    server.on(
        selector_name("selector1", d), "*",
        {.answer = {selector_name("selector1", d) + ". 300 IN CNAME s1.dkim.provider.test."}});
    server.on(selector_name("k2", d), "*", {.action = Action::NxDomain});
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_dkim_report(core, d),
              (Lines{"=== DKIM Scan Results for example.test ===", "\nSelector: default",
                     "  Type: TXT", "    v=DKIM1; k=rsa; p=MIIBIjANBgkq", "\nSelector: google",
                     "  Type: TXT", "    v=DKIM1; p=AAAA", "    second", "\nSelector: selector1",
                     "  Type: CNAME", "    s1.dkim.provider.test"}));
    // A selector found through TXT is not also probed for CNAME; every other
    // selector is asked both, once each.
    for (const std::string selector : {"default", "google"}) {
        EXPECT_EQ(server.count(selector_name(selector, d), "TXT"), 1u) << selector;
        EXPECT_EQ(server.count(selector_name(selector, d), "CNAME"), 0u) << selector;
    }
    for (const std::string selector : {"mail", "selector1", "selector2", "s1", "s2", "k1", "k2"}) {
        EXPECT_EQ(server.count(selector_name(selector, d), "TXT"), 1u) << selector;
        EXPECT_EQ(server.count(selector_name(selector, d), "CNAME"), 1u) << selector;
    }
    EXPECT_EQ(world.root.queries().size(), 0u);
    EXPECT_EQ(world.fallback.queries().size(), 0u);
}

TEST_F(MailReports, DkimSelectorWithAnUnansweredLookupIsReportedNeverDropped) {
    world.time_scale = DnsTestWorld::SHORT; // timeouts are the point here
    const std::string d = "example.test";
    // Silent for both questions: the lookup failed, existence unknown.
    world.primary1.on(selector_name("s1", d), "*", {.action = Action::NoReply});
    // One question unanswered, the other finds nothing: still unknown.
    world.primary1.on(selector_name("s2", d), "TXT", {.action = Action::NoReply});
    world.primary1.on(selector_name("s2", d), "CNAME", {.action = Action::NxDomain});
    world.primary1.on(selector_name("k2", d), "TXT", {.action = Action::NxDomain});
    world.primary1.on(selector_name("k2", d), "CNAME", {.action = Action::ServFail});
    world.primary2.on(selector_name("k2", d), "CNAME", {.action = Action::ServFail});
    // TXT fails, CNAME answers: the alias is reported.
    world.primary1.on(selector_name("k1", d), "TXT", {.action = Action::NoReply});
    world.primary1.on(selector_name("k1", d), "CNAME",
                      {.answer = {selector_name("k1", d) + ". 1 IN CNAME k1.provider.test."}});
    const DNSCore core = world.core();
    const std::string k2_failure =
        "All nameservers failed to answer the query k2._domainkey.example.test. IN CNAME: " +
        world.primary1.endpoint() + " answered SERVFAIL; " + world.primary2.endpoint() +
        " answered SERVFAIL";

    EXPECT_EQ(quorvane::dns::build_dkim_report(core, d),
              (Lines{"=== DKIM Scan Results for example.test ===", "\nSelector: s1",
                     "  Lookup failed: DNS query timed out for s1._domainkey.example.test",
                     "\nSelector: s2",
                     "  Lookup failed: DNS query timed out for s2._domainkey.example.test",
                     "\nSelector: k1", "  Type: CNAME", "    k1.provider.test", "\nSelector: k2",
                     "  Lookup failed: " + k2_failure}));
}

TEST_F(MailReports, DkimWithoutSelectors) {
    for (const std::string selector : {"default", "mail", "k2"}) {
        world.primary1.on(selector_name(selector, "none.test"), "*", {.action = Action::NxDomain});
    }
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_dkim_report(core, "none.test"),
              (Lines{"=== DKIM Scan Results for none.test ===", "No DKIM selectors found"}));
}

} // namespace
