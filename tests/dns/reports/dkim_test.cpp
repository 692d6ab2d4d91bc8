// DKIM as verifiers read it: key records' tags, keys measured from real
// public keys, selector names, and the analysing report against scripted
// loopback servers.

#include "dns/reports/dkim.h"
#include "dns/reports/reports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dns/dns_core.h"
#include "support/dns_test_world.h"
#include "util/text.h"

namespace quorvane::dns {
namespace {

using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using Lines = std::vector<std::string>;
using V = DkimKey::Verdict;

// A p= value from tests/fixtures/dkim (public halves of keys made once with openssl).
std::string key(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_FIXTURE_DIR) + "/dkim/" + name + ".b64");
    std::stringstream text;
    text << in.rdbuf();
    const std::string b64 = util::trim(text.str());
    EXPECT_FALSE(b64.empty()) << name;
    return b64;
}

TEST(DkimKeyRecord, TagsAndKeysAsVerifiersReadThem) {
    const std::string rsa2048 = key("rsa2048.spki");
    const std::string ed = key("ed25519.raw");
    struct Case {
        std::string record;
        V verdict;
        std::string algorithm;
        int bits;
        std::string reason;
        Lines findings = {};
        bool testing = false;
    };
    const std::vector<Case> cases = {
        // Sizes: RSA as SubjectPublicKeyInfo and as a bare RSAPublicKey.
        {"v=DKIM1; k=rsa; p=" + rsa2048, V::Pass, "rsa", 2048, ""},
        {"v=DKIM1; p=" + key("rsa4096.spki"), V::Pass, "rsa", 4096, ""},
        {"p=" + key("rsa1024.spki"), V::Warn, "rsa", 1024, "2048 bits or more recommended"},
        {"v=DKIM1; p=" + key("rsa512.spki"), V::Fail, "rsa", 512,
         "verifiers refuse RSA keys under 1024 bits"},
        {"v=DKIM1; p=" + key("rsa2048.pkcs1"), V::Pass, "rsa", 2048, ""},
        {"v=DKIM1; k=ed25519; p=" + ed, V::Pass, "ed25519", 256, ""},
        // A folded p= (white space inside) is one key.
        {"v=DKIM1; p=" + rsa2048.substr(0, 100) + " \t " + rsa2048.substr(100), V::Pass, "rsa",
         2048, ""},
        // Keys that are not what k= says, or not keys at all.
        {"k=ed25519; p=" + key("ed25519.spki"), V::Invalid, "ed25519", 0,
         "an ed25519 key is 32 raw bytes, p= holds 44"},
        {"k=rsa; p=" + ed, V::Invalid, "rsa", 0, "p= is not an RSA public key"},
        {"p=" + key("p256.spki"), V::Invalid, "rsa", 0, "p= holds EC key, not an RSA key"},
        {"p=" + rsa2048 + "AAAA", V::Invalid, "rsa", 0, "p= is not an RSA public key"},
        {"p=" + rsa2048.substr(4), V::Invalid, "rsa", 0, "p= is not an RSA public key"},
        // Base64: alphabet and padding.
        {"v=DKIM1; p=MIIB!jAN", V::Invalid, "rsa", 0, "p= is not base64"},
        {"v=DKIM1; k=ed25519; p=" + ed.substr(0, ed.size() - 1), V::Invalid, "ed25519", 0,
         "p= is not base64"},
        {"v=DKIM1; p=QQ=A", V::Invalid, "rsa", 0, "p= is not base64"},
        {"v=DKIM1; p=Q===", V::Invalid, "rsa", 0, "p= is not base64"},
        // Revoked, and records verifiers discard.
        {"v=DKIM1; k=rsa; p=", V::Revoked, "rsa", 0, "p= is empty"},
        {"v=DKIM1; k=rsa",
         V::Invalid,
         "rsa",
         0,
         "no p= tag",
         {"Missing tag 'p': the public key is required"}},
        {"v=DKIM2; p=" + rsa2048,
         V::Invalid,
         "rsa",
         0,
         "v= is not DKIM1",
         {"Invalid tag 'v=DKIM2': the version is DKIM1"}},
        {"k=rsa; v=DKIM1; p=" + rsa2048,
         V::Invalid,
         "rsa",
         0,
         "v= is not the first tag",
         {"Invalid tag 'v=DKIM1': v=DKIM1 must be the first tag"}},
        {"v=DKIM1; k=dsa; p=" + rsa2048,
         V::Invalid,
         "dsa",
         0,
         "k=dsa is not a key type verifiers know",
         {"Invalid tag 'k=dsa': k is rsa or ed25519"}},
        // Values compare exactly.
        {"v=DKIM1; k=RSA; p=" + rsa2048,
         V::Invalid,
         "RSA",
         0,
         "k=RSA is not a key type verifiers know",
         {"Invalid tag 'k=RSA': k is rsa or ed25519"}},
        {"v=DKIM1; p=" + rsa2048 + "; p=",
         V::Invalid,
         "rsa",
         0,
         "a tag appears twice",
         {"Duplicate tag 'p': a tag may appear only once"}},
        {"v=DKIM1; rsa; p=" + rsa2048,
         V::Invalid,
         "rsa",
         0,
         "the record is not a tag list",
         {"Invalid tag 'rsa': a tag is written name=value"}},
        // One ';' may end the list; an empty tag anywhere else is outside the
        // grammar (RFC 6376 3.2), and verifiers can't use the record.
        {"v=DKIM1; p=" + rsa2048 + "; ", V::Pass, "rsa", 2048, ""},
        {"v=DKIM1;; p=" + rsa2048,
         V::Invalid,
         "rsa",
         0,
         "the record is not a tag list",
         {"Empty tag: a tag list holds a tag between every two ';' and may end in one ';'"}},
        {"v=DKIM1; p=" + rsa2048 + ";;",
         V::Invalid,
         "rsa",
         0,
         "the record is not a tag list",
         {"Empty tag: a tag list holds a tag between every two ';' and may end in one ';'"}},
        // Service types and hashes verifiers will not use for mail.
        {"v=DKIM1; s=tlsrpt; p=" + rsa2048,
         V::Fail,
         "rsa",
         2048,
         "s= excludes email: verifiers ignore this key for mail",
         {"Invalid tag 's=tlsrpt': the service types hold neither email nor *"}},
        {"v=DKIM1; s=tlsrpt:email; p=" + rsa2048, V::Pass, "rsa", 2048, ""},
        {"v=DKIM1; s=*; p=" + rsa2048, V::Pass, "rsa", 2048, ""},
        {"v=DKIM1; h=sha1; p=" + rsa2048,
         V::Fail,
         "rsa",
         2048,
         "h= allows no sha256 signatures",
         {"Invalid tag 'h=sha1': verifiers accept sha256 signatures only (rsa-sha1 is refused)"}},
        {"v=DKIM1; h=sha1:sha256; p=" + rsa2048, V::Pass, "rsa", 2048, ""},
        // Testing mode, flags and tags verifiers ignore.
        {"v=DKIM1; t=y; p=" + ed + "; k=ed25519", V::Pass, "ed25519", 256, "", {}, true},
        {"v=DKIM1; t=s:y:z; n=a note; x=1; p=" + rsa2048,
         V::Pass,
         "rsa",
         2048,
         "",
         {"Note: unknown flag 'z' in t= is ignored by verifiers",
          "Note: unknown tag 'x' is ignored by verifiers"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.substr(0, 60));
        const DkimKey k = parse_dkim_key_record(c.record);
        EXPECT_EQ(verdict_word(k.verdict), verdict_word(c.verdict));
        EXPECT_EQ(k.algorithm, c.algorithm);
        EXPECT_EQ(k.bits, c.bits);
        EXPECT_EQ(k.reason, c.reason);
        EXPECT_EQ(k.findings, c.findings);
        EXPECT_EQ(k.testing, c.testing);
    }
}

TEST(DkimSelectors, OnlyValidNamesAreAsked) {
    for (const char* good : {"s2048", "20230601", "google", "a-b", "eu.mail", "S1"}) {
        EXPECT_EQ(dkim_selector_problem(good), std::nullopt) << good;
    }
    const std::string letters = "a selector holds letters, digits, hyphens and dots only";
    const std::string dots = "a selector's labels are separated by single dots";
    const std::string hyphen = "a label neither begins nor ends with a hyphen";
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "Invalid selector '': a selector is not empty"},
        {"a b", "Invalid selector 'a b': " + letters},
        {"sel_1", "Invalid selector 'sel_1': " + letters},
        {"x/../y", "Invalid selector 'x/../y': " + letters},
        {"caf\xc3\xa9", "Invalid selector 'caf\\195\\169': " + letters},
        {"a..b", "Invalid selector 'a..b': " + dots},
        {".a", "Invalid selector '.a': " + dots},
        {"a.", "Invalid selector 'a.': " + dots},
        {"-a", "Invalid selector '-a': " + hyphen},
        {"a.b-", "Invalid selector 'a.b-': " + hyphen},
        {std::string(64, 'a'),
         "Invalid selector '" + std::string(64, 'a') + "': a label is at most 63 characters long"},
    };
    for (const auto& [name, message] : bad) {
        EXPECT_EQ(dkim_selector_problem(name), message) << name;
    }
    // As typed in the desktop program's field.
    const DkimSelectorList typed = parse_dkim_selector_list(" s2048, 20230601\tk3 ,, ");
    EXPECT_EQ(typed.names, (Lines{"s2048", "20230601", "k3"}));
    EXPECT_EQ(typed.problem, "");
    const DkimSelectorList refused = parse_dkim_selector_list("s2048, my_key; x, -y");
    EXPECT_EQ(refused.names, Lines{});
    EXPECT_EQ(refused.problem, "Invalid selector 'my_key;': " + letters);
    EXPECT_EQ(parse_dkim_selector_list(" , ").names, Lines{});
    EXPECT_EQ(dkim_selectors_to_check({"s2048", "Google", "x", "s2048"}),
              (Lines{"default", "mail", "google", "selector1", "selector2", "s1", "s2", "k1", "k2",
                     "s2048", "x"}));
}

// Text in quoted character-strings of at most 255 bytes, as a zone writes it.
std::string quoted(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 255) {
        out += (out.empty() ? "\"" : " \"") + text.substr(i, 255) + "\"";
    }
    return out;
}

class DkimAnalysisTest : public ::testing::Test {
protected:
    static std::string name(const std::string& selector) {
        return selector + "._domainkey.acme.test";
    }
    void txt(const std::string& selector, const std::string& strings) {
        world.primary1.on(name(selector), "TXT",
                          {.answer = {name(selector) + ". 300 IN TXT " + strings}});
    }
    DnsTestWorld world;
};

TEST_F(DkimAnalysisTest, ReportJoinsSplitKeysAndEndsWithAVerdictPerSelector) {
    world.time_scale = DnsTestWorld::SHORT; // one selector never answers
    const std::string rsa2048 = key("rsa2048.spki");
    // A 2048-bit key in two strings, as zone files publish it.
    txt("default",
        "\"v=DKIM1; k=rsa; p=" + rsa2048.substr(0, 200) + "\" \"" + rsa2048.substr(200) + "\"");
    txt("s1", "\"v=DKIM1; t=y; p=" + key("rsa1024.spki") + "\"");
    txt("s2", "\"v=DKIM1; p=\"");
    // An alias whose target the resolver did not give: followed once.
    world.primary1.on(name("selector1"), "CNAME",
                      {.answer = {name("selector1") + ". 300 IN CNAME s1.dkim.provider.test."}});
    world.primary1.on("s1.dkim.provider.test", "TXT",
                      {.answer = {"s1.dkim.provider.test. 300 IN TXT \"v=DKIM1; k=ed25519; p=" +
                                  key("ed25519.raw") + "\""}});
    world.primary1.on(name("selector2"), "CNAME",
                      {.answer = {name("selector2") + ". 300 IN CNAME gone.provider.test."}});
    world.primary1.on("gone.provider.test", "TXT", {.action = Action::NxDomain});
    world.primary1.on(name("k1"), "*", {.action = Action::NoReply});
    // The user's selectors, after the nine.
    txt("s2048", "\"v=DKIM1; p=not-a-key\"");
    txt("20230601", quoted("v=DKIM1; p=" + key("rsa4096.spki")));
    const DNSCore core = world.core();

    const Lines lines = build_dkim_analysis_report(core, "acme.test", {"s2048", "20230601"});
    const Lines expected = {
        "=== DKIM Scan Results for acme.test ===",
        "\nSelector: default",
        "  Type: TXT",
        "    v=DKIM1; k=rsa; p=" + rsa2048,
        "\nSelector: selector1",
        "  Type: CNAME",
        "    s1.dkim.provider.test",
        "\nSelector: selector2",
        "  Type: CNAME",
        "    gone.provider.test",
        "\nSelector: s1",
        "  Type: TXT",
        "    v=DKIM1; t=y; p=" + key("rsa1024.spki"),
        "\nSelector: s2",
        "  Type: TXT",
        "    v=DKIM1; p=",
        "\nSelector: k1",
        "  Lookup failed: DNS query timed out for k1._domainkey.acme.test",
        "\nSelector: s2048",
        "  Type: TXT",
        "    v=DKIM1; p=not-a-key",
        "\nSelector: 20230601",
        "  Type: TXT",
        "    v=DKIM1; p=" + key("rsa4096.spki"),
        "\n=== ANALYSIS ===",
        "Selectors checked: default, mail, google, selector1, selector2, s1, s2, k1, k2, s2048, "
        "20230601",
        "default: PASS \u2014 rsa, 2048 bits",
        "selector1 \u2192 s1.dkim.provider.test: PASS \u2014 ed25519, 256 bits",
        "selector2 \u2192 gone.provider.test: no key \u2014 the alias target holds no TXT record",
        "s1: WARN \u2014 rsa, 1024 bits: 2048 bits or more recommended (testing mode, t=y)",
        "s2: revoked \u2014 p= is empty",
        "k1: could not be checked \u2014 lookup failed: DNS query timed out for "
        "k1._domainkey.acme.test",
        "s2048: invalid \u2014 p= is not base64",
        "20230601: PASS \u2014 rsa, 4096 bits",
    };
    EXPECT_EQ(lines, expected);

    // The typed result behind the lines.
    const DkimAnalysis a = analyse_dkim(core, "acme.test", {"s2048", "20230601"});
    ASSERT_EQ(a.selectors.size(), 8u);
    EXPECT_EQ(a.selectors[0].keys.at(0).bits, 2048);
    EXPECT_EQ(a.selectors[1].alias_target, "s1.dkim.provider.test");
    EXPECT_EQ(a.selectors[1].keys.at(0).algorithm, "ed25519");
    EXPECT_EQ(a.selectors[2].state, DkimSelector::State::NoKey);
    EXPECT_TRUE(a.selectors[3].keys.at(0).testing);
    EXPECT_EQ(a.selectors[5].state, DkimSelector::State::Failed);

    // The plain report is the same record lines for the nine, with the key
    // joined, and follows no alias.
    const Lines plain = quorvane::dns::build_dkim_report(core, "acme.test");
    EXPECT_EQ(plain, Lines(expected.begin(), expected.begin() + 18));
    EXPECT_EQ(world.primary1.count("s1.dkim.provider.test", "TXT"), 2u); // the two analyses
}

TEST_F(DkimAnalysisTest, NothingFound) {
    const DNSCore core = world.core();
    const Lines lines = build_dkim_analysis_report(core, "acme.test", {"x1"});
    EXPECT_EQ(lines, (Lines{"=== DKIM Scan Results for acme.test ===", "No DKIM selectors found",
                            "\n=== ANALYSIS ===",
                            "Selectors checked: default, mail, google, selector1, selector2, s1, "
                            "s2, k1, k2, x1",
                            "No key found under the 10 selectors checked"}));
    EXPECT_EQ(world.primary1.count(name("x1"), "TXT"), 1u);
}

} // namespace
} // namespace quorvane::dns
