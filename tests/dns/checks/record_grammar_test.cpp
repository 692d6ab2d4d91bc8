// The record grammars of TLS-RPT, BIMI, MTA-STS and CAA, case by case, and
// the MTA-STS pattern match.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/checks/bimi.h"
#include "dns/checks/caa.h"
#include "dns/checks/mta_sts.h"
#include "dns/checks/tls_rpt.h"

using namespace quorvane::dns::checks;

namespace {

// A case: the text, and the first problem expected (a part of it), or empty
// when the text is valid.
struct GrammarCase {
    std::string text;
    std::string first_problem;
};

void expect_problems(const std::string& text, const std::vector<std::string>& problems,
                     const std::string& expected) {
    SCOPED_TRACE(text);
    if (expected.empty()) {
        EXPECT_TRUE(problems.empty()) << problems.front();
        return;
    }
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find(expected), std::string::npos) << problems.front();
}

TEST(TlsRptGrammar, RecordsReadAsSendersReadThem) {
    const std::vector<GrammarCase> cases = {
        {"v=TLSRPTv1; rua=mailto:tls@example.test", ""},
        {"v=TLSRPTv1;rua=https://reports.example.test/tls", ""},
        {"v=TLSRPTv1; rua=mailto:a@example.test, https://r.example.test:8443/x;", ""},
        {"v=TLSRPTv1; rua=MAILTO:a@example.test; ext.1=value", ""},
        {"v=TLSRPTv1", "no rua= field"},
        {"v=TLSRPTv1; ruf=mailto:a@example.test", "no rua="},
        {"v=TLSRPTv1; rua=ftp://example.test/r", "not a mailto: or https: URI"},
        {"v=TLSRPTv1; rua=http://example.test/r", "not a mailto: or https: URI"},
        {"v=TLSRPTv1; rua=mailto:nobody", "local@domain"},
        {"v=TLSRPTv1; rua=https:/example.test", "needs //host"},
        {"v=TLSRPTv1; rua=https://under_score.test/", "needs a host name"},
        {"v=TLSRPTv1; rua=mailto:a@example.test,", "'' is not a"},
        {"v=TLSRPTv1; rua=mailto:a b@example.test", "holds a character"},
        {"v=TLSRPTv1;; rua=mailto:a@example.test", "empty field"},
        {"v=TLSRPTv1; rua=mailto:a@example.test; -bad=1", "neither rua= nor an extension"},
        {"v=TLSRPTv1; rua=mailto:a@example.test; flag", "neither rua= nor an extension"},
        // The field names are case-sensitive.
        {"v=TLSRPTv1; RUA=mailto:a@example.test", "no rua="},
    };
    for (const auto& c : cases) {
        expect_problems(c.text, parse_tls_rpt(c.text).problems, c.first_problem);
    }
    EXPECT_EQ(parse_tls_rpt("v=TLSRPTv1; rua=mailto:a@x.test , https://r.x.test/").rua,
              (std::vector<std::string>{"mailto:a@x.test", "https://r.x.test/"}));
}

TEST(BimiGrammar, RecordsReadAsReceiversReadThem) {
    const std::vector<GrammarCase> cases = {
        {"v=BIMI1; l=https://example.test/logo.svg", ""},
        {"v=BIMI1; l=https://example.test/logo.svg; a=https://example.test/vmc.pem", ""},
        {"v=BIMI1; l=https://example.test/logo.svg; a=;", ""},
        {"v=BIMI1; l=; a=;", ""}, // the declination
        {"v=BIMI1; L=https://example.test/logo.svg; x=anything", ""},
        {"v=BIMI1;", "no l= tag"},
        {"v=BIMI1; l=http://example.test/logo.svg", "l= must be an https URL"},
        {"v=BIMI1; l=https://example.test/logo.svg; a=http://example.test/vmc.pem",
         "a= must be an https URL"},
        {"v=BIMI1; l=https://a.test/1.svg; l=https://a.test/2.svg", "more than once"},
        {"v=BIMI1; l=https://example.test/logo.svg; bare", "not a tag=value"},
        {"l=https://example.test/logo.svg; v=BIMI1", "first tag must be v=BIMI1"},
        // White space around '=' and ';' (the draft's ABNF).
        {"v = BIMI1 ; l = https://example.test/logo.svg ;", ""},
        // SVG and SVGZ are the only formats; a suffix of another image
        // format is a permanent error, a path without one is not judged.
        {"v=BIMI1; l=https://example.test/logo.SVGZ?size=2", ""},
        {"v=BIMI1; l=https://example.test/logos/brand", ""},
        {"v=BIMI1; l=https://example.test/logo.png", "l= must name an SVG image (.svg or .svgz)"},
        {"v=BIMI1; l=https://example.test/Logo.JPG#top", "ends in .jpg"},
    };
    for (const auto& c : cases) {
        expect_problems(c.text, parse_bimi(c.text).problems, c.first_problem);
    }
    for (const char* yes : {"v=BIMI1", "v=BIMI1;", "v = BIMI1 ; l=", "v=\tBIMI1;l="}) {
        EXPECT_TRUE(is_bimi_record(yes)) << yes;
    }
    for (const char* no : {"v=BIMI10", "V=BIMI1", "v=bimi1", " v=BIMI1", "v:BIMI1",
                           "l=https://example.test/logo.svg; v=BIMI1", ""}) {
        EXPECT_FALSE(is_bimi_record(no)) << no;
    }
    EXPECT_TRUE(parse_bimi("v=BIMI1; l=").declined);
    EXPECT_FALSE(parse_bimi("v=BIMI1; l=https://example.test/logo.svg").declined);
}

TEST(MtaStsGrammar, TxtRecords) {
    const std::vector<GrammarCase> cases = {
        {"v=STSv1; id=20240601T000000", ""},
        {"v=STSv1;id=abc123;", ""},
        {"v=STSv1; id=1; ext_name=some-value", ""},
        {"v=STSv1", "no id= field"},
        {"v=STSv1; id=", "1 to 32 letters and digits"},
        {"v=STSv1; id=2024-06-01", "1 to 32 letters and digits"},
        {"v=STSv1; id=" + std::string(33, 'a'), "1 to 32 letters and digits"},
        {"v=STSv1; id=1; id=2", "more than once"},
        {"v=STSv1; id=1; =x", "neither id= nor an extension"},
    };
    for (const auto& c : cases) {
        expect_problems(c.text, parse_mta_sts_record(c.text).problems, c.first_problem);
    }
}

TEST(MtaStsGrammar, PolicyDocuments) {
    const std::vector<GrammarCase> cases = {
        {"version: STSv1\r\nmode: enforce\r\nmx: mail.example.test\r\nmax_age: 604800\r\n", ""},
        {"version: STSv1\nmode: testing\nmx: *.example.test\nmx: backup.example.test\n"
         "max_age: 86400",
         ""},
        {"version: STSv1\nmode: none\nmax_age: 0\n", ""},
        {"version: STSv1\nmode: enforce\nmx: m.test\nmax_age: 31557600\nextra_key: ignored\n", ""},
        {"version:STSv1\nmode:enforce\nmx:m.test\nmax_age:1\n", ""},
        {"mode: enforce\nmx: m.test\nmax_age: 1\n", "no version: field"},
        {"version: STSv2\nmode: enforce\nmx: m.test\nmax_age: 1\n", "is not STSv1"},
        {"version: STSv1\nmode: strict\nmx: m.test\nmax_age: 1\n", "not enforce, testing or none"},
        {"version: STSv1\nmode: Enforce\nmx: m.test\nmax_age: 1\n", "not enforce, testing"},
        {"version: STSv1\nmode: enforce\nmx: m.test\n", "no max_age: field"},
        {"version: STSv1\nmode: enforce\nmx: m.test\nmax_age: 31557601\n", "over the limit"},
        {"version: STSv1\nmode: enforce\nmx: m.test\nmax_age: 99999999999\n", "not a whole number"},
        {"version: STSv1\nmode: enforce\nmx: m.test\nmax_age: -5\n", "not a whole number"},
        {"version: STSv1\nmode: enforce\nmax_age: 1\n", "no mx: field"},
        {"version: STSv1\nmode: enforce\nmx: *.*.m.test\nmax_age: 1\n", "not a host name pattern"},
        {"version: STSv1\nmode: enforce\nmx: mail.*.test\nmax_age: 1\n", "not a host name"},
        {"version: STSv1\nmode: enforce\nmx m.test\nmax_age: 1\n", "line 3 is not 'key: value'"},
        {"<html>not a policy</html>", "line 1 is not"},
    };
    for (const auto& c : cases) {
        expect_problems(c.text, parse_mta_sts_policy(c.text).problems, c.first_problem);
    }
    // Of a repeated single key the first counts; mx collects every line.
    const MtaStsPolicy p = parse_mta_sts_policy(
        "version: STSv1\nmode: testing\nmode: enforce\nmx: a.test\nmx: *.b.test\nmax_age: 10\n");
    EXPECT_EQ(p.mode, "testing");
    EXPECT_EQ(p.mx, (std::vector<std::string>{"a.test", "*.b.test"}));
    EXPECT_EQ(p.max_age, 10u);
}

TEST(MtaStsGrammar, WildcardsCoverOneLabel) {
    struct Case {
        const char* pattern;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"mail.example.test", "mail.example.test", true},
        {"mail.example.test", "MAIL.Example.TEST.", true},
        {"mail.example.test", "mail2.example.test", false},
        {"*.example.test", "mx1.example.test", true},
        {"*.example.test", "example.test", false},
        {"*.example.test", "a.b.example.test", false},
        {"*.example.test", "xexample.test", false},
        {"*.Example.Test", "mx.example.test.", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mx_matches(c.pattern, c.host), c.matches) << c.pattern << " / " << c.host;
    }
}

TEST(CaaGrammar, RecordTextsAndValues) {
    struct Case {
        std::string text;
        std::string tag;
        std::string issuer;
        std::string problem; // a part of it; empty: well formed
    };
    const std::vector<Case> cases = {
        {"0 issue \"ca.example\"", "issue", "ca.example", ""},
        {"0 issue \"CA.Example; account=230123\"", "issue", "ca.example", ""},
        {"0 issue \"ca.example;account=1; policy=ev\"", "issue", "ca.example", ""},
        {"0 issue \";\"", "issue", "", ""},
        {"0 issue \"\"", "issue", "", ""},
        {"0 issuewild \"wild.example\"", "issuewild", "wild.example", ""},
        {"0 Issue \"ca.example\"", "issue", "ca.example", ""},
        {"0 iodef \"mailto:security@example.test\"", "iodef", "", ""},
        {"0 iodef \"https://iodef.example.test/report\"", "iodef", "", ""},
        {"128 tbs \"Unknown\"", "tbs", "", ""},
        {"0 issue \"ca_example\"", "issue", "", "is not a domain name"},
        {"0 issue \"-ca.example\"", "issue", "", "is not a domain name"},
        {"0 issue \"ca.example; account\"", "issue", "ca.example", "is not tag=value"},
        {"0 issue \"ca.example; =1\"", "issue", "ca.example", "is not tag=value"},
        {"0 iodef \"ftp://example.test/\"", "iodef", "", "iodef 'ftp://example.test/' is"},
        {"0 issue ca.example", "issue", "", "not a CAA record text"},
        {"300 issue \"ca.example\"", "", "", "not a CAA record text"},
        {"0 thisisaverylongtag \"x\"", "thisisaverylongtag", "", "not 1 to 15 letters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CaaProperty p = parse_caa(c.text);
        EXPECT_EQ(p.tag, c.tag);
        EXPECT_EQ(p.issuer, c.issuer);
        if (c.problem.empty()) {
            EXPECT_EQ(p.problem, "");
        } else {
            EXPECT_NE(p.problem.find(c.problem), std::string::npos) << p.problem;
        }
    }
    EXPECT_EQ(parse_caa("0 issue \"a\\\"b\"").value, "a\"b");
    EXPECT_TRUE(parse_caa("128 issue \"ca.example\"").critical());
}

// Who may issue, from a relevant set: issue decides for the name, issuewild
// (when there is one) for wildcards, and a critical unknown tag for no one.
TEST(CaaGrammar, WhoMayIssue) {
    struct Case {
        std::vector<std::string> records;
        bool any;
        std::vector<std::string> issuers;
        bool any_wild;
        std::vector<std::string> wild;
    };
    const std::vector<Case> cases = {
        {{"0 iodef \"mailto:a@example.test\""}, true, {}, true, {}},
        {{"0 issue \"ca.example\"", "0 issue \"other.example\""},
         false,
         {"ca.example", "other.example"},
         false,
         {"ca.example", "other.example"}},
        {{"0 issue \"ca.example\"", "0 issuewild \";\""}, false, {"ca.example"}, false, {}},
        {{"0 issuewild \"wild.example\""}, true, {}, false, {"wild.example"}},
        {{"0 issue \";\""}, false, {}, false, {}},
        {{"0 issue \"ca.example\"", "0 issue \"bad_name\""},
         false,
         {"ca.example"},
         false,
         {"ca.example"}},
        {{"0 issue \"ca.example\"", "128 tbs \"x\""}, false, {}, false, {}},
        {{"0 issue \"ca.example\"", "0 tbs \"x\""}, false, {"ca.example"}, false, {"ca.example"}},
        // A known tag flagged critical is no obstacle.
        {{"128 issue \"ca.example\""}, false, {"ca.example"}, false, {"ca.example"}},
    };
    for (const auto& c : cases) {
        CaaCheck check;
        check.status = CaaCheck::Status::Found;
        for (const auto& r : c.records) {
            check.properties.push_back(parse_caa(r));
        }
        SCOPED_TRACE(c.records.front());
        EXPECT_EQ(check.any_issuer(), c.any);
        EXPECT_EQ(check.issuers(), c.issuers);
        EXPECT_EQ(check.any_wildcard_issuer(), c.any_wild);
        EXPECT_EQ(check.wildcard_issuers(), c.wild);
    }
}

} // namespace
