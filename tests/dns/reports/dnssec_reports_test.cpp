// Reverse DNS of a scan's addresses, and the DNSSEC flag and report, against
// scripted loopback servers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/client/client.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "support/dns_test_world.h"

using quorvane::dns::DNSCore;
using quorvane::dns::parse_server;
using quorvane::dns::raw_query;
using quorvane::record::List;
using quorvane::record::ResultsRecord;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;

namespace {

using Lines = std::vector<std::string>;

// ---- reverse DNS -----------------------------------------------------------------

class ReverseDnsReport : public ::testing::Test {
protected:
    DnsTestWorld world;

    void ptr(const std::string& reverse, const std::vector<std::string>& names) {
        std::vector<std::string> answer;
        for (const auto& name : names) {
            answer.push_back(reverse + " 300 IN PTR " + name);
        }
        world.primary1.on(reverse, "PTR", {.answer = answer});
    }
};

TEST_F(ReverseDnsReport, AddressesOfTheDomainAndItsExchangersSortedAndListedOnce) {
    world.primary1.on("mail.example.test", "A",
                      {.answer = {"mail.example.test. 300 IN A 10.0.0.1",
                                  "mail.example.test. 300 IN A 192.0.2.25"}});
    world.primary1.on("gone.example.test", "*", {.action = Action::NxDomain});
    ptr("1.0.0.10.in-addr.arpa.", {"a.example.test.", "b.example.test."});
    ptr("3.2.1.9.in-addr.arpa.", {"nine.example.test."});
    const std::string v6 =
        "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.";
    world.primary1.on(v6, "PTR", {.action = Action::NxDomain});
    // 192.0.2.25's reverse name exists without a PTR record: an empty answer.
    const ResultsRecord results = {
        {"domain", "example.test"},
        {"A", List{"9.1.2.3", "10.0.0.1"}},
        {"AAAA", List{"2001:db8::1"}},
        // The exchange named twice, and one whose lookup fails.
        {"MX", List{"10 mail.example.test.", "20 mail.example.test", "30 gone.example.test."}},
    };
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_reverse_dns_report(core, results),
              (Lines{"=== Reverse DNS Report ===",
                     "Mail exchanger gone.example.test: Domain does not exist (NXDOMAIN): "
                     "gone.example.test",
                     "\nIP: 10.0.0.1", "  PTR \u2192 a.example.test.",
                     "  PTR \u2192 b.example.test.", "\nIP: 192.0.2.25", "  No PTR record found",
                     "\nIP: 2001:db8::1", "  Error: Domain does not exist (NXDOMAIN): " + v6,
                     "\nIP: 9.1.2.3", "  PTR \u2192 nine.example.test."}));
    EXPECT_EQ(world.primary1.count("1.0.0.10.in-addr.arpa", "PTR"), 1u);
}

TEST_F(ReverseDnsReport, TextThatIsNotAnAddressShowsTheLookupError) {
    const DNSCore core = world.core();
    const std::string message = core.lookup_reverse("not-an-ip").message();
    ASSERT_FALSE(message.empty());

    EXPECT_EQ(quorvane::dns::build_reverse_dns_report(core, {{"A", List{"not-an-ip"}}}),
              (Lines{"=== Reverse DNS Report ===", "\nIP: not-an-ip", "  Error: " + message}));
}

TEST_F(ReverseDnsReport, NoAddresses) {
    world.primary1.on("nomail.example.test", "*", {.action = Action::NxDomain});
    const std::string title = "=== Reverse DNS Report ===";
    const std::string none = "No IP addresses found in scan results";
    const std::vector<std::pair<ResultsRecord, Lines>> cases = {
        {{{"ERROR", List{"Domain does not exist (NXDOMAIN): gone.test"}}}, {title, none}},
        {{{"domain", "empty.test"}, {"A", List{}}, {"AAAA", List{}}, {"MX", List{}}},
         {title, none}},
        {{{"A", List{}}, {"MX", List{"10 nomail.example.test."}}},
         {title,
          "Mail exchanger nomail.example.test: Domain does not exist (NXDOMAIN): "
          "nomail.example.test",
          none}},
    };
    const DNSCore core = world.core();
    for (const auto& [results, lines] : cases) {
        EXPECT_EQ(quorvane::dns::build_reverse_dns_report(core, results), lines);
    }
}

TEST_F(ReverseDnsReport, ExchangeWhoseLookupThrowsIsNamed) {
    world.primary1.on("mail.example.test", "A",
                      {.answer = {"mail.example.test. 300 IN A 192.0.2.25"}});
    ptr("1.2.0.192.in-addr.arpa.", {"www.example.test."});
    // lookup_a throws on an unreadable configuration; reverse lookups don't need it.
    const DNSCore core(world.options("/nonexistent/resolv.conf"));

    EXPECT_EQ(quorvane::dns::build_reverse_dns_report(
                  core, {{"A", List{"192.0.2.1"}}, {"MX", List{"10 mail.example.test."}}}),
              (Lines{"=== Reverse DNS Report ===",
                     "Mail exchanger mail.example.test: Could not read the resolver "
                     "configuration /nonexistent/resolv.conf: No such file or directory",
                     "\nIP: 192.0.2.1", "  PTR \u2192 www.example.test."}));
}

// ---- DNSSEC ------------------------------------------------------------------------

constexpr const char* KEY =
    "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==";
const std::string BIG_KEY(700, 'K');
const std::string DIGEST(64, 'a');
constexpr const char* SIG =
    "oJB1W6WNGv+ldvQ3WDG0MQkg5IEhjRip8WTrPYGv07h108dUKGMeDPKijVCHX3DDKdfb+v6oB9wfuh3DTJXUAQ==";

std::string signature(const std::string& owner, const std::string& covered) {
    return owner + ". 300 IN RRSIG " + covered + " 13 2 300 20300101000000 20200101000000 12345 " +
           owner + ". " + SIG;
}
std::string signature_text(const std::string& owner, const std::string& covered) {
    return "  RRSIG " + covered + " 13 2 300 20300101000000 20200101000000 12345 " + owner + ". " +
           SIG;
}

class DnssecReport : public ::testing::Test {
protected:
    DnsTestWorld world;

    void SetUp() override {
        auto& server = world.primary1; // the first of DNS_SERVERS
        for (const std::string name : {"signed.test", "keyonly.test"}) {
            server.on(
                name, "DNSKEY",
                {.answer = {name + ". 300 IN DNSKEY 257 3 13 " + KEY,
                            name + ". 300 IN DNSKEY 256 3 13 " + KEY, signature(name, "DNSKEY")}});
        }
        for (const std::string name : {"signed.test", "dsonly.test"}) {
            server.on(
                name, "DS",
                {.answer = {name +
                                ". 300 IN DS 12345 13 2 "
                                "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                            signature(name, "DS")}});
        }
        // A key set with signatures far beyond 1,232 bytes, as in a key rollover.
        std::vector<std::string> big = {signature("rollover.test", "DNSKEY")};
        for (int i = 0; i < 3; ++i) {
            big.push_back("rollover.test. 300 IN DNSKEY 257 3 8 " + BIG_KEY);
        }
        server.on("rollover.test", "DNSKEY", {.answer = big});
        server.on("rollover.test", "DS", {.answer = {"rollover.test. 300 IN DS 1 8 2 " + DIGEST}});
        // Keys, but the parent's answer never comes.
        server.on("dsfails.test", "DNSKEY",
                  {.answer = {std::string("dsfails.test. 300 IN DNSKEY 257 3 13 ") + KEY}});
        server.on("dsfails.test", "DS", {.action = Action::NoReply});
        // An alias of a signed name: the keys count, and the CNAME prints too.
        server.on("chain.test", "DNSKEY",
                  {.answer = {"chain.test. 300 IN CNAME signed.test.",
                              std::string("signed.test. 300 IN DNSKEY 257 3 13 ") + KEY,
                              signature("signed.test", "DNSKEY")}});
        // An alias: the answer holds the CNAME (and its signature) only.
        server.on("alias.test", "*",
                  {.answer = {"alias.test. 300 IN CNAME elsewhere.test.",
                              signature("alias.test", "CNAME")}});
    }
};

const Lines KEY_LINES = {"DNSKEY records found:", std::string("  257 3 13 ") + KEY,
                         std::string("  256 3 13 ") + KEY};
const std::string DS_TEXT =
    "  12345 13 2 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* NO_DNSKEY = "No DNSKEY records found.";
constexpr const char* NO_DS = "\nNo DS records found at parent zone.";
constexpr const char* STATUS = "\n=== DNSSEC Status ===";
constexpr const char* NOT_ENABLED = "DNSSEC is not enabled for this domain.";
constexpr const char* OTHER = "The answer holds other records:";

TEST_F(DnssecReport, VerdictFollowsWhatTheAnswersHold) {
    struct Case {
        std::string domain;
        Lines lines;
        bool detected;
    };
    const std::vector<Case> cases = {
        {"Signed.Test",
         {"=== DNSSEC Report for Signed.Test ===", KEY_LINES[0], KEY_LINES[1], KEY_LINES[2],
          signature_text("signed.test", "DNSKEY"), "\nDS records found at parent:", DS_TEXT,
          signature_text("signed.test", "DS"), STATUS,
          "DNSSEC is fully enabled (DNSKEY + DS present)."},
         true},
        {"keyonly.test",
         {"=== DNSSEC Report for keyonly.test ===", KEY_LINES[0], KEY_LINES[1], KEY_LINES[2],
          signature_text("keyonly.test", "DNSKEY"), NO_DS, STATUS,
          "DNSKEY present, but no DS record \u2014 DNSSEC is NOT fully enabled."},
         true},
        {"chain.test",
         {"=== DNSSEC Report for chain.test ===", KEY_LINES[0], "  signed.test.", KEY_LINES[1],
          signature_text("signed.test", "DNSKEY"), NO_DS, STATUS,
          "DNSKEY present, but no DS record \u2014 DNSSEC is NOT fully enabled."},
         true},
        {"rollover.test",
         {"=== DNSSEC Report for rollover.test ===", KEY_LINES[0],
          signature_text("rollover.test", "DNSKEY"), "  257 3 8 " + BIG_KEY, "  257 3 8 " + BIG_KEY,
          "  257 3 8 " + BIG_KEY, "\nDS records found at parent:", "  1 8 2 " + DIGEST, STATUS,
          "DNSSEC is fully enabled (DNSKEY + DS present)."},
         true},
        {"dsonly.test",
         {"=== DNSSEC Report for dsonly.test ===", NO_DNSKEY, "\nDS records found at parent:",
          "  12345 13 2 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
          signature_text("dsonly.test", "DS"), STATUS, NOT_ENABLED},
         false},
        {"unsigned.test",
         {"=== DNSSEC Report for unsigned.test ===", NO_DNSKEY, NO_DS, STATUS, NOT_ENABLED},
         false},
        // What the answer held is shown, though it is not what was asked for.
        {"alias.test",
         {"=== DNSSEC Report for alias.test ===", NO_DNSKEY, OTHER, "  elsewhere.test.",
          signature_text("alias.test", "CNAME"), NO_DS, OTHER, "  elsewhere.test.",
          signature_text("alias.test", "CNAME"), STATUS, NOT_ENABLED},
         false},
    };
    const DNSCore core = world.core();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(quorvane::dns::build_dnssec_report(core, c.domain), c.lines);
        EXPECT_EQ(quorvane::dns::detect_dnssec(core, c.domain), c.detected);
    }
    // One raw UDP query per question, with the DO bit, to the first server only.
    EXPECT_EQ(world.primary1.count("signed.test", "DNSKEY"), 2u);
    EXPECT_EQ(world.primary1.count("signed.test", "DS"), 1u);
    for (const auto& query : world.primary1.queries()) {
        EXPECT_TRUE(query.dnssec_ok) << query.name << " " << query.type;
        EXPECT_TRUE(query.recursion_desired) << query.name << " " << query.type;
        EXPECT_FALSE(query.tcp) << query.name << " " << query.type;
    }
    EXPECT_EQ(world.primary2.queries().size(), 0u);
    EXPECT_EQ(world.root.queries().size(), 0u);
}

// The flag and the report ask their raw questions through the job's
// session: within one job the key set is asked for once, and the report is
// the one a job of its own gives.
TEST_F(DnssecReport, TheFlagAndTheReportOfOneJobAskOnce) {
    const DNSCore alone = world.core();
    const Lines expected = quorvane::dns::build_dnssec_report(alone, "signed.test");
    world.primary1.clear_queries();
    const DNSCore job(world.options(), world.runtime.session());
    EXPECT_TRUE(quorvane::dns::detect_dnssec(job, "signed.test"));
    EXPECT_EQ(quorvane::dns::build_dnssec_report(job, "signed.test"), expected);
    EXPECT_EQ(quorvane::dns::build_dnssec_report(job, "signed.test"), expected);
    EXPECT_EQ(world.primary1.count("signed.test", "DNSKEY"), 1u);
    EXPECT_EQ(world.primary1.count("signed.test", "DS"), 1u);
}

TEST_F(DnssecReport, FailedQueriesGiveBothErrorLines) {
    world.time_scale = DnsTestWorld::SHORT; // timeouts are the point here
    world.primary1.on("silent.test", "*", {.action = Action::NoReply});
    const DNSCore core = world.core();
    const auto server = parse_server(core.DNS_SERVERS.front());
    ASSERT_TRUE(server);
    // The failure texts belong to the DNS client; take them from it.
    const auto failure = [&](const std::string& name, const std::string& type) {
        return raw_query(*server, name, type, core.config().time_scale).error;
    };

    for (const std::string name : {"silent.test", "bad..name.test"}) {
        SCOPED_TRACE(name);
        const std::string dnskey_error = failure(name, "DNSKEY");
        const std::string ds_error = failure(name, "DS");
        ASSERT_FALSE(dnskey_error.empty());
        ASSERT_FALSE(ds_error.empty());
        EXPECT_EQ(quorvane::dns::build_dnssec_report(core, name),
                  (Lines{"=== DNSSEC Report for " + name + " ===",
                         "Error fetching DNSKEY: " + dnskey_error,
                         "Error fetching DS record: " + ds_error, STATUS,
                         "DNSSEC status could not be determined: the DNSKEY query failed."}));
        EXPECT_FALSE(quorvane::dns::detect_dnssec(core, name));
    }
    // The invalid name is refused before anything is sent.
    EXPECT_EQ(world.primary1.count("bad..name.test"), 0u);

    // With the keys there, only the parent's answer decides; without it, nothing is claimed.
    EXPECT_EQ(quorvane::dns::build_dnssec_report(core, "dsfails.test"),
              (Lines{"=== DNSSEC Report for dsfails.test ===", KEY_LINES[0],
                     std::string("  257 3 13 ") + KEY,
                     "Error fetching DS record: " + failure("dsfails.test", "DS"), STATUS,
                     "DNSSEC status could not be determined: DNSKEY present, but the DS query "
                     "failed."}));
}

} // namespace
