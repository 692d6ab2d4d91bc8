// The Email Security Summary against scripted loopback servers: one line per
// check, a check that times out graded ERROR while the others go on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/checks/summary.h"
#include "support/dns_test_world.h"

using namespace quorvane::dns::checks;
using quorvane::dns::DNSCore;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;

namespace {

std::string txt(const std::string& owner, const std::string& text) {
    return owner + ". 300 IN TXT \"" + text + "\"";
}

const SummaryLine& line_of(const EmailSecuritySummary& summary, const std::string& check) {
    for (const auto& line : summary.lines) {
        if (line.check == check) {
            return line;
        }
    }
    throw std::runtime_error("no line for " + check);
}

TEST(EmailSecuritySummary, OneCheckTimingOutLeavesTheOthersGraded) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    const std::string d = "mail.test";
    world.primary1.on(d, "TXT", {.answer = {txt(d, "v=spf1 ip4:192.0.2.1 -all")}});
    world.primary1.on("_smtp._tls." + d, "TXT",
                      {.answer = {txt("_smtp._tls." + d, "v=TLSRPTv1; rua=mailto:t@mail.test")}});
    world.primary1.on("mta-sts." + d, "*", {.action = Action::NxDomain});
    // Every CAA question goes unanswered.
    world.primary1.on(d, "CAA", {.action = Action::NoReply});
    world.primary2.on(d, "CAA", {.action = Action::NoReply});
    // Replies come late enough that checks asking at the same time overlap.
    world.primary1.set_reply_delay(std::chrono::milliseconds(50));
    const DNSCore core = world.core();

    const EmailSecuritySummary summary = email_security_summary(core, d);
    std::vector<std::string> checks;
    for (const auto& line : summary.lines) {
        checks.push_back(line.check);
    }
    EXPECT_EQ(checks, (std::vector<std::string>{"SPF", "DMARC", "DKIM", "MTA-STS", "TLS-RPT",
                                                "BIMI", "CAA", "DNSSEC"}));
    EXPECT_EQ(line_of(summary, "SPF").graded.grade, Grade::Pass);
    EXPECT_EQ(line_of(summary, "TLS-RPT").graded.grade, Grade::Pass);
    EXPECT_EQ(line_of(summary, "MTA-STS").graded.grade, Grade::Info);
    EXPECT_EQ(line_of(summary, "BIMI").graded.grade, Grade::Info);
    EXPECT_EQ(line_of(summary, "DMARC").graded.grade, Grade::Fail);
    const SummaryLine& caa = line_of(summary, "CAA");
    EXPECT_EQ(caa.graded.grade, Grade::Error);
    EXPECT_EQ(summary_line_text(caa), "CAA: ERROR \u2014 could not be determined \u2014 CAA lookup "
                                      "for mail.test failed: DNS query timed out for mail.test");
    // The checks asked side by side.
    EXPECT_GE(world.primary1.max_in_flight(), 2u);

    const auto report = summary_report(summary);
    ASSERT_EQ(report.size(), 9u);
    EXPECT_EQ(report.front(), "=== Email Security Summary for mail.test ===");
    EXPECT_TRUE(report[1].starts_with("SPF: PASS \u2014 fail")) << report[1];
}

// The SPF line grades what receivers conclude for a sender the record does
// not list: a refusal passes, a shrug warns, acceptance or no usable record
// fails, and a lookup without an answer is an error, not an absence.
TEST(EmailSecuritySummary, SpfLineGradesTheWalksVerdict) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    const std::vector<std::pair<std::string, Grade>> cases = {
        {"v=spf1 -all", Grade::Pass},
        {"v=spf1 ~all", Grade::Pass},
        {"v=spf1 ?all", Grade::Warn},
        {"v=spf1 +all", Grade::Fail},
        {"", Grade::Fail},
        {"timeout", Grade::Error},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [record, grade] = cases[i];
        SCOPED_TRACE(record);
        const std::string d = "spf" + std::to_string(i) + ".test";
        if (record == "timeout") {
            world.primary1.on(d, "TXT", {.action = Action::NoReply});
            world.primary2.on(d, "TXT", {.action = Action::NoReply});
        } else if (!record.empty()) {
            world.primary1.on(d, "TXT", {.answer = {txt(d, record)}});
        }
        const DNSCore core = world.core();
        EXPECT_EQ(line_of(email_security_summary(core, d), "SPF").graded.grade, grade);
    }
}

// The DNSSEC line grades the chain of trust's verdict, with the validation
// report's verdict line as its reason.
TEST(EmailSecuritySummary, DnssecLineGradesTheChainOfTrust) {
    using quorvane::dns::dnssec::ChainResult;
    using quorvane::dns::dnssec::Verdict;
    const auto chain = [](Verdict verdict, quorvane::dns::dnssec::ChainEnd end) {
        ChainResult result;
        result.verdict = verdict;
        result.domain = "mail.test.";
        result.end = std::move(end);
        return result;
    };
    struct Case {
        ChainResult chain;
        Grade grade;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {chain(Verdict::Secure, {}), Grade::Pass,
         "secure \u2014 the chain of trust holds from the root to mail.test."},
        {chain(Verdict::Insecure, {.zone = "mail.test.",
                                   .rrset = "",
                                   .key_tag = -1,
                                   .reason = "test. proves with NSEC that mail.test. has no "
                                             "DS record"}),
         Grade::Warn,
         "insecure \u2014 the chain of trust ends at mail.test.: test. proves with NSEC that "
         "mail.test. has no DS record"},
        {chain(Verdict::Bogus, {.zone = "mail.test.",
                                .rrset = "mail.test. DNSKEY",
                                .key_tag = 4711,
                                .reason = "signature expired"}),
         Grade::Fail,
         "bogus \u2014 mail.test. DNSKEY (zone mail.test., key tag 4711): signature expired"},
        {chain(Verdict::Indeterminate, {.zone = "test.",
                                        .rrset = "test. DS",
                                        .key_tag = -1,
                                        .reason = "DNS query timed out"}),
         Grade::Error, "indeterminate \u2014 the lookup of test. DS failed: DNS query timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Graded graded = grade_dnssec_chain("mail.test", c.chain);
        EXPECT_EQ(graded.grade, c.grade);
        EXPECT_EQ(graded.reason, c.reason);
    }
}

} // namespace
