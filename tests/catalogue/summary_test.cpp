// The Email Security Summary against scripted loopback servers: one line per
// check, a check that times out graded ERROR while the others go on.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/entries/entries.h"
#include "catalogue/entries/summary.h"
#include "dns/checks/tls_rpt.h"
#include "dns/dns_core.h"
#include "dns/reports/dnssec_chain_grade.h"
#include "dns/reports/reports.h"
#include "support/dns_test_world.h"
#include "support/dnssec_signer.h"
#include "support/https_test_server.h"

using namespace quorvane::dns::checks;
using quorvane::catalogue::Catalogue;
using quorvane::catalogue::EmailSecuritySummary;
using quorvane::catalogue::summary_line_text;
using quorvane::catalogue::summary_report;
using SummaryLine = quorvane::catalogue::Finding;
using quorvane::dns::DNSCore;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::HttpsTestServer;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::SigningKey;
using quorvane::testing::TempFile;

namespace {

std::string txt(const std::string& owner, const std::string& text) {
    return owner + ". 300 IN TXT \"" + text + "\"";
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

EmailSecuritySummary email_security_summary(const DNSCore& core, const std::string& domain,
                                            const Catalogue& catalogue = Catalogue::builtin()) {
    return quorvane::catalogue::email_security_summary(catalogue, {core, domain, {}, {}});
}

const SummaryLine& line_of(const EmailSecuritySummary& summary, const std::string& check) {
    for (const auto& line : summary.lines) {
        if (line.label == check) {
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
        checks.push_back(line.label);
    }
    EXPECT_EQ(checks, (std::vector<std::string>{"SPF", "DMARC", "DKIM", "MTA-STS", "TLS-RPT",
                                                "BIMI", "CAA", "DNSSEC"}));
    EXPECT_EQ(line_of(summary, "SPF").grade, Grade::Pass);
    EXPECT_EQ(line_of(summary, "TLS-RPT").grade, Grade::Pass);
    EXPECT_EQ(line_of(summary, "MTA-STS").grade, Grade::Info);
    EXPECT_EQ(line_of(summary, "BIMI").grade, Grade::Info);
    EXPECT_EQ(line_of(summary, "DMARC").grade, Grade::Fail);
    const SummaryLine& caa = line_of(summary, "CAA");
    EXPECT_EQ(caa.grade, Grade::Error);
    EXPECT_EQ(summary_line_text(caa), "CAA: ERROR \u2014 could not be determined \u2014 CAA lookup "
                                      "for mail.test failed: DNS query timed out for mail.test");
    // The checks asked side by side.
    EXPECT_GE(world.primary1.max_in_flight(), 2u);
    // Each line carries its check's own report, as its report kind gives it.
    EXPECT_EQ(line_of(summary, "SPF").details, quorvane::dns::build_spf_deep_report(core, d));
    EXPECT_EQ(line_of(summary, "TLS-RPT").details,
              quorvane::dns::checks::tls_rpt_report(quorvane::dns::checks::check_tls_rpt(core, d)));

    const auto report = summary_report(summary);
    ASSERT_EQ(report.size(), 9u);
    EXPECT_EQ(report.front(), "=== Email Security Summary for mail.test ===");
    EXPECT_TRUE(report[1].starts_with(
        "SPF: PASS \u2014 mail from hosts the record does not list is refused"))
        << report[1];
}

// The summary's lines are the catalogue's labelled graded entries: one more
// such entry is one more line, in its group's place (the mail checks, then
// DNS, then DNSSEC); an entry without a label, or ungraded, is none; an entry
// that throws is graded ERROR beside the others.
TEST(EmailSecuritySummary, ALabelledGradedEntryOfTheCatalogueIsOneMoreLine) {
    using quorvane::catalogue::CheckResult;
    using quorvane::catalogue::Entry;
    using quorvane::catalogue::Group;
    using quorvane::catalogue::Input;
    using quorvane::catalogue::Request;
    const auto planted = [](std::string_view id, std::string_view label, Group group,
                            bool is_graded) {
        Entry entry{id,
                    "Planted",
                    "a check of the test's own",
                    group,
                    Input::Domain,
                    is_graded,
                    [id](const Request& request) {
                        if (id == "boom") {
                            throw std::runtime_error("planted failure");
                        }
                        return quorvane::catalogue::entries::graded_result(
                            id, Graded{Grade::Warn, "planted for " + request.domain, {}},
                            {"=== Planted ==="});
                    }};
        entry.summary.label = label;
        return entry;
    };
    const Catalogue catalogue = Catalogue::builtin()
                                    .with(planted("tlsa", "TLSA", Group::Mail, true))
                                    .with(planted("quiet", "", Group::Mail, true))
                                    .with(planted("ungraded", "UNGRADED", Group::Mail, false))
                                    .with(planted("boom", "BOOM", Group::Dns, true));
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    const std::string d = "mail.test";
    world.primary1.on(d, "TXT", {.answer = {txt(d, "v=spf1 -all")}});
    world.primary1.on("mta-sts." + d, "*", {.action = Action::NxDomain});
    const DNSCore core = world.core();

    const quorvane::catalogue::Entry entry = quorvane::catalogue::entries::summary_of(catalogue);
    const CheckResult result = entry.run({core, d, {}, {}});
    std::vector<std::string> labels;
    for (const auto& line : result.findings) {
        labels.push_back(line.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"SPF", "DMARC", "DKIM", "MTA-STS", "TLS-RPT",
                                                "BIMI", "TLSA", "CAA", "BOOM", "DNSSEC"}));
    ASSERT_EQ(result.lines.size(), 11u);
    EXPECT_EQ(result.lines[7], "TLSA: WARN \u2014 planted for mail.test");
    EXPECT_EQ(result.lines[9], "BOOM: ERROR \u2014 the check failed: planted failure");
    const auto& tlsa = result.findings[6];
    EXPECT_EQ(tlsa.id, "tlsa");
    EXPECT_EQ(tlsa.alias, "");
    EXPECT_EQ(tlsa.line, 7u);
    EXPECT_EQ(tlsa.details, std::vector<std::string>{"=== Planted ==="});
    // Each line's id is its entry's; the summary's earlier ids stay as aliases.
    EXPECT_EQ(result.findings[0].id, "spf-deep");
    EXPECT_EQ(result.findings[0].alias, "spf");
    EXPECT_EQ(result.findings[9].id, "dnssec-chain");
    EXPECT_EQ(result.findings[9].alias, "dnssec");
    EXPECT_EQ(result.findings[1].alias, "");
    // The builtin summary has the eight lines alone.
    EXPECT_EQ(Catalogue::builtin().find("summary")->run({core, d, {}, {}}).lines.size(), 9u);
}

// A world in which every summary line can reach each of its grades: the
// records at the primary resolver, MTA-STS policies over HTTPS, and a signed
// root and test. (the root at the root server, test. and its children at the
// authoritative server) under a trust anchor of the test's own.
class SummaryGrades : public ::testing::Test {
public:
    struct Zone {
        std::string name;
        SigningKey ksk{name, 257};
        SigningKey zsk{name, 256};
        std::vector<std::string> keys() const { return {ksk.dnskey(), zsk.dnskey()}; }
    };
    static constexpr std::time_t DAY = 86400;
    static std::vector<std::string> sign(const SigningKey& key,
                                         const std::vector<std::string>& records,
                                         std::time_t from = std::time(nullptr) - DAY,
                                         std::time_t until = std::time(nullptr) + 30 * DAY) {
        return records + key.sign(records, from, until);
    }

    static void SetUpTestSuite() {
        const auto policy = [](const std::string& mode, const std::string& mx) {
            return R"({"type": "text/plain", "body": "version: STSv1\nmode: )" + mode +
                   R"(\nmx: )" + mx + R"(\nmax_age: 86400\n"})";
        };
        https_ = std::make_unique<HttpsTestServer>(
            R"({"mta-sts.enforce.test": )" + policy("enforce", "*.enforce.test") +
            R"(, "mta-sts.testing.test": )" + policy("testing", "*.testing.test") + "}");
    }
    static void TearDownTestSuite() { https_.reset(); }

    void SetUp() override {
        // The signed tree the DNSSEC line walks down.
        world.root.on(".", "DNSKEY", {.answer = sign(root.ksk, root.keys())});
        referral(world.root, "test.");
        world.root.on("test.", "DS", {.answer = sign(root.zsk, {tld.ksk.ds()})});
        world.auth1.on("test.", "DNSKEY", {.answer = sign(tld.ksk, tld.keys())});
    }

    // zone's servers are the authoritative server, named in the referral.
    void referral(ScriptedDnsServer& parent, const std::string& zone) {
        parent.on(zone, "NS",
                  {.authority = {zone + " 3600 IN NS ns." + zone},
                   .additional = {"ns." + zone + " 3600 IN A " + world.auth1.address()}});
    }
    // domain as a zone of its own below test., with its DS at test. unless
    // the test scripts that itself.
    void sign_zone(const std::string& domain, bool with_ds = true) {
        const Zone zone{domain + "."};
        referral(world.auth1, zone.name);
        if (with_ds) {
            world.auth1.on(zone.name, "DS", {.answer = sign(tld.zsk, {zone.ksk.ds()})});
        }
        world.auth1.on(zone.name, "DNSKEY", {.answer = sign(zone.ksk, zone.keys())});
        const std::vector<std::string> soa = {zone.name + " 300 IN SOA ns." + zone.name + " h." +
                                              zone.name + " 1 7200 3600 1209600 300"};
        world.auth1.on(zone.name, "SOA", {.answer = sign(zone.zsk, soa)});
    }
    void expired_keys(const std::string& domain) {
        const Zone zone{domain + "."};
        referral(world.auth1, zone.name);
        world.auth1.on(zone.name, "DS", {.answer = sign(tld.zsk, {zone.ksk.ds()})});
        const std::time_t now = std::time(nullptr);
        world.auth1.on(zone.name, "DNSKEY",
                       {.answer = sign(zone.ksk, zone.keys(), now - 40 * DAY, now - 10 * DAY)});
    }
    void no_ds(const std::string& domain) {
        referral(world.auth1, domain + ".");
        world.auth1.on(
            domain + ".", "DS",
            {.authority = sign(tld.zsk, {domain + ". 3600 IN NSEC zz.test. NS RRSIG NSEC"})});
    }

    // text in character-strings of at most 255 bytes, as a zone writes it.
    void txt(const std::string& owner, const std::string& text) {
        std::string strings;
        for (std::size_t at = 0; at == 0 || at < text.size(); at += 255) {
            strings += (at == 0 ? "\"" : " \"") + text.substr(at, 255) + "\"";
        }
        world.primary1.on(owner, "TXT", {.answer = {owner + ". 300 IN TXT " + strings}});
    }
    // Both resolvers fail the question: the check cannot be made.
    void unanswered(const std::string& owner, const std::string& type) {
        world.primary1.on(owner, type, {.action = Action::ServFail});
        world.primary2.on(owner, type, {.action = Action::ServFail});
    }
    void dkim(const std::string& domain, const std::string& record) {
        txt("default._domainkey." + domain, record);
    }
    void mta_sts(const std::string& domain) {
        txt("_mta-sts." + domain, "v=STSv1; id=1");
        world.primary1.on("mta-sts." + domain, "A",
                          {.answer = {"mta-sts." + domain + ". 300 IN A 127.0.0.1"}});
        world.primary1.on(domain, "MX",
                          {.answer = {domain + ". 300 IN MX 10 mail." + domain + ".",
                                      domain + ". 300 IN MX 20 mx2." + domain + "."}});
    }

    DNSCore core() const {
        auto options = world.options();
        options.ca_file = https_->ca_file();
        options.https_port = https_->port();
        options.trust_anchor = anchor.path();
        return DNSCore(options);
    }

    static std::unique_ptr<HttpsTestServer> https_;
    DnsTestWorld world;
    Zone root{"."};
    Zone tld{"test."};
    TempFile anchor = TempFile::with(root.ksk.ds() + "\n");
};

std::unique_ptr<HttpsTestServer> SummaryGrades::https_;

std::string dkim_key(const std::string& name) {
    std::ifstream in(quorvane::testing::fixture_path("dkim/" + name + ".b64"));
    std::string b64;
    in >> b64;
    return b64;
}

// Every grade each line reaches, from the records that reach it. Each case
// is a domain of its own; only its own line is compared.
TEST_F(SummaryGrades, EveryGradeOfEveryLineFromTheRecordThatReachesIt) {
    using Publish = std::function<void(SummaryGrades&, const std::string&)>;
    struct Case {
        std::string domain;
        std::string check;
        Grade grade;
        std::string reason; // its beginning
        Publish publish;
    };
    const auto spf = [](const std::string& record) {
        return [record](SummaryGrades& t, const std::string& d) { t.txt(d, record); };
    };
    const auto dmarc = [](const std::string& record) {
        return [record](SummaryGrades& t, const std::string& d) { t.txt("_dmarc." + d, record); };
    };
    const auto dkim = [](const std::string& record) {
        return [record](SummaryGrades& t, const std::string& d) { t.dkim(d, record); };
    };
    const auto tlsrpt = [](const std::string& record) {
        return
            [record](SummaryGrades& t, const std::string& d) { t.txt("_smtp._tls." + d, record); };
    };
    const auto bimi = [](const std::string& record, const std::string& policy) {
        return [record, policy](SummaryGrades& t, const std::string& d) {
            t.txt("default._bimi." + d, record);
            t.txt("_dmarc." + d, "v=DMARC1; p=" + policy);
        };
    };
    const auto caa = [](const std::vector<std::string>& values) {
        return [values](SummaryGrades& t, const std::string& d) {
            std::vector<std::string> records;
            for (const auto& v : values) {
                records.push_back(d + ". 300 IN CAA " + v);
            }
            t.world.primary1.on(d, "CAA", {.answer = records});
        };
    };
    const auto unanswered = [](const std::string& prefix, const std::string& type) {
        return [prefix, type](SummaryGrades& t, const std::string& d) {
            t.unanswered(prefix + d, type);
        };
    };
    const Publish nothing = [](SummaryGrades&, const std::string&) {};
    const std::string bimi_ok = "v=BIMI1; l=https://logo.test/l.svg";

    const std::vector<Case> cases = {
        {"spf-fail.test", "SPF", Grade::Pass,
         "mail from hosts the record does not list is refused (-all at spf-fail.test)",
         spf("v=spf1 ip4:192.0.2.1 -all")},
        {"spf-softfail.test", "SPF", Grade::Pass,
         "mail from hosts the record does not list is accepted but marked as suspect (~all at "
         "spf-softfail.test)",
         spf("v=spf1 ~all")},
        {"spf-neutral.test", "SPF", Grade::Warn, "neutral", spf("v=spf1 ?all")},
        {"spf-noall.test", "SPF", Grade::Warn, "neutral", spf("v=spf1 ip4:192.0.2.1")},
        {"spf-pass.test", "SPF", Grade::Fail, "pass", spf("v=spf1 +all")},
        {"spf-none.test", "SPF", Grade::Fail, "none", nothing},
        {"spf-perm.test", "SPF", Grade::Fail, "permerror", spf("v=spf1 bogus:x -all")},
        {"spf-temp.test", "SPF", Grade::Error, "temperror", unanswered("", "TXT")},

        {"dmarc-reject.test", "DMARC", Grade::Pass, "reject applies", dmarc("v=DMARC1; p=reject")},
        {"dmarc-quarantine.test", "DMARC", Grade::Pass, "quarantine applies",
         dmarc("v=DMARC1; p=quarantine")},
        {"dmarc-none.test", "DMARC", Grade::Warn, "none", dmarc("v=DMARC1; p=none")},
        // pct no longer counts; a policy in test mode is not enforced.
        {"dmarc-sampled.test", "DMARC", Grade::Pass, "quarantine applies",
         dmarc("v=DMARC1; p=quarantine; pct=50")},
        {"dmarc-testing.test", "DMARC", Grade::Warn,
         "quarantine applies to dmarc-testing.test (t=y: testing p=reject)",
         dmarc("v=DMARC1; p=reject; t=y")},
        {"dmarc-absent.test", "DMARC", Grade::Fail, "no policy", nothing},
        {"dmarc-temp.test", "DMARC", Grade::Error, "could not be determined",
         unanswered("_dmarc.", "TXT")},

        {"dkim-2048.test", "DKIM", Grade::Pass, "default: rsa 2048 bits",
         dkim("v=DKIM1; k=rsa; p=" + dkim_key("rsa2048.spki"))},
        {"dkim-1024.test", "DKIM", Grade::Warn, "default: rsa 1024 bits",
         dkim("v=DKIM1; k=rsa; p=" + dkim_key("rsa1024.spki"))},
        {"dkim-revoked.test", "DKIM", Grade::Warn, "default: revoked", dkim("v=DKIM1; p=")},
        {"dkim-512.test", "DKIM", Grade::Fail, "default: rsa 512 bits",
         dkim("v=DKIM1; k=rsa; p=" + dkim_key("rsa512.spki"))},
        {"dkim-invalid.test", "DKIM", Grade::Fail, "default: invalid key",
         dkim("v=DKIM1; p=not-a-key")},
        {"dkim-absent.test", "DKIM", Grade::Info, "no key at the 9 selectors probed", nothing},
        {"dkim-temp.test", "DKIM", Grade::Error,
         "could not be determined \u2014 default: ", unanswered("default._domainkey.", "TXT")},

        {"enforce.test", "MTA-STS", Grade::Pass, "enforce, all 2 MX hosts match the policy",
         [](SummaryGrades& t, const std::string& d) { t.mta_sts(d); }},
        {"testing.test", "MTA-STS", Grade::Warn, "testing only",
         [](SummaryGrades& t, const std::string& d) { t.mta_sts(d); }},
        {"sts-norecord.test", "MTA-STS", Grade::Fail, "invalid record",
         [](SummaryGrades& t, const std::string& d) { t.txt("_mta-sts." + d, "v=STSv1"); }},
        {"sts-absent.test", "MTA-STS", Grade::Info, "not published", nothing},
        {"sts-temp.test", "MTA-STS", Grade::Error, "could not be determined",
         unanswered("_mta-sts.", "TXT")},

        {"tlsrpt-ok.test", "TLS-RPT", Grade::Pass, "valid \u2014 reports go to mailto:t@x.test",
         tlsrpt("v=TLSRPTv1; rua=mailto:t@x.test")},
        {"tlsrpt-bad.test", "TLS-RPT", Grade::Fail, "invalid", tlsrpt("v=TLSRPTv1")},
        {"tlsrpt-absent.test", "TLS-RPT", Grade::Info, "not published", nothing},
        {"tlsrpt-temp.test", "TLS-RPT", Grade::Error, "could not be determined",
         unanswered("_smtp._tls.", "TXT")},

        {"bimi-ok.test", "BIMI", Grade::Pass, "valid \u2014 receivers will consider the logo",
         bimi(bimi_ok, "reject")},
        {"bimi-ignored.test", "BIMI", Grade::Warn, "valid, but receivers will ignore it",
         bimi(bimi_ok, "none")},
        {"bimi-bad.test", "BIMI", Grade::Fail, "invalid",
         bimi("v=BIMI1; l=http://logo.test/l.svg", "reject")},
        {"bimi-declined.test", "BIMI", Grade::Info, "declined", bimi("v=BIMI1; l=", "reject")},
        {"bimi-absent.test", "BIMI", Grade::Info, "not published", nothing},
        {"bimi-temp.test", "BIMI", Grade::Error, "could not be determined",
         unanswered("default._bimi.", "TXT")},
        // The DMARC conditions: sp and np not none, not in test mode, pct
        // only for quarantine, at the domain and its organizational domain.
        {"bimi-spnone.test", "BIMI", Grade::Warn,
         "valid, but receivers will ignore it: DMARC must enforce quarantine or reject at the "
         "domain and its organizational domain (sp=none at _dmarc.bimi-spnone.test)",
         bimi(bimi_ok, "reject; sp=none")},
        {"bimi-npnone.test", "BIMI", Grade::Warn, "valid, but receivers will ignore it",
         bimi(bimi_ok, "reject; np=none")},
        {"bimi-testing.test", "BIMI", Grade::Warn, "valid, but receivers will ignore it",
         bimi(bimi_ok, "reject; t=y")},
        {"bimi-reject-pct.test", "BIMI", Grade::Pass, "valid \u2014 receivers will consider",
         bimi(bimi_ok, "reject; pct=50")},
        {"bimi-quarantine-pct.test", "BIMI", Grade::Warn,
         "valid, but receivers will ignore it: DMARC must enforce quarantine or reject at the "
         "domain and its organizational domain (quarantine with pct=50 at "
         "_dmarc.bimi-quarantine-pct.test)",
         bimi(bimi_ok, "quarantine; pct=50")},
        {"news.bimi-orgnone.test", "BIMI", Grade::Warn,
         "valid, but receivers will ignore it: DMARC must enforce quarantine or reject at the "
         "domain and its organizational domain (p=none at the organizational domain's "
         "_dmarc.bimi-orgnone.test)",
         [&](SummaryGrades& t, const std::string& d) {
             t.txt("default._bimi." + d, bimi_ok);
             t.txt("_dmarc." + d, "v=DMARC1; p=reject");
             t.txt("_dmarc.bimi-orgnone.test", "v=DMARC1; p=none");
         }},
        // No record of its own: the organizational domain's, found by the
        // DMARC tree walk; unknown when that walk got no answer.
        {"shop.bimi-org.test", "BIMI", Grade::Pass, "valid \u2014 receivers will consider",
         [&](SummaryGrades& t, const std::string&) {
             t.txt("default._bimi.bimi-org.test", bimi_ok);
             t.txt("_dmarc.bimi-org.test", "v=DMARC1; p=reject");
         }},
        {"shop.bimi-orgabsent.test", "BIMI", Grade::Info,
         "not published \u2014 no BIMI record at default._bimi.shop.bimi-orgabsent.test or "
         "default._bimi.bimi-orgabsent.test",
         [&](SummaryGrades& t, const std::string&) {
             t.txt("_dmarc.bimi-orgabsent.test", "v=DMARC1; p=reject");
         }},
        {"shop.bimi-orgunknown.test", "BIMI", Grade::Error,
         "could not be determined \u2014 no BIMI record at "
         "default._bimi.shop.bimi-orgunknown.test, "
         "and the organizational domain could not be determined",
         [&](SummaryGrades& t, const std::string&) {
             t.unanswered("_dmarc.bimi-orgunknown.test", "TXT");
         }},
        {"bimi-nodmarc.test", "BIMI", Grade::Error, "valid record, but whether receivers",
         [&](SummaryGrades& t, const std::string& d) {
             t.txt("default._bimi." + d, bimi_ok);
             t.unanswered("_dmarc." + d, "TXT");
         }},

        {"caa-ok.test", "CAA", Grade::Pass, "may issue: ca.example",
         caa({"0 issue \"ca.example\""})},
        {"caa-critical.test", "CAA", Grade::Warn, "no certificate authority may issue",
         caa({"128 tbs \"x\""})},
        {"caa-malformed.test", "CAA", Grade::Warn, "may issue: ca.example",
         caa({"0 issue \"ca.example\"", "0 issue \"ca.example; =\""})},
        {"caa-iodef.test", "CAA", Grade::Info, "", caa({"0 iodef \"mailto:c@x.test\""})},
        {"caa-absent.test", "CAA", Grade::Info, "no CAA records at caa-absent.test", nothing},
        {"caa-temp.test", "CAA", Grade::Error, "could not be determined", unanswered("", "CAA")},

        {"signed.test", "DNSSEC", Grade::Pass, "secure \u2014 the chain of trust holds",
         [](SummaryGrades& t, const std::string& d) { t.sign_zone(d); }},
        {"unsigned.test", "DNSSEC", Grade::Warn,
         "insecure \u2014 the chain of trust ends at unsigned.test.: test. proves with NSEC",
         [](SummaryGrades& t, const std::string& d) { t.no_ds(d); }},
        {"expired.test", "DNSSEC", Grade::Fail, "bogus \u2014 expired.test. DNSKEY",
         [](SummaryGrades& t, const std::string& d) { t.expired_keys(d); }},
        {"unanswered.test", "DNSSEC", Grade::Error,
         "indeterminate \u2014 the lookup of unanswered.test. DS failed",
         [](SummaryGrades& t, const std::string& d) {
             t.sign_zone(d, false);
             t.world.auth1.on(d + ".", "DS", {.action = Action::ServFail});
         }},
    };
    for (const Case& c : cases) {
        c.publish(*this, c.domain);
    }
    const DNSCore core = this->core();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        const EmailSecuritySummary summary = email_security_summary(core, c.domain);
        const SummaryLine& line = line_of(summary, c.check);
        EXPECT_EQ(grade_word(line.grade), grade_word(c.grade)) << line.message;
        EXPECT_TRUE(line.message.starts_with(c.reason)) << line.message;
    }
}

// Keys found are not keys that validate: the DNSSEC report, which only looks
// for the key and DS sets, names the validation's verdict beneath its own.
TEST_F(SummaryGrades, DnssecReportNamesTheValidationVerdict) {
    expired_keys("expired.test");
    sign_zone("signed.test");
    // The report's raw questions go to the first resolver.
    for (const std::string domain : {"expired.test", "signed.test"}) {
        world.primary1.on(domain, "DNSKEY", {.answer = {domain + ". 300 IN DNSKEY 257 3 13 AA=="}});
        world.primary1.on(domain, "DS", {.answer = {domain + ". 300 IN DS 1 13 2 00"}});
    }
    const DNSCore core = this->core();
    const auto& entry = *Catalogue::builtin().find("dnssec");
    for (const auto& [domain, validation] : std::vector<std::pair<std::string, std::string>>{
             {"expired.test", "Bogus \u2014 expired.test. DNSKEY"},
             {"signed.test", "Secure \u2014 the chain of trust holds"}}) {
        SCOPED_TRACE(domain);
        const auto lines = entry.run({core, domain, {}, {}}).lines;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "DNSSEC is fully enabled (DNSKEY + DS present).");
        EXPECT_TRUE(lines.back().starts_with("Validation (DNSSEC Validation): " + validation))
            << lines.back();
    }
}

// A name that does not exist gets one line that says so, not a line per
// check about records it cannot have.
TEST_F(SummaryGrades, ADomainThatDoesNotExistGetsOneLine) {
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    const auto report = summary_report(email_security_summary(core(), "gone.test"));
    EXPECT_EQ(report, (std::vector<std::string>{
                          "=== Email Security Summary for gone.test ===",
                          "DOMAIN: FAIL \u2014 gone.test does not exist (NXDOMAIN)"}));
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
