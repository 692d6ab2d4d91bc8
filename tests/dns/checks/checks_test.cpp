// TLS-RPT, BIMI, CAA and MTA-STS (its DNS part) against scripted loopback
// servers: what each finds, and each one's failure path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/checks/bimi.h"
#include "dns/checks/caa.h"
#include "dns/checks/mta_sts.h"
#include "dns/checks/tls_rpt.h"
#include "support/dns_test_world.h"

using namespace quorvane::dns::checks;
using quorvane::dns::DNSCore;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;

namespace {

using Lines = std::vector<std::string>;

std::string txt(const std::string& owner, const std::string& text) {
    return owner + ". 300 IN TXT \"" + text + "\"";
}

bool contains(const Lines& lines, const std::string& part) {
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class Checks : public ::testing::Test {
protected:
    DnsTestWorld world;
};

TEST_F(Checks, TlsRptGradesEachOutcome) {
    world.time_scale = DnsTestWorld::SHORT;
    world.primary1.on("_smtp._tls.good.test", "TXT",
                      {.answer = {txt("_smtp._tls.good.test", "v=TLSRPTv1; rua=mailto:t@good.test"),
                                  txt("_smtp._tls.good.test", "unrelated text")}});
    world.primary1.on(
        "_smtp._tls.two.test", "TXT",
        {.answer = {txt("_smtp._tls.two.test", "v=TLSRPTv1; rua=mailto:a@two.test"),
                    txt("_smtp._tls.two.test", "v=TLSRPTv1; rua=mailto:b@two.test")}});
    world.primary1.on("_smtp._tls.bad.test", "TXT",
                      {.answer = {txt("_smtp._tls.bad.test", "v=TLSRPTv1; rua=ftp://bad.test")}});
    world.primary1.on("_smtp._tls.broken.test", "TXT",
                      {.answer = {txt("_smtp._tls.broken.test", "v=TLSRPTv1; rua=MAILTO:nobody")}});
    world.primary1.on("_smtp._tls.gone.test", "TXT", {.action = Action::NxDomain});
    world.primary1.on("_smtp._tls.slow.test", "TXT", {.action = Action::NoReply});
    world.primary2.on("_smtp._tls.slow.test", "TXT", {.action = Action::NoReply});
    const DNSCore core = world.core();

    struct Case {
        std::string domain;
        Grade grade;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"good.test", Grade::Pass, "valid \u2014 reports go to mailto:t@good.test"},
        {"two.test", Grade::Fail, "2 TLS-RPT records at _smtp._tls.two.test"},
        {"bad.test", Grade::Fail, "rua: 'ftp://bad.test' is not a mailto: or https: URI"},
        {"broken.test", Grade::Fail,
         "rua: 'MAILTO:nobody' is broken: mailto: needs an address local@domain"},
        {"gone.test", Grade::Info, "no TLS-RPT record at _smtp._tls.gone.test"},
        {"none.test", Grade::Info, "not published"},
        {"slow.test", Grade::Error, "DNS query timed out for _smtp._tls.slow.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const TlsRptCheck check = check_tls_rpt(core, c.domain);
        const Graded graded = grade_tls_rpt(check);
        EXPECT_EQ(graded.grade, c.grade);
        EXPECT_NE(graded.reason.find(c.reason), std::string::npos) << graded.reason;
        const Lines report = tls_rpt_report(check);
        EXPECT_EQ(report.front(), "=== TLS-RPT Report for " + c.domain + " ===");
        EXPECT_EQ(report.back(), "\nVerdict: " + graded.reason);
    }
    EXPECT_EQ(tls_rpt_report(check_tls_rpt(core, "good.test")),
              (Lines{"=== TLS-RPT Report for good.test ===", "Record at _smtp._tls.good.test:",
                     "  v=TLSRPTv1; rua=mailto:t@good.test", "Reports go to: mailto:t@good.test",
                     "\nVerdict: valid \u2014 reports go to mailto:t@good.test"}));
}

TEST_F(Checks, BimiNeedsAnEnforcingDmarcPolicy) {
    world.time_scale = DnsTestWorld::SHORT;
    world.primary1.on(
        "default._bimi.brand.test", "TXT",
        {.answer = {txt("default._bimi.brand.test", "v=BIMI1; l=https://brand.test/logo.svg")}});
    world.primary1.on("default._bimi.decline.test", "TXT",
                      {.answer = {txt("default._bimi.decline.test", "v=BIMI1; l=;")}});
    world.primary1.on("default._bimi.spaced.test", "TXT",
                      {.answer = {txt("default._bimi.spaced.test",
                                      "v = BIMI1 ; l = https://spaced.test/logo.svg")}});
    world.primary1.on(
        "default._bimi.png.test", "TXT",
        {.answer = {txt("default._bimi.png.test", "v=BIMI1; l=https://png.test/logo.png")}});
    world.primary1.on("default._bimi.slow.test", "TXT", {.action = Action::NoReply});
    world.primary2.on("default._bimi.slow.test", "TXT", {.action = Action::NoReply});
    const DNSCore core = world.core();

    const DmarcGate enforced{DmarcGate::State::Enforced, "p=reject, pct=100"};
    const DmarcGate monitoring{DmarcGate::State::NotEnforced, "p=none"};
    const DmarcGate unknown{DmarcGate::State::Unknown, "DMARC lookup failed: timed out"};
    struct Case {
        std::string domain;
        DmarcGate gate;
        Grade grade;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"brand.test", enforced, Grade::Pass, "receivers will consider the logo"},
        {"brand.test", monitoring, Grade::Warn, "receivers will ignore it"},
        {"brand.test", unknown, Grade::Error, "DMARC lookup failed"},
        {"decline.test", monitoring, Grade::Info, "declined"},
        {"spaced.test", enforced, Grade::Pass, "receivers will consider the logo"},
        {"png.test", enforced, Grade::Fail,
         "invalid \u2014 l= must name an SVG image (.svg or .svgz): "
         "'https://png.test/logo.png' ends in .png"},
        {"none.test", enforced, Grade::Info, "no BIMI record at default._bimi.none.test"},
        {"slow.test", enforced, Grade::Error, "timed out for default._bimi.slow.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain + " / " + c.gate.reason);
        const BimiCheck check = check_bimi(core, c.domain);
        const Graded graded = grade_bimi(check, c.gate);
        EXPECT_EQ(graded.grade, c.grade);
        EXPECT_NE(graded.reason.find(c.reason), std::string::npos) << graded.reason;
        EXPECT_EQ(bimi_report(check, c.gate).back(), "\nVerdict: " + graded.reason);
    }
    EXPECT_TRUE(contains(bimi_report(check_bimi(core, "brand.test"), enforced),
                         "Logo: https://brand.test/logo.svg"));
}

TEST_F(Checks, CaaClimbsToTheFirstNameWithRecords) {
    world.time_scale = DnsTestWorld::SHORT;
    // www.shop.caa.test has no records, shop.caa.test does not exist, and
    // caa.test holds the set.
    world.primary1.on("shop.caa.test", "CAA", {.action = Action::NxDomain});
    world.primary1.on("caa.test", "CAA",
                      {.answer = {"caa.test. 300 IN CAA 0 issue \"ca.example\"",
                                  "caa.test. 300 IN CAA 0 issuewild \";\"",
                                  "caa.test. 300 IN CAA 0 iodef \"mailto:sec@caa.test\""}});
    // An alias is followed for its own name: the target's set is the
    // relevant one, and the climb does not go on from the alias's parent.
    world.primary1.on("alias.caa.test", "CAA",
                      {.answer = {"alias.caa.test. 300 IN CNAME target.elsewhere.test.",
                                  "target.elsewhere.test. 300 IN CAA 0 issue \"other.example\""}});
    // An alias whose target holds none: the climb goes on at the alias's parent.
    world.primary1.on("empty-alias.caa.test", "CAA",
                      {.answer = {"empty-alias.caa.test. 300 IN CNAME void.elsewhere.test."}});
    const DNSCore core = world.core();

    const CaaCheck www = check_caa(core, "www.shop.caa.test");
    EXPECT_EQ(www.status, CaaCheck::Status::Found);
    EXPECT_EQ(www.relevant_name, "caa.test");
    EXPECT_EQ(
        caa_report(www),
        (Lines{"=== CAA Report for www.shop.caa.test ===",
               "Relevant record set: caa.test (inherited from a parent)",
               "  0 issue \"ca.example\"", "  0 issuewild \";\"",
               "  0 iodef \"mailto:sec@caa.test\"", "\nMay issue for www.shop.caa.test: ca.example",
               "May issue for *.www.shop.caa.test: no certificate authority",
               "Incident reports (iodef): mailto:sec@caa.test",
               "\nVerdict: may issue: ca.example; for wildcards: no certificate authority"}));
    EXPECT_EQ(grade_caa(www).grade, Grade::Pass);

    const CaaCheck alias = check_caa(core, "alias.caa.test");
    EXPECT_EQ(alias.relevant_name, "alias.caa.test");
    EXPECT_EQ(alias.issuers(), (std::vector<std::string>{"other.example"}));
    EXPECT_EQ(world.primary1.count("caa.test", "CAA"), 1u); // from www only

    EXPECT_EQ(check_caa(core, "empty-alias.caa.test").relevant_name, "caa.test");

    const CaaCheck none = check_caa(core, "a.b.nothing.test");
    EXPECT_EQ(none.status, CaaCheck::Status::NoneFound);
    EXPECT_EQ(grade_caa(none).grade, Grade::Info);
    for (const char* name : {"a.b.nothing.test", "b.nothing.test", "nothing.test", "test"}) {
        EXPECT_EQ(world.primary1.count(name, "CAA"), 1u) << name;
    }
}

TEST_F(Checks, CaaStopsAtALookupThatGetsNoAnswer) {
    world.time_scale = DnsTestWorld::SHORT;
    world.primary1.on("mid.caa.test", "CAA", {.action = Action::NoReply});
    world.primary2.on("mid.caa.test", "CAA", {.action = Action::NoReply});
    world.primary1.on("caa.test", "CAA",
                      {.answer = {"caa.test. 300 IN CAA 0 issue \"ca.example\""}});
    const DNSCore core = world.core();

    const CaaCheck check = check_caa(core, "host.mid.caa.test");
    EXPECT_EQ(check.status, CaaCheck::Status::Failed);
    EXPECT_EQ(check.relevant_name, "mid.caa.test");
    const Graded graded = grade_caa(check);
    EXPECT_EQ(graded.grade, Grade::Error);
    EXPECT_NE(graded.reason.find("CAA lookup for mid.caa.test failed"), std::string::npos);
    // The parent's set is never taken for the one that could not be seen.
    EXPECT_EQ(world.primary1.count("caa.test", "CAA"), 0u);
}

TEST_F(Checks, CaaCriticalUnknownAndMalformedRecords) {
    world.primary1.on("locked.test", "CAA",
                      {.answer = {"locked.test. 300 IN CAA 0 issue \"ca.example\"",
                                  "locked.test. 300 IN CAA 128 tbs \"Unknown\""}});
    world.primary1.on("sloppy.test", "CAA",
                      {.answer = {"sloppy.test. 300 IN CAA 0 issue \"ca.example\"",
                                  "sloppy.test. 300 IN CAA 0 issue \"not a name\"",
                                  "sloppy.test. 300 IN CAA 0 future \"x\""}});
    const DNSCore core = world.core();

    const CaaCheck locked = check_caa(core, "locked.test");
    const Lines locked_lines = caa_report(locked);
    EXPECT_TRUE(contains(locked_lines, "Critical unknown property tbs: no certificate authority "
                                       "may issue."));
    EXPECT_TRUE(contains(locked_lines, "May issue for locked.test: no certificate authority"));
    EXPECT_EQ(grade_caa(locked).grade, Grade::Warn);

    const CaaCheck sloppy = check_caa(core, "sloppy.test");
    const Lines sloppy_lines = caa_report(sloppy);
    EXPECT_TRUE(contains(sloppy_lines, "Malformed: 0 issue \"not a name\" \u2014 'not a name' is "
                                       "not a domain name"));
    EXPECT_TRUE(contains(sloppy_lines, "Unknown property future (not critical): ignored."));
    EXPECT_TRUE(contains(sloppy_lines, "May issue for sloppy.test: ca.example"));
    const Graded graded = grade_caa(sloppy);
    EXPECT_EQ(graded.grade, Grade::Warn);
    EXPECT_NE(graded.reason.find("1 malformed record"), std::string::npos) << graded.reason;
}

// Without HTTPS: what the record and the policy host's lookups decide alone.
TEST_F(Checks, MtaStsDnsOutcomes) {
    world.time_scale = DnsTestWorld::SHORT;
    const std::string record = "v=STSv1; id=20240601";
    // A record, but no policy host.
    world.primary1.on("_mta-sts.nohost.test", "TXT",
                      {.answer = {txt("_mta-sts.nohost.test", record)}});
    world.primary1.on("mta-sts.nohost.test", "*", {.action = Action::NxDomain});
    // A record, and the policy host's lookups get no answer.
    world.primary1.on("_mta-sts.silent.test", "TXT",
                      {.answer = {txt("_mta-sts.silent.test", record)}});
    for (auto* server : {&world.primary1, &world.primary2, &world.fallback}) {
        server->on("mta-sts.silent.test", "*", {.action = Action::NoReply});
    }
    // Two records.
    world.primary1.on(
        "_mta-sts.two.test", "TXT",
        {.answer = {txt("_mta-sts.two.test", record), txt("_mta-sts.two.test", "v=STSv1; id=2")}});
    // A broken record.
    world.primary1.on("_mta-sts.broken.test", "TXT",
                      {.answer = {txt("_mta-sts.broken.test", "v=STSv1; id=not-valid!")}});
    // The TXT lookup gets no answer.
    world.primary1.on("_mta-sts.slow.test", "TXT", {.action = Action::NoReply});
    world.primary2.on("_mta-sts.slow.test", "TXT", {.action = Action::NoReply});
    world.primary1.on("mta-sts.slow.test", "*", {.action = Action::NxDomain});
    // Nothing at all.
    world.primary1.on("mta-sts.plain.test", "*", {.action = Action::NxDomain});
    const DNSCore core = world.core();

    struct Case {
        std::string domain;
        Grade grade;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"nohost.test", Grade::Fail, "mta-sts.nohost.test has no address"},
        {"silent.test", Grade::Error, "address lookup for mta-sts.silent.test failed"},
        {"two.test", Grade::Fail, "2 MTA-STS records at _mta-sts.two.test"},
        {"broken.test", Grade::Fail, "invalid record \u2014 id 'not-valid!'"},
        {"slow.test", Grade::Error, "TXT lookup for _mta-sts.slow.test failed"},
        {"plain.test", Grade::Info, "no MTA-STS record at _mta-sts.plain.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const MtaStsCheck check = check_mta_sts(core, c.domain);
        const Graded graded = grade_mta_sts(check);
        EXPECT_EQ(graded.grade, c.grade);
        EXPECT_NE(graded.reason.find(c.reason), std::string::npos) << graded.reason;
        EXPECT_FALSE(check.fetch.has_value());
        EXPECT_EQ(mta_sts_report(check).back(), "\nVerdict: " + graded.reason);
    }
}

} // namespace
