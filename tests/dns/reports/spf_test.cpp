// SPF: picking SPF texts out of a results record, validating one SPF text, and
// the include/redirect walk against scripted loopback servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "dns/reports/spf.h"
#include "dns/reports/spf_syntax.h"
#include "support/dns_test_world.h"

namespace quorvane::dns {

// Readable failure output.
inline void PrintTo(const SpfTestResult& result, std::ostream* os) {
    *os << (result.pass ? "PASS" : "FAIL");
    for (const auto& m : result.messages) {
        *os << " | " << m;
    }
}

} // namespace quorvane::dns

using quorvane::dns::DNSCore;
using quorvane::dns::ResolverConfigError;
using quorvane::dns::spf_test_verdict;
using quorvane::dns::SpfTestResult;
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
        const auto [pass, messages] = quorvane::dns::validate_spf(c.record);
        EXPECT_EQ(pass, c.pass);
        EXPECT_EQ(messages, c.messages);
    }
}

// Records of the openspf.org RFC 7208 test suite (release 2014.04, BSD-style
// licence), as bytes, grouped by what the grammar makes of them.
const std::vector<std::string> SUITE_SYNTAX_ERRORS = {
    // Non-ASCII bytes, a control character between terms.
    "v=spf1 a:\xEF\xBB\xBFgarbage.example.net -all",
    "v=spf1 \x80"
    "a:example.net -all",
    "v=spf1 a:example.net \x96"
    "all",
    "v=spf1 a:ctrl.example.com\x0dptr -all", std::string("v=spf1 a:foo.example.com\0", 25),
    std::string("v=spf1 mx:foo.example.com\0", 26),
    // Unknown mechanisms, modifier names and modifiers used as mechanisms.
    "v=spf1 ip4:1.2.3.4 -all moo", "v=spf1 moo.cow/far_out=man:dog/cat ip4:1.2.3.4 -all",
    "v=spf1 moo.cow:far_out=man:dog/cat ip4:1.2.3.4 -all",
    "v=spf1 ip4:1.2.3.4 redirect:t2.example.com", "v=spf1 1up=foo", "v=spf1 =all",
    // all and ptr arguments.
    "v=spf1 -all.", "v=spf1 -all:foobar", "v=spf1 -all/8", "v=spf1 ptr/0 -all", "v=spf1 ptr:",
    // Domains: empty, without a top label, with an all-numeric or malformed one.
    "v=spf1 a:foo-bar -all", "v=spf1 a:111.222.33.44", "v=spf1 a:abc.123", "v=spf1 a:museum",
    "v=spf1 a:museum.", "v=spf1 a:example.com:8080", "v=spf1 a:example.-com",
    "v=spf1 a:", "v=spf1 include +all", "v=spf1 include: -all",
    "v=spf1 include:ip5.example.com/24 -all", "v=spf1 mx:abc.123", "v=spf1 mx:example.com:8080",
    "v=spf1 mx:example.-com", "v=spf1 mx: -all", "v=spf1 exists:", "v=spf1 exists",
    "v=spf1 exists:mail.example.com/24",
    // Prefix lengths and addresses.
    "v=spf1 a/33 -all", "v=spf1 a//129 -all", "v=spf1 a/24/64 -all", "v=spf1 mx/33 -all",
    "v=spf1 mx//129 -all", "v=spf1 ip4:1.2.3.4/33 -all", "v=spf1 ip4:1.2.3.4/032 -all",
    "v=spf1 ip4", "v=spf1 ip4:1.2.3.4//32", "v=spf1 ip4:1.2.3.4:8080", "v=spf1 ip4:1.2.3",
    "v=spf1 -all ip6", "v=spf1 ip6:::1.1.1.1/129", "v=spf1 ip6:::1.1.1.1//33",
    "v=spf1 ip6::CAFE::BABE",
    // Modifiers: empty or malformed domains, twice, bad macros.
    "v=spf1 -all foo=%abc", "v=spf1 exp= -all", "v=spf1 exp=-all", "v=spf1 redirect=-all ?all",
    "v=spf1 ?all redirect=", "v=spf1 exp=e13msg.example.com -all exp=e11msg.example.com",
    "v=spf1 redirect=e12.example.com -all redirect=e12.example.com",
    "v=spf1 -exists:%(ir).sbl.example.com ?all", "v=spf1 exists:foo%(ir).sbl.example.com ?all",
    "v=spf1 exists:foo%.sbl.example.com ?all", "v=spf1 -all exp=%{r}.example.com",
    "v=spf1 a:%{a}.example.com -all"};

const std::vector<std::string> SUITE_WELL_FORMED = {
    "v=spf1", "v=spf1 -all", "v=spf1 +all", "V=sPf1 +all", "v=SpF1 ~all", "v=spf1 ?all",
    "v=spf1 all -all", "v=spf1 a  -all", "v=spf1 -all exp=exp.example.net",
    "v=spf1 a:example.net -all", "v=spf1 mx", "v=spf1 ptr", "v=spf1 ptr -all",
    "v=spf1 ptr:example.com -all", "v=spf1 ptr:example.Com -all",
    // Unknown modifiers with valid names.
    "v=spf1 moo.cow-far_out=man:dog/cat ip4:1.2.3.4 -all", "v=spf1 default=pass",
    "v=spf1 default=+",
    // a and mx with domains and dual prefix lengths.
    "v=spf1 a/0 -all", "v=spf1 a//0 -all", "v=spf1 a -all", "v=spf1 a//33 -all",
    "v=spf1 a/24//64 -all", "v=spf1 a/24 -all", "v=spf1 a//64 -all", "v=spf1 a:foo.example.com/24",
    "v=spf1 a:foo:bar/baz.example.com", "v=spf1 a:foo.example.xn--zckzah -all",
    "v=spf1 a:mail.example...com -all",
    "v=spf1 a:a123456789012345678901234567890123456789012345678901234567890123.example.com -all",
    "v=spf1 mx/0 -all", "v=spf1 mx//0 -all", "v=spf1 mx//33 -all", "v=spf1 mx:foo.example.com/24",
    "v=spf1 mx:foo:bar/baz.example.com", "v=spf1 a mx a mx a mx a mx a ptr ip4:1.2.3.4 -all",
    "v=spf1 a mx a mx a mx a mx a ptr a ip4:1.2.3.4 -all", "v=spf1 a a a a a a a a",
    "v=spf1 a include:inc.example.com ip4:1.2.3.4 mx -all",
    "v=spf1 a include:inc.example.com a ip4:1.2.3.4 -all",
    "v=spf1 a:err.example.com a:err1.example.com a:err2.example.com ?all",
    "v=spf1 a:err.example.com a:err1.example.com ?all",
    "v=spf1 a:erehwon.example.com a:foobar.com exp=nxdomain.com -all",
    // Addresses.
    "v=spf1 ip4:1.2.3.5 -all", "v=spf1 ip4:1.1.1.1/0 -all", "v=spf1 ip4:1.2.3.4/32 -all",
    "v=spf1 -ip4:1.2.3.4 ip6:::FFFF:1.2.3.4", "v=spf1 ip6:::1.1.1.1/0",
    "v=spf1 ip6:Cafe:Babe:8000::/33", "v=spf1 ip4:192.168.218.40",
    // include, exists, redirect and exp.
    "v=spf1 include:ip5.example.com ~all", "v=spf1 include:ip6.example.com all",
    "v=spf1 include:erehwon.example.com -all", "v=spf1 include:e3.example.com",
    "v=spf1 include:o.spf.example.com. ~all", "v=spf1 exists:mail.example.com",
    "v=spf1 exists:err.example.com -all", "v=spf1 redirect=t5.example.com ~all",
    "v=spf1 ip4:1.2.3.4 redirect=t2.example.com", "v=spf1 redirect=erehwon.example.com",
    "v=spf1 ip4:1.1.1.1 redirect=e1.example.com", "v=spf1 mx redirect=_spf.example.com",
    "v=spf1 exp=exp1.example.com redirect=e2.example.com",
    "v=spf1 include:e3.example.com -all exp=exp3.example.com", "v=spf1 exp=msg.example.com. -all",
    "v=spf1 ptr:fe.example.org ptr:sgp.example.com exp=_expspf.example.org -all",
    // Macros.
    "v=spf1 a:%{H}.bar -all", "v=spf1 a:%{H} -all", "v=spf1 -a:%{h} +all",
    "v=spf1 redirect=%{d}.d.spf.example.com.",
    "v=spf1 a:macro%%percent%_%_space%-url-space.example.com -all",
    "v=spf1 -all exp=%{ir}.example.com", "v=spf1 -all exp=msg8.%{D2}",
    "v=spf1 -all exp=foobar.%{o}.%{o}.%{o}.%{o}.%{o}.%{o}.%{o}.%{o}.example.com",
    "v=spf1 exists:%{p}.should.example.com ~exists:%{p}.ok.example.com",
    "v=spf1 -include:_spfh.%{d2} ip4:1.2.3.0/24 -all", "v=spf1 exists:%{i}.%{l2r-}.user.%{d2}",
    "v=spf1 exists:%{l2r+-}.user.%{d2}",
    // The suite's other records, like those above in form.
    "v=spf1 ip4:1.2.3.4", "v=spf1 ip4:1.2.3.6 ~all", "v=spf1 ip4:1.2.3.7 ?all",
    "v=spf1 include:ip7.example.com -all", "v=spf1 include:ip8.example.com -all",
    "v=spf1 include:e6.example.com -all", "v=spf1 include:e2.example.com",
    "v=spf1 exists:mail6.example.com -all", "v=spf1 redirect=a.spf.example.com",
    "v=spf1 redirect=testimplicit.example.com",
    "v=spf1 exp=exp1.example.com redirect=e4.example.com", "v=spf1 -all exp=exp2.example.com",
    "v=spf1 -all exp=exp4.example.com", "v=spf1 -all exp=e4msg.example.com",
    "v=spf1 -all exp=e6msg.example.com", "v=spf1 -all exp=e11msg.example.com",
    "v=spf1 exp=e13msg.example.com -all", "v=spf1 exp=e21msg.example.com -all",
    "v=spf1 exp=mail.example.com -all", "v=spf1 exp=badexp.example.com -all",
    "v=spf1 exp=twoexp.example.com -all"};

// The record text a scan stores for bytes published as one TXT record: split
// into strings of at most 255 bytes, each quoted, with '"' and '\' escaped
// and other bytes outside printable ASCII as \DDD.
std::string record_text_of(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at == 0 || at < bytes.size(); at += 255) {
        text += at == 0 ? "\"" : " \"";
        for (const char c : bytes.substr(at, 255)) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += c;
            } else if (byte >= 0x20 && byte < 0x7f) {
                text += c;
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(byte));
                text += escaped;
            }
        }
        text += '"';
    }
    return text;
}

SpfTestResult spf_test_of(const List& txt) {
    return spf_test_verdict(ResultsRecord{{"TXT", txt}}, "example.test");
}

TEST(SpfTest, FlagsEveryRecordTheGrammarRejects) {
    for (const auto& bytes : SUITE_SYNTAX_ERRORS) {
        const SpfTestResult result = spf_test_of({record_text_of(bytes)});
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(result.pass);
        // At least one message other than the missing-all policy.
        EXPECT_NE(std::find_if(result.messages.begin(), result.messages.end(),
                               [](const std::string& m) { return m != NO_ALL; }),
                  result.messages.end());
    }
}

TEST(SpfTest, FailsNoWellFormedRecordSaveForTheMissingAll) {
    for (const auto& bytes : SUITE_WELL_FORMED) {
        const SpfTestResult result = spf_test_of({record_text_of(bytes)});
        SCOPED_TRACE(bytes);
        if (!result.pass) {
            EXPECT_EQ(result.messages, Lines{NO_ALL});
        }
    }
}

TEST(SpfTest, ReadsTheRecordsOwnBytes) {
    const std::string ips = [] {
        std::string s;
        for (int i = 1; i <= 40; ++i) {
            s += " ip4:192.0.2." + std::to_string(i);
        }
        return s;
    }();
    ASSERT_GT(ips.size(), 255u);
    struct Case {
        List txt;
        SpfTestResult result;
    };
    for (const Case& c : std::vector<Case>{
             // Split strings join without a separator, wherever the split falls.
             {{"\"v=spf1 ip4:\" \"192.0.2.5 -all\""}, {true, {VALID}}},
             {{record_text_of("v=spf1" + ips + " -all")}, {true, {VALID}}},
             {{"\"v=spf1\" \"mx\""}, {false, {"No SPF record found."}}},
             // v=spf1 must be followed by a space or the end.
             {{"\"v=spf10\"", "\"v=spf1 mx\""}, {false, {NO_ALL}}},
             {{"\"v=spf1 -all\"", "\"V=sPf1 +all\""},
              {false, {"Multiple SPF records detected \u2014 this is invalid."}}},
             {{"\"v=spfl am not an SPF record\"", "\"\\150\""}, {false, {"No SPF record found."}}},
             // Escapes are read back: \032 is a space.
             {{"\"v=spf1 ip4:192.0.2.1\\032-all\""}, {true, {VALID}}},
         }) {
        EXPECT_EQ(spf_test_of(c.txt), c.result) << c.txt.front();
    }
}

TEST(ValidateSpf, EachErrorNamesTheTermAndTheRuleItBreaks) {
    struct Case {
        const char* record;
        Lines messages;
    };
    for (const Case& c : std::vector<Case>{
             {"v=spf1 a:foo.test\rptr -all",
              {"Invalid character in 'a:foo.test\\013ptr': SPF records hold printable ASCII "
               "only"}},
             {"v=spf1 redirect:x.test",
              {"Invalid term 'redirect:x.test': redirect is a modifier, written "
               "redirect=<domain>",
               NO_ALL}},
             {"v=spf1 -all:x", {"Invalid term '-all:x': all takes no argument"}},
             {"v=spf1 include -all",
              {"Missing domain in 'include': include is written include:<domain>"}},
             {"v=spf1 exists: -all", {"Missing domain in 'exists:': nothing follows the ':'"}},
             {"v=spf1 a:111.222.33.44 -all",
              {"Invalid domain in 'a:111.222.33.44': its top label '44' is all digits (an "
               "address belongs in ip4: or ip6:)"}},
             {"v=spf1 a:museum -all",
              {"Invalid domain in 'a:museum': a domain ends in a dot and a top label (as in "
               "example.com) or in a macro"}},
             {"v=spf1 a:example.-com -all",
              {"Invalid domain in 'a:example.-com': '-com' is no top label (letters, digits "
               "and inner hyphens)"}},
             {"v=spf1 a/24/64 -all",
              {"Invalid prefix length in 'a/24/64': a and mx take /<0-32> and //<0-128>, as in "
               "a/24//64"}},
             {"v=spf1 mx/33 -all",
              {"Invalid prefix length in 'mx/33': IPv4 prefixes run from /0 to /32 without "
               "leading zeros (an IPv6 prefix follows '//')"}},
             {"v=spf1 ip4:192.0.2.0/032 -all",
              {"Invalid prefix length in 'ip4:192.0.2.0/032': ip4 prefixes run from /0 to /32 "
               "without leading zeros"}},
             {"v=spf1 ip4:192.0.2 -all",
              {"Invalid IPv4 address in 'ip4:192.0.2': four numbers 0 to 255 without leading "
               "zeros, as in ip4:192.0.2.1"}},
             {"v=spf1 ip6:1::2::3 -all",
              {"Invalid IPv6 address in 'ip6:1::2::3': eight groups of hex digits, '::' for a "
               "run of zeros, as in ip6:2001:db8::1"}},
             {"v=spf1 ip4 -all",
              {"Missing address in 'ip4': ip4 is written ip4:<address>[/<prefix>]"}},
             {"v=spf1 -exists:%(ir).x.test -all",
              {"Invalid macro in '-exists:%(ir).x.test': a '%' must be followed by '{', '%', '_' "
               "or '-'"}},
             {"v=spf1 exists:%{a}.x.test -all",
              {"Invalid macro in 'exists:%{a}.x.test': a macro begins with one of the letters s, "
               "l, o, d, i, p, h, v"}},
             {"v=spf1 -all exp=%{r}.x.test",
              {"Invalid macro in 'exp=%{r}.x.test': %{r} expands only in explanation texts"}},
             {"v=spf1 exists:%{d0}.x.test -all",
              {"Invalid macro in 'exists:%{d0}.x.test': a macro's count of labels must not be "
               "zero"}},
             {"v=spf1 exists:%{d2.x.test -all",
              {"Invalid macro in 'exists:%{d2.x.test': a macro is a letter, an optional count, an "
               "optional r and delimiters between '%{' and '}'"}},
             {"v=spf1 -redirect=x.test -all",
              {"Invalid term '-redirect=x.test': a modifier takes no qualifier"}},
             {"v=spf1 ?ptr=x -all",
              {"Invalid term '?ptr=x': a modifier (name=value) takes no qualifier"}},
             {"v=spf1 exp=a.test -all exp=b.test",
              {"Duplicate modifier 'exp=b.test': exp= may appear only once"}},
             // Unknown names keep their own message, whatever else is wrong.
             {"v=spf1 1up=foo \x96"
              "all -all",
              {"Invalid mechanism detected: 1up=foo", "Invalid mechanism detected: \\150all"}},
             {"v=spf10 -all",
              {"Invalid version 'v=spf10': an SPF record begins with 'v=spf1' followed by a "
               "space"}},
         }) {
        const auto [pass, messages] = quorvane::dns::validate_spf(c.record);
        EXPECT_FALSE(pass) << c.record;
        EXPECT_EQ(messages, c.messages) << c.record;
    }
}

// ---- macros ------------------------------------------------------------------

// RFC 7208 7.3 and the examples of 7.4, for the record of email.example.com.
TEST(SpfMacros, OnlyTheDomainsOwnMacrosExpand) {
    using quorvane::dns::spf::expand_domain_macros;
    const std::string d = "email.example.com";
    const std::vector<std::pair<std::string, std::string>> expanded = {
        {"%{d}", "email.example.com"},
        {"%{d4}", "email.example.com"},
        {"%{d3}", "email.example.com"},
        {"%{d2}", "example.com"},
        {"%{d1}", "com"},
        {"%{dr}", "com.example.email"},
        {"%{d2r}", "example.email"},
        {"_spf.%{d}", "_spf.email.example.com"},
        {"%{d}.", "email.example.com."},
        {"plain.example.test", "plain.example.test"},
        // Delimiters split, and the parts join with dots.
        {"%{d-}", "email.example.com"},
        {"%{d1r.-}", "email"},
        // The literals, and upper case URL-escaped.
        {"a%%b%_c%-d.%{d}", "a%b c%20d.email.example.com"},
        {"%{D2}", "example.com"},
    };
    for (const auto& [spec, name] : expanded) {
        EXPECT_EQ(expand_domain_macros(spec, d), name) << spec;
    }
    EXPECT_EQ(expand_domain_macros("%{D}", "x=y.test"), "x%3Dy.test");
    EXPECT_EQ(expand_domain_macros("%{d2}", "email.example.com."), "example.com");
    EXPECT_EQ(expand_domain_macros("%{d-}", "a-b.test"), "a.b.test");
    // Over 253 octets: labels go from the left until it fits.
    const std::string label(63, 'a');
    const std::string long_spec = label + "." + label + "." + label + "." + label + ".%{d}";
    EXPECT_EQ(expand_domain_macros(long_spec, d),
              label + "." + label + "." + label + ".email.example.com");
    // What needs the sender, the client or the message, and what is no macro.
    for (const char* sender : {"%{s}", "%{l}.x.test", "%{o}", "%{i}", "%{p}", "%{v}", "%{h}",
                               "%{c}", "%{r}", "%{t}", "%{d}.%{l}", "%{d0}", "%{d", "%x.test"}) {
        EXPECT_EQ(expand_domain_macros(sender, d), std::nullopt) << sender;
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
                     " v=spf1 mx -all",
                     // Chosen by the joined strings: v=spf1 followed by a space or the end.
                     "\"v=spf10 -all\"", "\"v=s\" \"pf1 -all\"", "\"v=spf1\""}},
    };
    EXPECT_EQ(quorvane::dns::extract_spf_from_results(results, "example.test"),
              (Lines{"v=spf1 -all", "V=SPF1 mx", "v=spf1 include:a.test\" \" -all",
                     "v=spf1 ptr -all\"", "v=s\" \"pf1 -all", "v=spf1"}));
}

TEST(ExtractSpf, NoValueWithoutSpfText) {
    const std::vector<ResultsRecord> records = {
        {{"TXT", List{"\"hello\"", "\"v=spf2.0/pra -all\""}}},
        {{"TXT", List{}}},
        // The record of a failed scan holds no "TXT" key.
        {{"ERROR", List{"Domain does not exist (NXDOMAIN): gone.test"}}},
    };
    for (const auto& results : records) {
        EXPECT_EQ(quorvane::dns::extract_spf_from_results(results, "example.test"), std::nullopt);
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

    static Lines with_summary(Lines lines, int lookups, const std::string& verdict) {
        lines.emplace_back("\n=== SUMMARY ===");
        lines.push_back("Total DNS lookups: " + std::to_string(lookups));
        if (lookups > 10) {
            lines.emplace_back("WARNING: SPF exceeds the 10\u2011lookup limit!");
        }
        lines.push_back("Verdict: " + verdict);
        return lines;
    }
};

TEST_F(SpfWalk, RepeatedIncludeAndLoopBackAreCountedButWalkedOnce) {
    spf("example.test", "v=spf1 include:a.test include:a.test -all");
    spf("a.test", "v=spf1 include:example.test ip4:192.0.2.0/24 ~all");
    const DNSCore core = world.core();

    EXPECT_EQ(
        quorvane::dns::build_spf_deep_report(core, "example.test"),
        with_summary(
            {"\n=== SPF for example.test ===", "SPF: v=spf1 include:a.test include:a.test -all",
             " INCLUDE \u2192 a.test",
             "\n=== SPF for a.test ===", "SPF: v=spf1 include:example.test ip4:192.0.2.0/24 ~all",
             " INCLUDE \u2192 example.test", "[LOOP DETECTED] example.test already processed",
             " IP RANGE \u2192 ip4:192.0.2.0/24", " ALL MECHANISM \u2192 ~all",
             " INCLUDE \u2192 a.test", "[LOOP DETECTED] a.test already processed",
             " ALL MECHANISM \u2192 -all"},
            3, "permerror \u2014 include loop: example.test \u2192 a.test \u2192 example.test"));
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
        return with_summary(lines, extra ? 11 : 10,
                            "permerror \u2014 syntax error in the record at " + name +
                                ": Invalid domain in 'a:football': a domain ends in a dot and a "
                                "top label (as in example.com) or in a macro");
    };
    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "ten.test"),
              expected("ten.test", ten, false));
    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "eleven.test"),
              expected("eleven.test", eleven, true));
}

TEST_F(SpfWalk, TermsMatchWithoutRegardToCaseAndAfterAQualifier) {
    const std::string text = "v=spf1 Include:Upper.test +include:plus.test ~INCLUDE:tilde.test "
                             "+IP4:192.0.2.1 -ip6:2001:db8::/32 REDIRECT=Red.test ?ALL";
    spf("mixed.test", text);
    spf("plus.test", "v=spf1 -all");
    const DNSCore core = world.core();

    EXPECT_EQ(
        quorvane::dns::build_spf_deep_report(core, "mixed.test"),
        with_summary(
            {"\n=== SPF for mixed.test ===", "SPF: " + text, " INCLUDE \u2192 Upper.test",
             "\n=== SPF for Upper.test ===", "No SPF record found.", " INCLUDE \u2192 plus.test",
             "\n=== SPF for plus.test ===", "SPF: v=spf1 -all", " ALL MECHANISM \u2192 -all",
             " INCLUDE \u2192 tilde.test", "\n=== SPF for tilde.test ===", "No SPF record found.",
             " IP RANGE \u2192 +IP4:192.0.2.1", " IP RANGE \u2192 -ip6:2001:db8::/32",
             " REDIRECT \u2192 Red.test", "\n=== SPF for Red.test ===", "No SPF record found.",
             " ALL MECHANISM \u2192 ?ALL"},
            4, "permerror \u2014 include target Upper.test of mixed.test has no SPF record"));
}

TEST_F(SpfWalk, NamesAreVisitedWithTheirExactCase) {
    // The server answers case-insensitively, so CASE.test serves case.test's record.
    spf("case.test", "v=spf1 include:CASE.test -all");
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "case.test"),
              with_summary({"\n=== SPF for case.test ===", "SPF: v=spf1 include:CASE.test -all",
                            " INCLUDE \u2192 CASE.test", "\n=== SPF for CASE.test ===",
                            "SPF: v=spf1 include:CASE.test -all", " INCLUDE \u2192 CASE.test",
                            "[LOOP DETECTED] CASE.test already processed",
                            " ALL MECHANISM \u2192 -all", " ALL MECHANISM \u2192 -all"},
                           2, "permerror \u2014 include loop: case.test \u2192 CASE.test"));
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
        quorvane::dns::build_spf_deep_report(core, "root.test"),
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
            7, "permerror \u2014 include target gone.test of root.test has no SPF record"));
}

namespace {

// The tree in lines: how each node was reached, its name, then its error or
// its lookups, indented by depth.
void tree_lines(const quorvane::dns::spf::TreeNode& node, std::size_t depth, Lines& out) {
    std::string line = std::string(2 * depth, ' ') + quorvane::dns::spf::via_name(node.via) + " " +
                       node.name + ": ";
    line += node.error.empty()
                ? std::to_string(node.lookups) + " own, " + std::to_string(node.subtree) +
                      " in all, from " + std::to_string(node.first_lookup)
                : node.error;
    out.push_back(line + (node.over_limit ? ", over the limit" : ""));
    for (const auto& child : node.children) {
        tree_lines(child, depth + 1, out);
    }
}

} // namespace

// The walk as a tree: each target nested under the record that names it,
// the lookups of its own record and of all below it, the error where it
// happens (the loop under the include that closes it, the missing record
// under its include) and the record whose term passes the limit.
TEST_F(SpfWalk, TheTreeNestsEachTargetWithItsLookupsAndErrorsWhereTheyAre) {
    spf("root.test", "v=spf1 include:a.test include:gone.test a mx redirect=b.test");
    spf("a.test", "v=spf1 include:root.test ip4:192.0.2.0/24 ~all");
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    spf("b.test", "v=spf1 a:x.test a:y.test a:z.test a:w.test a:v.test a:u.test -all");
    const DNSCore core = world.core();

    const auto report = quorvane::dns::spf_deep_report(core, "root.test");
    Lines lines;
    tree_lines(report.tree.root, 0, lines);
    EXPECT_EQ(lines, (Lines{"start root.test: 5 own, 12 in all, from 0",
                            "  include a.test: 1 own, 1 in all, from 1",
                            "    include root.test: loop: root.test is already in the walk",
                            "  include gone.test: no SPF record",
                            "  redirect b.test: 6 own, 6 in all, from 6, over the limit"}));
    EXPECT_EQ(report.tree.root.record,
              "v=spf1 include:a.test include:gone.test a mx redirect=b.test");
    EXPECT_EQ(report.tree.root.terms, (Lines{"a", "mx"}));
    EXPECT_EQ(report.tree.lookups, 12u);
    EXPECT_EQ(report.tree.limit, 10);
    EXPECT_EQ(report.tree.result, quorvane::dns::spf::Result::PermError);
    EXPECT_EQ("Verdict: " + report.tree.conclusion, report.lines.back());
}

TEST_F(SpfWalk, DomainWithoutSpfCountsNothing) {
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    const DNSCore core = world.core();
    for (const std::string domain : {"gone.test", "plain.test"}) {
        EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, domain),
                  with_summary({"\n=== SPF for " + domain + " ===", "No SPF record found."}, 0,
                               "none \u2014 no SPF record at " + domain));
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
    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, h(0)),
              with_summary(expected, 300,
                           "permerror \u2014 300 DNS-querying terms (limit 10); the 11th is "
                           "include:" +
                               h(11) + " at " + h(10)));
    EXPECT_EQ(world.primary1.count(h(99), "TXT"), 1u);
    EXPECT_EQ(world.primary1.count(h(100), "TXT"), 0u);
    EXPECT_EQ(world.primary1.count(x(0), "TXT"), 0u);
}

TEST_F(SpfWalk, ReadsEachRecordFromItsOwnBytes) {
    // Split inside a term; a v=spf10 record beside it is no SPF record.
    world.primary1.on("split.test", "TXT",
                      {.answer = {"split.test. 1 IN TXT \"v=spf10 -all\"",
                                  "split.test. 1 IN TXT \"v=spf1 ip4:192.0.2.5 include:_s\" "
                                  "\"pf.split.test ~all\""}});
    // A carriage return inside a term shows escaped, and the term stays one.
    world.primary1.on("_spf.split.test", "TXT",
                      {.answer = {"_spf.split.test. 1 IN TXT \"v=spf1 a:x.test\\013ptr -all\""}});
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "split.test"),
              with_summary({"\n=== SPF for split.test ===",
                            "SPF: v=spf1 ip4:192.0.2.5 include:_spf.split.test ~all",
                            " IP RANGE \u2192 ip4:192.0.2.5", " INCLUDE \u2192 _spf.split.test",
                            "\n=== SPF for _spf.split.test ===",
                            "SPF: v=spf1 a:x.test\\013ptr -all", " OTHER \u2192 a:x.test\\013ptr",
                            " ALL MECHANISM \u2192 -all", " ALL MECHANISM \u2192 ~all"},
                           2,
                           "permerror \u2014 syntax error in the record at _spf.split.test: "
                           "Invalid character in 'a:x.test\\013ptr': SPF records hold printable "
                           "ASCII only"));
}

TEST_F(SpfWalk, VerdictIsWhatReceiversReachForASenderNoMechanismMatches) {
    const auto a = [&](const std::string& name, const std::string& address) {
        world.primary1.on(name, "A", {.answer = {name + ". 1 IN A " + address}});
    };
    // The processing-limit cases of the RFC 7208 test suite, with its zone data.
    spf("e1.example.com", "v=spf1 ip4:1.1.1.1 redirect=e1.example.com");
    spf("e2.example.com", "v=spf1 include:e3.example.com");
    spf("e3.example.com", "v=spf1 include:e2.example.com");
    spf("e4.example.com", "v=spf1 mx");
    List mx;
    for (int i = 0; i <= 10; ++i) {
        mx.push_back("e4.example.com. 1 IN MX " + std::to_string(i) + " mail.example.com.");
    }
    world.primary1.on("e4.example.com", "MX", {.answer = mx});
    spf("e5.example.com", "v=spf1 ptr");
    spf("e6.example.com", "v=spf1 a mx a mx a mx a mx a ptr ip4:1.2.3.4 -all");
    a("e6.example.com", "1.2.3.8");
    world.primary1.on("e6.example.com", "MX",
                      {.answer = {"e6.example.com. 1 IN MX 10 e6.example.com."}});
    spf("e7.example.com", "v=spf1 a mx a mx a mx a mx a ptr a ip4:1.2.3.4 -all");
    a("e7.example.com", "1.2.3.20");
    spf("e8.example.com", "v=spf1 a include:inc.example.com ip4:1.2.3.4 mx -all");
    a("e8.example.com", "1.2.3.4");
    spf("inc.example.com", "v=spf1 a a a a a a a a");
    a("inc.example.com", "1.2.3.10");
    spf("e9.example.com", "v=spf1 a include:inc.example.com a ip4:1.2.3.4 -all");
    a("e9.example.com", "1.2.3.21");
    spf("e10.example.com", "v=spf1 a -all");
    List twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back("e10.example.com. 1 IN A 1.2.3." + std::to_string(i));
    }
    world.primary1.on("e10.example.com", "A", {.answer = twelve});
    spf("e11.example.com", "v=spf1 a:err.example.com a:err1.example.com a:err2.example.com ?all");
    spf("e12.example.com", "v=spf1 a:err.example.com a:err1.example.com ?all");
    world.primary1.on("err.example.com", "*", {.action = Action::NxDomain});
    // Includes and redirects.
    spf("t5.example.com", "v=spf1 redirect=t5.example.com ~all");
    spf("inc-none.test", "v=spf1 include:erehwon.example.com -all");
    spf("red-none.test", "v=spf1 redirect=erehwon.example.com");
    txt(world.primary1, "erehwon.example.com", "v=spfl am not an SPF record");
    spf("open.test", "v=spf1 +all");
    spf("inc-open.test", "v=spf1 include:open.test -all");
    spf("not-open.test", "v=spf1 -include:open.test ?all");
    spf("red.test", "v=spf1 mx:mail.test redirect=inc-open.test");
    world.primary1.on("mail.test", "MX", {.answer = {"mail.test. 1 IN MX 10 mx.mail.test."}});
    spf("inc-two.test", "v=spf1 include:two.test -all");
    world.primary1.on(
        "two.test", "TXT",
        {.answer = {"two.test. 1 IN TXT \"v=spf1 -all\"", "two.test. 1 IN TXT \"v=spf1 ?all\""}});
    spf("inc-bad.test", "v=spf1 ip4:192.0.2.1 include:bad.test ~all");
    spf("bad.test", "v=spf1 ip4:192.0.2.300 -all");
    spf("macro.test", "v=spf1 include:%{l}.users.test redirect=%{o}._spf.test");
    const DNSCore core = world.core();

    struct Case {
        std::string domain;
        std::string verdict;
    };
    const std::string ptr_note = " is discouraged: slow and unreliable)";
    for (const Case& c : std::vector<Case>{
             {"e1.example.com", "permerror \u2014 redirect loop: e1.example.com \u2192 "
                                "e1.example.com"},
             {"e2.example.com", "permerror \u2014 include loop: e2.example.com \u2192 "
                                "e3.example.com \u2192 e2.example.com"},
             {"e4.example.com", "permerror \u2014 mx at e4.example.com finds 11 exchanges "
                                "(limit 10)"},
             {"e5.example.com", "neutral \u2014 no mechanism matches and the record at "
                                "e5.example.com has no all (ptr at e5.example.com" +
                                    ptr_note},
             {"e6.example.com", "fail \u2014 no mechanism matches, so -all at e6.example.com "
                                "applies (ptr at e6.example.com" +
                                    ptr_note},
             // Its four mx terms find no exchange: the third is one void lookup too many.
             {"e7.example.com", "permerror \u2014 3 void lookups (limit 2), the last by mx at "
                                "e7.example.com"},
             // A sender that ip4:1.2.3.4 lists passes before the 11th lookup; every
             // other sender meets it.
             {"e8.example.com", "permerror \u2014 11 DNS-querying terms (limit 10); the 11th "
                                "is mx at e8.example.com"},
             {"e9.example.com", "permerror \u2014 11 DNS-querying terms (limit 10); the 11th "
                                "is a at e9.example.com"},
             {"e10.example.com", "fail \u2014 no mechanism matches, so -all at e10.example.com "
                                 "applies"},
             {"e11.example.com", "permerror \u2014 3 void lookups (limit 2), the last by "
                                 "a:err2.example.com at e11.example.com"},
             {"e12.example.com", "neutral \u2014 no mechanism matches, so ?all at "
                                 "e12.example.com applies (2 void lookups)"},
             // With an all mechanism, the redirect is never used.
             {"t5.example.com", "softfail \u2014 no mechanism matches, so ~all at "
                                "t5.example.com applies"},
             {"inc-none.test", "permerror \u2014 include target erehwon.example.com of "
                               "inc-none.test has no SPF record"},
             {"red-none.test", "permerror \u2014 redirect target erehwon.example.com of "
                               "red-none.test has no SPF record"},
             {"inc-open.test", "pass \u2014 include:open.test at inc-open.test matches every "
                               "sender"},
             {"not-open.test", "fail \u2014 -include:open.test at not-open.test matches every "
                               "sender"},
             {"red.test", "pass \u2014 include:open.test at inc-open.test matches every sender"},
             {"inc-two.test", "permerror \u2014 2 SPF records at two.test"},
             {"inc-bad.test", "permerror \u2014 syntax error in the record at bad.test: Invalid "
                              "IPv4 address in 'ip4:192.0.2.300': four numbers 0 to 255 "
                              "without leading zeros, as in ip4:192.0.2.1"},
             {"macro.test", "depends on the sender \u2014 redirect=%{o}._spf.test at macro.test "
                            "holds a macro (include:%{l}.users.test at macro.test depends on "
                            "the sender and was not followed)"},
         }) {
        EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, c.domain).back(),
                  "Verdict: " + c.verdict)
            << c.domain;
    }
}

// A macro that needs only the record's own name expands and is followed, in
// the walk and in the verdict; one that needs the sender is never asked.
TEST_F(SpfWalk, MacrosOfTheDomainAloneAreExpandedAndFollowed) {
    const std::string text = "v=spf1 include:_spf.%{d} include:%{l}.users.test "
                             "a:%{d2}.hosts.test redirect=%{dr}.rev.test";
    spf("mail.macro.test", text);
    spf("_spf.mail.macro.test", "v=spf1 ip4:192.0.2.0/24 ~all");
    world.primary1.on("macro.test.hosts.test", "A",
                      {.answer = {"macro.test.hosts.test. 1 IN A 192.0.2.7"}});
    spf("test.macro.mail.rev.test", "v=spf1 -all");
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "mail.macro.test"),
              with_summary(
                  {"\n=== SPF for mail.macro.test ===", "SPF: " + text, " INCLUDE \u2192 _spf.%{d}",
                   "\n=== SPF for _spf.mail.macro.test ===", "SPF: v=spf1 ip4:192.0.2.0/24 ~all",
                   " IP RANGE \u2192 ip4:192.0.2.0/24", " ALL MECHANISM \u2192 ~all",
                   " INCLUDE \u2192 %{l}.users.test",
                   "[NOT FOLLOWED] %{l}.users.test depends on the sender",
                   " OTHER \u2192 a:%{d2}.hosts.test", " REDIRECT \u2192 %{dr}.rev.test",
                   "\n=== SPF for test.macro.mail.rev.test ===", "SPF: v=spf1 -all",
                   " ALL MECHANISM \u2192 -all"},
                  4,
                  "fail \u2014 no mechanism matches, so -all at test.macro.mail.rev.test "
                  "applies (include:%{l}.users.test at mail.macro.test depends on the "
                  "sender and was not followed)"));
    // The a term's expanded name was asked, and no name a macro stands in.
    EXPECT_EQ(world.primary1.count("macro.test.hosts.test", "A"), 1u);
    for (const auto& query : world.primary1.queries()) {
        EXPECT_EQ(query.name.find_first_of("%{}"), std::string::npos) << query.name;
    }
}

TEST_F(SpfWalk, VerdictOfAnUnansweredLookupIsTemperror) {
    world.time_scale = DnsTestWorld::SHORT; // timeouts are the point here
    spf("inc-slow.test", "v=spf1 include:slow.test -all");
    spf("a-slow.test", "v=spf1 a:slow.test -all");
    world.primary1.on("slow.test", "*", {.action = Action::NoReply});
    const DNSCore core = world.core();

    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "inc-slow.test").back(),
              "Verdict: temperror \u2014 the TXT lookup for slow.test failed: DNS query timed out "
              "for slow.test");
    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "a-slow.test").back(),
              "Verdict: temperror \u2014 the A lookup for slow.test failed: DNS query timed out "
              "for slow.test");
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

    EXPECT_EQ(quorvane::dns::build_spf_deep_report(core, "example.test"),
              with_summary({"\n=== SPF for example.test ===",
                            "ERROR: Failed to fetch TXT for example.test: " + failure},
                           0,
                           "temperror \u2014 the TXT lookup for example.test failed: " + failure));
}

} // namespace
