// DMARC as receivers read it: the record grammar, organizational domains,
// policy discovery with its fallback, outside report destinations and the
// verdict, against scripted loopback servers.

#include "dns/reports/dmarc.h"
#include "dns/reports/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/org_domain.h"
#include "support/dns_test_world.h"

namespace quorvane::dns {
namespace {

using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;
using Lines = std::vector<std::string>;

// ---- the record grammar ----------------------------------------------------

TEST(DmarcRecord, TagsAsTheGrammarReadsThem) {
    struct Case {
        std::string record;
        Lines errors = {}; // in order
        Lines notes = {};
        std::optional<DmarcPolicy> p = std::nullopt, sp = std::nullopt, np = std::nullopt;
        bool testing = false;
        char psd = 'u';
        int pct = 100; // as receivers on RFC 7489 read it
        Lines repeated = {};
    };
    using enum DmarcPolicy;
    const std::string pct_note = " is ignored by receivers (RFC 9989 removed pct)";
    const std::vector<Case> cases = {
        // Every tag valid, white space around names, values and ';', a final
        // ';'; the tags RFC 9989 removed and the obsolete size suffix are
        // named in notes, pct still read for the older receivers.
        {"v=DMARC1; p=reject; sp=quarantine; np=none; t=n; psd=n; adkim=s; aspf=r; pct=50; "
         "rua=mailto:a@acme.test,mailto:b@acme.test!10m; ruf=mailto:f@acme.test; fo=1:d:s; "
         "rf=afrf; ri=86400;",
         {},
         {"Note: pct=50" + pct_note, "Note: the size limit '!10m' in rua is ignored by receivers",
          "Note: rf=afrf is ignored by receivers (RFC 9989 removed rf)",
          "Note: ri=86400 is ignored by receivers (RFC 9989 removed ri)"},
         Reject,
         Quarantine,
         None,
         false,
         'n',
         50},
        {"v = DMARC1 ;p = none", {}, {}, None},
        // Tag names, policy words and flags in any letter case; p need not follow v.
        {"v=DMARC1; T=Y; PSD=y; P=Quarantine", {}, {}, Quarantine, {}, {}, true, 'y'},
        {"v=DMARC1; p=reject; pct=0",
         {},
         {"Note: pct=0" + pct_note},
         Reject,
         {},
         {},
         false,
         'u',
         0},
        // A pct outside its range is no error any more; the older receivers read 100.
        {"v=DMARC1; p=none; pct=101", {}, {"Note: pct=101" + pct_note}, None},
        {"v=DMARC1; p=none; pct=50.5", {}, {"Note: pct=50.5" + pct_note}, None},
        // p is required for a policy, and one of three words; sp and np too.
        {"v=DMARC1; sp=reject",
         {"Missing tag 'p': p=none, quarantine or reject is required"},
         {},
         std::nullopt,
         Reject},
        {"v=DMARC1; p=deny", {"Invalid tag 'p=deny': p is none, quarantine or reject"}},
        {"v=DMARC1; p=none; sp=",
         {"Invalid tag 'sp=': sp is none, quarantine or reject"},
         {},
         None},
        {"v=DMARC1; p=none; np=drop",
         {"Invalid tag 'np=drop': np is none, quarantine or reject"},
         {},
         None},
        // The flags and modes: broken values keep their defaults.
        {"v=DMARC1; p=reject; t=yes", {"Invalid tag 't=yes': t is y (testing) or n"}, {}, Reject},
        {"v=DMARC1; p=reject; psd=x",
         {"Invalid tag 'psd=x': psd is y (a public suffix), n or u"},
         {},
         Reject},
        {"v=DMARC1; p=none; adkim=relaxed",
         {"Invalid tag 'adkim=relaxed': adkim is r (relaxed) or s (strict)"},
         {},
         None},
        {"v=DMARC1; p=none; aspf=x",
         {"Invalid tag 'aspf=x': aspf is r (relaxed) or s (strict)"},
         {},
         None},
        // fo: 0 or 1 (never both), d and s, each once; ignored without ruf.
        {"v=DMARC1; p=none; ruf=mailto:f@acme.test; fo=s:0:d", {}, {}, None},
        {"v=DMARC1; p=none; fo=d", {}, {"Note: fo is ignored by receivers without ruf"}, None},
        {"v=DMARC1; p=none; ruf=mailto:f@acme.test; fo=0:1",
         {"Invalid tag 'fo=0:1': fo is a ':'-separated list of 0 or 1, d and s, each once"},
         {},
         None},
        {"v=DMARC1; p=none; ruf=mailto:f@acme.test; fo=d:d",
         {"Invalid tag 'fo=d:d': fo is a ':'-separated list of 0 or 1, d and s, each once"},
         {},
         None},
        {"v=DMARC1; p=none; ruf=mailto:f@acme.test; fo=2",
         {"Invalid tag 'fo=2': fo is a ':'-separated list of 0 or 1, d and s, each once"},
         {},
         None},
        // rua and ruf: comma-separated URIs, each with an optional size.
        {"v=DMARC1; p=none; rua=reports@acme.test",
         {"Invalid tag 'rua=reports@acme.test': 'reports@acme.test': a report address is a URI "
          "such as mailto:reports@example.com"},
         {},
         None},
        {"v=DMARC1; p=none; rua=mailto:a@acme.test!big",
         {"Invalid tag 'rua=mailto:a@acme.test!big': 'mailto:a@acme.test!big': a size limit is "
          "written !<digits> with an optional k, m, g or t"},
         {},
         None},
        {"v=DMARC1; p=none; ruf=mailto:acme.test",
         {"Invalid tag 'ruf=mailto:acme.test': 'mailto:acme.test': a mailto: URI holds one "
          "address, local-part@domain"},
         {},
         None},
        {"v=DMARC1; p=none; rua=mailto:a@acme.test, mailto:b@bad_host.test",
         {"Invalid tag 'rua=mailto:a@acme.test, mailto:b@bad_host.test': "
          "'mailto:b@bad_host.test': a mailto: URI holds one address, local-part@domain"},
         {},
         None},
        // A repeated tag makes the record invalid; an unknown tag is a note.
        {"v=DMARC1; p=none; p=reject",
         {"Duplicate tag 'p': a tag may appear only once"},
         {},
         None,
         {},
         {},
         false,
         'u',
         100,
         {"p"}},
        {"v=DMARC1; p=none; foo=bar",
         {},
         {"Note: unknown tag 'foo' is ignored by receivers"},
         None},
        // Parts that are no tag.
        {"v=DMARC1; p=none; reject",
         {"Invalid tag 'reject': a tag is written name=value"},
         {},
         None},
        {"v=DMARC1; p=none; x=caf\xc3\xa9",
         {"Invalid tag 'x=caf\\195\\169': a value holds printable ASCII only"},
         {},
         None},
        {"v=DMARC1; p=none; 1x=2",
         {"Invalid tag '1x=2': a tag name is a letter followed by letters, digits or '_'"},
         {},
         None},
        // v first.
        {"p=none; v=DMARC1",
         {"The record does not begin with v=DMARC1",
          "Invalid tag 'v=DMARC1': v=DMARC1 must be the first tag"},
         {},
         None},
        // A part before v= (even an empty one) means no DMARC record.
        {";v=DMARC1; p=none", {"The record does not begin with v=DMARC1"}, {}, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const DmarcRecord r = parse_dmarc_record(c.record);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_EQ(r.p, c.p);
        EXPECT_EQ(r.sp, c.sp);
        EXPECT_EQ(r.np, c.np);
        EXPECT_EQ(r.testing, c.testing);
        EXPECT_EQ(r.psd, c.psd);
        EXPECT_EQ(r.pct, c.pct);
        EXPECT_EQ(r.repeated, c.repeated);
        EXPECT_EQ(r.valid(), c.repeated.empty());
    }
}

TEST(DmarcRecord, WhichTextsAreDmarcRecords) {
    for (const char* yes : {"v=DMARC1; p=none", "v=DMARC1", " v = DMARC1;", "V=DMARC1; p=none"}) {
        EXPECT_TRUE(is_dmarc_record(yes)) << yes;
    }
    for (const char* no : {"v=DMARC2; p=none", "v=dmarc1; p=none", "p=none; v=DMARC1",
                           "v=DMARC1 p=none", "v=spf1 -all", ""}) {
        EXPECT_FALSE(is_dmarc_record(no)) << no;
    }
}

TEST(OrganizationalDomain, FromThePublicSuffixList) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        // .test is not in the list: the default rule makes its second level
        // the organizational domain.
        {"acme.test", "acme.test"},
        {"mail.eu.acme.test", "acme.test"},
        {"Mail.ACME.Test.", "acme.test"},
        {"test", std::nullopt},
        // Suffixes the list knows.
        {"a.b.example.co.uk", "example.co.uk"},
        {"co.uk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, org] : cases) {
        EXPECT_EQ(organizational_domain(name), org) << name;
    }
}

// ---- discovery and the verdict -------------------------------------------------

class DmarcAnalysisTest : public ::testing::Test {
protected:
    void dmarc(const std::string& name, Script script) {
        world.primary1.on("_dmarc." + name, "TXT", std::move(script));
    }
    static Script txt(const std::string& owner, const Lines& texts) {
        Script s;
        for (const auto& t : texts) {
            s.answer.push_back(owner + ". 300 IN TXT " + t);
        }
        return s;
    }
    DnsTestWorld world;
};

TEST_F(DmarcAnalysisTest, ReportKeepsTheRecordLinesAndEndsWithTheAnalysis) {
    dmarc("acme.test",
          txt("_dmarc.acme.test",
              {"\"v=DMARC1; p=reject; sp=quarantine; \" \"pct=50; foo=1\"", "\"unrelated text\""}));
    const DNSCore core = world.core();
    EXPECT_EQ(build_dmarc_analysis_report(core, "acme.test"),
              (Lines{"=== DMARC Report for acme.test ===",
                     "  v=DMARC1; p=reject; sp=quarantine; pct=50; foo=1", "  unrelated text",
                     "\n=== ANALYSIS ===", "Policy record: _dmarc.acme.test",
                     "Note: pct=50 is ignored by receivers (RFC 9989 removed pct)",
                     "Note: unknown tag 'foo' is ignored by receivers", "Governing tag: p=reject",
                     "Receivers still on RFC 7489 would apply reject to 50% of failing mail and "
                     "quarantine to the rest (p=reject, pct=50 at _dmarc.acme.test)",
                     "Verdict: reject applies to acme.test (subdomains: quarantine)"}));
    // The record lines are the report's own; the name is asked once.
    const Lines plain = quorvane::dns::build_dmarc_report(core, "acme.test");
    EXPECT_EQ(Lines(plain.begin(), plain.end()),
              (Lines{"=== DMARC Report for acme.test ===",
                     "  v=DMARC1; p=reject; sp=quarantine; pct=50; foo=1", "  unrelated text"}));
    EXPECT_EQ(world.primary1.count("_dmarc.acme.test", "TXT"), 2u);
}

TEST_F(DmarcAnalysisTest, DiscoveryVerdicts) {
    world.time_scale = DnsTestWorld::SHORT; // one case waits for a timeout
    using Status = DmarcAnalysis::Status;
    struct Case {
        std::string domain;
        Status status;
        std::string verdict;
        std::string record_domain;
        DmarcPolicy policy = DmarcPolicy::None;
        bool enforced = false;
    };
    // acme.test: the organizational domain's record, for its subdomains.
    dmarc("acme.test", txt("_dmarc.acme.test", {"\"v=DMARC1; p=reject; sp=quarantine\""}));
    world.primary1.on("_dmarc.sub.acme.test", "TXT", {.action = Action::NxDomain});
    // A subdomain's own record wins over the organizational domain's; other
    // TXT records beside it are not DMARC records.
    dmarc("own.acme.test",
          txt("_dmarc.own.acme.test", {"\"v=DMARC1; p=none\"", "\"site-verification=1\""}));
    // Only non-DMARC text at the subdomain: the fallback still happens.
    dmarc("other.acme.test", txt("_dmarc.other.acme.test", {"\"v=spf1 -all\""}));
    // Two DMARC records at one name: receivers discard both and walk on.
    dmarc("two.acme.test",
          txt("_dmarc.two.acme.test", {"\"v=DMARC1; p=reject\"", "\"v=DMARC1; p=none\""}));
    // sp absent: p governs the subdomains too.
    dmarc("nosp.test", txt("_dmarc.nosp.test", {"\"v=DMARC1; p=quarantine\""}));
    // A broken p with a valid rua reads as p=none; without rua, as no policy.
    dmarc("badp.test", txt("_dmarc.badp.test", {"\"v=DMARC1; p=block; rua=mailto:d@badp.test\""}));
    dmarc("badp2.test", txt("_dmarc.badp2.test", {"\"v=DMARC1; p=block\""}));
    dmarc("badsp.test",
          txt("_dmarc.badsp.test", {"\"v=DMARC1; p=reject; sp=x; rua=mailto:d@badsp.test\""}));
    dmarc("monitor.test", txt("_dmarc.monitor.test", {"\"v=DMARC1; p=none; sp=reject\""}));
    // Unanswered: at the name itself, and at the organizational domain.
    dmarc("slow.test", {.action = Action::NoReply});
    dmarc("x.broken.test", {.action = Action::NxDomain});
    world.primary1.on("_dmarc.broken.test", "*", {.action = Action::ServFail});
    world.primary2.on("_dmarc.broken.test", "*", {.action = Action::ServFail});
    const DNSCore core = world.core();

    const std::vector<Case> cases = {
        {"acme.test", Status::Applies,
         "Verdict: reject applies to acme.test (subdomains: quarantine)", "acme.test",
         DmarcPolicy::Reject, true},
        {"sub.acme.test", Status::Applies,
         "Verdict: quarantine applies to sub.acme.test (subdomain policy of acme.test)",
         "acme.test", DmarcPolicy::Quarantine, true},
        {"deep.sub.acme.test", Status::Applies,
         "Verdict: quarantine applies to deep.sub.acme.test (subdomain policy of acme.test)",
         "acme.test", DmarcPolicy::Quarantine, true},
        {"own.acme.test", Status::Applies, "Verdict: none (monitoring only)", "own.acme.test"},
        {"other.acme.test", Status::Applies,
         "Verdict: quarantine applies to other.acme.test (subdomain policy of acme.test)",
         "acme.test", DmarcPolicy::Quarantine, true},
        {"two.acme.test", Status::Applies,
         "Verdict: quarantine applies to two.acme.test (subdomain policy of acme.test)",
         "acme.test", DmarcPolicy::Quarantine, true},
        {"mail.nosp.test", Status::Applies,
         "Verdict: quarantine applies to mail.nosp.test (subdomain policy of nosp.test)",
         "nosp.test", DmarcPolicy::Quarantine, true},
        {"badp.test", Status::Applies, "Verdict: none (monitoring only)", "badp.test"},
        {"badp2.test", Status::NoPolicy,
         "Verdict: no policy \u2014 _dmarc.badp2.test has no valid p and no valid rua",
         "badp2.test"},
        {"badsp.test", Status::Applies, "Verdict: none (monitoring only)", "badsp.test"},
        {"monitor.test", Status::Applies, "Verdict: none (monitoring only; subdomains: reject)",
         "monitor.test"},
        {"none.test", Status::NoPolicy,
         "Verdict: no policy \u2014 no DMARC record at _dmarc.none.test or _dmarc.test",
         "none.test"},
        {"a.none.test", Status::NoPolicy,
         "Verdict: no policy \u2014 no DMARC record at _dmarc.a.none.test, _dmarc.none.test or "
         "_dmarc.test",
         "a.none.test"},
        {"slow.test", Status::Indeterminate,
         "Verdict: could not be determined \u2014 lookup of _dmarc.slow.test failed: DNS query "
         "timed out for _dmarc.slow.test",
         "slow.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const DmarcAnalysis a = analyse_dmarc(core, c.domain);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.verdict, c.verdict);
        ASSERT_FALSE(a.lines.empty());
        EXPECT_EQ(a.lines.back(), a.verdict);
        EXPECT_EQ(a.record_domain, c.record_domain);
        if (c.status == Status::Applies) {
            EXPECT_EQ(a.policy, c.policy);
        }
        EXPECT_EQ(a.enforced(), c.enforced);
    }

    // A failure at the organizational domain is no absence either.
    const DmarcAnalysis broken = analyse_dmarc(core, "x.broken.test");
    EXPECT_EQ(broken.status, Status::Indeterminate);
    EXPECT_TRUE(broken.verdict.starts_with("Verdict: could not be determined \u2014 lookup of "
                                           "_dmarc.broken.test failed: "))
        << broken.verdict;
    EXPECT_NE(broken.verdict.find("SERVFAIL"), std::string::npos) << broken.verdict;

    // The organizational record, the tag that governs and the two records are named.
    EXPECT_EQ(analyse_dmarc(core, "sub.acme.test").lines,
              (Lines{"No DMARC record at _dmarc.sub.acme.test; receivers walk up the DNS tree: "
                     "_dmarc.acme.test, _dmarc.test",
                     "Organizational domain: acme.test",
                     "Policy record: _dmarc.acme.test: v=DMARC1; p=reject; sp=quarantine",
                     "Governing tag: sp=quarantine (sub.acme.test is a subdomain of acme.test)",
                     "Verdict: quarantine applies to sub.acme.test (subdomain policy of "
                     "acme.test)"}));
    EXPECT_EQ(analyse_dmarc(core, "two.acme.test").lines,
              (Lines{"2 DMARC records at _dmarc.two.acme.test; receivers discard them all:",
                     "  v=DMARC1; p=reject", "  v=DMARC1; p=none",
                     "Receivers walk up the DNS tree: _dmarc.acme.test, _dmarc.test",
                     "Organizational domain: acme.test",
                     "Policy record: _dmarc.acme.test: v=DMARC1; p=reject; sp=quarantine",
                     "Governing tag: sp=quarantine (two.acme.test is a subdomain of acme.test)",
                     "Receivers still on RFC 7489 would apply no policy: 2 DMARC records at "
                     "_dmarc.two.acme.test",
                     "Verdict: quarantine applies to two.acme.test (subdomain policy of "
                     "acme.test)"}));
    EXPECT_EQ(world.root.queries().size(), 0u);
    EXPECT_EQ(world.fallback.queries().size(), 0u);
}

// The DNS tree walk: records at intermediate names, psd=n and psd=y, np for
// a name that does not exist, t=y, a discarded record, the eight-name limit,
// and an unanswered question above a record of the domain's own.
TEST_F(DmarcAnalysisTest, TreeWalk) {
    world.time_scale = DnsTestWorld::SHORT; // one existence question is never answered
    using Status = DmarcAnalysis::Status;
    const auto publish = [&](const std::string& name, const std::string& record) {
        dmarc(name, txt("_dmarc." + name, {"\"" + record + "\""}));
    };
    publish("mid.tree.test", "v=DMARC1; p=quarantine");
    publish("corp.test", "v=DMARC1; p=reject");
    publish("dept.corp.test", "v=DMARC1; p=none; psd=n");
    publish("bank", "v=DMARC1; p=quarantine; sp=reject; psd=y");
    publish("np.test", "v=DMARC1; p=reject; sp=quarantine; np=none");
    world.primary1.on("ghost.np.test", "A", {.action = Action::NxDomain});
    world.primary1.on("lost.np.test", "A", {.action = Action::NoReply});
    // An alias to a missing target: the A question's NXDOMAIN is the target's.
    world.primary1.on("alias.np.test", "A",
                      {.action = Action::NxDomain,
                       .answer = {"alias.np.test. 300 IN CNAME gone.elsewhere.test."}});
    world.primary1.on("alias.np.test", "CNAME",
                      {.answer = {"alias.np.test. 300 IN CNAME gone.elsewhere.test."}});
    world.primary1.on("unsure.np.test", "A", {.action = Action::NxDomain});
    world.primary1.on("unsure.np.test", "CNAME", {.action = Action::NoReply});
    publish("dup.np.test", "v=DMARC1; p=reject; p=none");
    publish("trial.test", "v=DMARC1; p=quarantine; t=y");
    publish("b.c.d.e.f.g.h.test", "v=DMARC1; p=reject");
    publish("own.fail.test", "v=DMARC1; p=reject");
    world.primary1.on("_dmarc.fail.test", "*", {.action = Action::ServFail});
    world.primary2.on("_dmarc.fail.test", "*", {.action = Action::ServFail});
    const DNSCore core = world.core();

    struct Case {
        std::string domain;
        Status status;
        std::string verdict;
        std::optional<std::string> org;
        std::string rfc7489 = ""; // its beginning; empty: no such line
    };
    const std::string old = "Receivers still on RFC 7489 would apply ";
    const std::vector<Case> cases = {
        // An intermediate name's record, which the Public Suffix List misses.
        {"x.mid.tree.test", Status::Applies,
         "quarantine applies to x.mid.tree.test (subdomain policy of mid.tree.test)",
         "mid.tree.test",
         old + "no policy: no DMARC record at _dmarc.x.mid.tree.test or "
               "_dmarc.tree.test"},
        // psd=n makes its name the organizational domain and ends the walk.
        {"a.dept.corp.test", Status::Applies,
         "none (monitoring only; subdomain policy of dept.corp.test)", "dept.corp.test",
         old + "reject (p=reject at _dmarc.corp.test)"},
        // A public suffix's record governs a name below it without one.
        {"giant.bank", Status::Applies,
         "reject applies to giant.bank (subdomain policy of the public suffix bank)", "giant.bank",
         old + "no policy: no DMARC record at _dmarc.giant.bank"},
        {"mail.giant.bank", Status::Applies,
         "reject applies to mail.giant.bank (subdomain policy of the public suffix bank)",
         "giant.bank",
         old + "no policy: no DMARC record at _dmarc.mail.giant.bank or _dmarc.giant.bank"},
        // np for a name that does not exist, sp for one that does.
        {"ghost.np.test", Status::Applies,
         "none (monitoring only; non-existent subdomain policy of np.test)", "np.test",
         old + "quarantine (sp=quarantine at _dmarc.np.test)"},
        {"real.np.test", Status::Applies,
         "quarantine applies to real.np.test (subdomain policy of np.test)", "np.test"},
        {"alias.np.test", Status::Applies,
         "quarantine applies to alias.np.test (subdomain policy of np.test)", "np.test"},
        {"unsure.np.test", Status::Indeterminate,
         "could not be determined \u2014 lookup of unsure.np.test failed: DNS query timed out "
         "for unsure.np.test (whether unsure.np.test exists decides between sp and np)",
         "np.test"},
        {"lost.np.test", Status::Indeterminate,
         "could not be determined \u2014 lookup of lost.np.test failed: DNS query timed out for "
         "lost.np.test (whether lost.np.test exists decides between sp and np)",
         "np.test"},
        // A repeated tag discards the record; the one above applies.
        {"dup.np.test", Status::Applies,
         "quarantine applies to dup.np.test (subdomain policy of np.test)", "np.test",
         old + "reject (p=reject at _dmarc.dup.np.test)"},
        {"trial.test", Status::Applies, "none (monitoring only; t=y: testing p=quarantine)",
         "trial.test", old + "quarantine (p=quarantine at _dmarc.trial.test)"},
        // Nine labels: the walk goes on from seven, past the record at eight.
        {"a.b.c.d.e.f.g.h.test", Status::NoPolicy,
         "no policy \u2014 no DMARC record at _dmarc.a.b.c.d.e.f.g.h.test, "
         "_dmarc.c.d.e.f.g.h.test, _dmarc.d.e.f.g.h.test, _dmarc.e.f.g.h.test, "
         "_dmarc.f.g.h.test, _dmarc.g.h.test, _dmarc.h.test or _dmarc.test",
         "a.b.c.d.e.f.g.h.test"},
        // The domain's own record holds; the organizational domain is unknown.
        {"own.fail.test", Status::Applies, "reject applies to own.fail.test", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const DmarcAnalysis a = analyse_dmarc(core, c.domain);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.conclusion, c.verdict);
        EXPECT_EQ(a.organizational_domain, c.org);
        EXPECT_TRUE(a.rfc7489.starts_with(c.rfc7489)) << a.rfc7489;
        EXPECT_EQ(a.rfc7489.empty(), c.rfc7489.empty()) << a.rfc7489;
    }
    EXPECT_EQ(world.primary1.count("_dmarc.b.c.d.e.f.g.h.test", "TXT"), 0u);
    // The walk stopped at psd=n; only the older receivers' comparison asks above it.
    EXPECT_EQ(world.primary1.count("_dmarc.corp.test", "TXT"), 1u);
    // Asked alone: no question of the walk goes above the psd=n record.
    world.primary1.clear_queries();
    EXPECT_EQ(analyse_dmarc(core, "a.dept.corp.test").organizational_domain, "dept.corp.test");
    EXPECT_EQ(world.primary1.count("_dmarc.corp.test", "TXT"), 1u);
    EXPECT_EQ(world.primary1.count("_dmarc.test", "TXT"), 0u);
    // Existence is asked only where np decides.
    EXPECT_EQ(world.primary1.count("mail.giant.bank", "A"), 0u);
    EXPECT_EQ(world.root.queries().size(), 0u);
}

TEST_F(DmarcAnalysisTest, OutsideReportDestinationsMustAgree) {
    world.time_scale = DnsTestWorld::SHORT; // one destination never answers
    dmarc("acme.test",
          txt("_dmarc.acme.test",
              {"\"v=DMARC1; p=reject; rua=mailto:d@acme.test,mailto:agg@reports.example.test,"
               "mailto:x@mail.acme.test; ruf=mailto:f@other.test!1m,mailto:g@Other.test,"
               "mailto:h@slow.test\""}));
    world.primary1.on("acme.test._report._dmarc.reports.example.test", "TXT",
                      {.answer = {"acme.test._report._dmarc.reports.example.test. 300 IN TXT "
                                  "\"v=DMARC1\""}});
    world.primary1.on("acme.test._report._dmarc.other.test", "TXT",
                      {.answer = {"acme.test._report._dmarc.other.test. 300 IN TXT \"hello\""}});
    world.primary1.on("acme.test._report._dmarc.slow.test", "TXT", {.action = Action::NoReply});
    const DNSCore core = world.core();

    const DmarcAnalysis a = analyse_dmarc(core, "acme.test");
    EXPECT_EQ(a.lines,
              (Lines{"Policy record: _dmarc.acme.test",
                     "Note: the size limit '!1m' in ruf is ignored by receivers",
                     "Report address mailto:agg@reports.example.test: reports authorized by "
                     "acme.test._report._dmarc.reports.example.test",
                     "Report address mailto:f@other.test: other.test has not agreed to take "
                     "reports for acme.test (no v=DMARC1 record at "
                     "acme.test._report._dmarc.other.test); receivers will not send reports there",
                     "Report address mailto:g@Other.test: other.test has not agreed to take "
                     "reports for acme.test (no v=DMARC1 record at "
                     "acme.test._report._dmarc.other.test); receivers will not send reports there",
                     "Report address mailto:h@slow.test: authorization could not be determined: "
                     "lookup of acme.test._report._dmarc.slow.test failed: DNS query timed out "
                     "for acme.test._report._dmarc.slow.test",
                     "Governing tag: p=reject", "Verdict: reject applies to acme.test"}));
    // Addresses inside the organizational domain need no agreement; each
    // destination is asked once.
    EXPECT_EQ(world.primary1.count("acme.test._report._dmarc.acme.test", "TXT"), 0u);
    EXPECT_EQ(world.primary1.count("acme.test._report._dmarc.mail.acme.test", "TXT"), 0u);
    EXPECT_EQ(world.primary1.count("acme.test._report._dmarc.other.test", "TXT"), 1u);
}

TEST_F(DmarcAnalysisTest, TheOrganizationalRecordAsksAboutItsOwnName) {
    // The policy came from acme.test, so the destination is asked about acme.test.
    dmarc("acme.test",
          txt("_dmarc.acme.test", {"\"v=DMARC1; p=none; rua=mailto:agg@reports.example.test\""}));
    world.primary1.on("_dmarc.shop.acme.test", "TXT", {.action = Action::NxDomain});
    world.primary1.on("acme.test._report._dmarc.reports.example.test", "TXT",
                      {.answer = {"acme.test._report._dmarc.reports.example.test. 300 IN TXT "
                                  "\"v=DMARC1;\""}});
    const DNSCore core = world.core();
    const DmarcAnalysis a = analyse_dmarc(core, "shop.acme.test");
    EXPECT_TRUE(a.from_organizational_domain);
    EXPECT_EQ(a.governing_tag, "p");
    EXPECT_NE(std::find(a.lines.begin(), a.lines.end(),
                        "Report address mailto:agg@reports.example.test: reports authorized by "
                        "acme.test._report._dmarc.reports.example.test"),
              a.lines.end());
    EXPECT_EQ(world.primary1.count("shop.acme.test._report._dmarc.reports.example.test", "TXT"),
              0u);
}

} // namespace
} // namespace quorvane::dns
