// Names, reverse names, server texts and record texts: no network.

#include <gtest/gtest.h>

#include "dns/client/client.h"
#include "dns/client/domain_input.h"
#include "dns/client/ldns_ptr.h"
#include "dns/client/names.h"
#include "dns/client/record_text.h"
#include "util/character_strings.h"
#include "util/text.h"

namespace dns = quorvane::dns;

namespace {

TEST(ReverseName, BuildsInAddrAndNibbleNames) {
    EXPECT_EQ(dns::reverse_name("192.0.2.1"), "1.2.0.192.in-addr.arpa.");
    EXPECT_EQ(dns::reverse_name("10.0.0.255"), "255.0.0.10.in-addr.arpa.");
    EXPECT_EQ(dns::reverse_name("2001:db8::1"),
              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.");
    for (const char* bad :
         {"", "example.com", "192.0.2", "192.0.2.256", "2001:db8::1::2", " 192.0.2.1"}) {
        EXPECT_EQ(dns::reverse_name(bad), std::nullopt) << bad;
    }
}

TEST(WireName, InternationalNamesBecomeALabels) {
    auto name = dns::make_wire_name("bücher.example");
    ASSERT_TRUE(name.rdf) << name.error;
    EXPECT_EQ(dns::take_string(ldns_rdf2str(name.rdf.get())), "xn--bcher-kva.example.");
    // Underscore labels stay usable beside an international label.
    auto dkim = dns::make_wire_name("default._domainkey.bücher.example");
    ASSERT_TRUE(dkim.rdf) << dkim.error;
    EXPECT_EQ(dns::take_string(ldns_rdf2str(dkim.rdf.get())),
              "default._domainkey.xn--bcher-kva.example.");
}

TEST(WireName, RejectsNamesThatCannotBeSent) {
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    std::string long_name; // 4 * 63 + 3 dots = 255 octets
    for (int i = 0; i < 4; ++i) {
        long_name += (i ? "." : "") + label63;
    }
    struct Case {
        std::string name;
        std::string message_part;
    };
    for (const Case& c : std::vector<Case>{{"", "empty"},
                                           {"a..example", "empty label"},
                                           {".example", "empty label"},
                                           {label64 + ".example", "63 octets"},
                                           {long_name, "253 octets"},
                                           {"xn--a.example\xff", "international"}}) {
        auto name = dns::make_wire_name(c.name);
        EXPECT_FALSE(name.rdf) << c.name;
        EXPECT_NE(name.error.find(c.message_part), std::string::npos)
            << c.name << ": " << name.error;
    }
    EXPECT_TRUE(dns::make_wire_name(label63 + ".example").rdf);
    EXPECT_TRUE(dns::make_wire_name("example.com.").rdf);
}

// Every way a domain comes in (DOMAIN, a list line, a report, the desktop's
// field) goes through this one check.
TEST(DomainInput, TakesNamesUrlsAndMailAddressesAndRefusesTheRestWithAReason) {
    using From = dns::DomainInput::From;
    const std::string label63(63, 'a');
    std::string name254; // three labels of 63 and one of 62, with their dots: 254 octets
    for (int i = 0; i < 3; ++i) {
        name254 += label63 + ".";
    }
    name254 += std::string(62, 'b');
    ASSERT_EQ(name254.size(), 254u);
    struct Case {
        std::string text;
        std::string name;    // empty: refused
        std::string problem; // part of the reason, when refused
        From from = From::Name;
        std::string shown{}; // when given: how a message shows the text
    };
    const std::vector<Case> cases = {
        {"example.com", "example.com", ""},
        {"  Example.COM \t", "Example.COM", ""}, // letter case kept, blanks trimmed
        {"example.com.", "example.com", ""},     // the trailing dot dropped
        {"bücher.example", "xn--bcher-kva.example", ""},
        {"Bücher.Example", "xn--bcher-kva.example", ""},
        {"xn--bcher-kva.example", "xn--bcher-kva.example", ""},
        {"https://www.example.com/login", "www.example.com", "", From::Url},
        {"HTTP://user:pw@Mail.Example.com:8443/x?y#z", "Mail.Example.com", "", From::Url},
        {"https://bücher.example/", "xn--bcher-kva.example", "", From::Url},
        {"user@example.com", "example.com", "", From::MailAddress},
        {"mailto:a@b@example.org?subject=hi", "example.org", "", From::MailAddress},
        {label63 + ".example", label63 + ".example", ""},
        {"", "", "empty"},
        {"   ", "", "empty"},
        {std::string("exa\0mple.com", 12), "", "control character", From::Name, "exa\\000mple.com"},
        {"exa\x1b[2Jmple.com", "", "control character", From::Name, "exa\\027[2Jmple.com"},
        {"exa\x7fmple.com", "", "control character"},
        {"exa mple.com", "", "space", From::Name, "exa mple.com"},
        {"exa\\032mple.com", "", "backslash"},
        {name254, "", "longer than 253 octets"},
        {std::string(64, 'a') + ".example", "", "longer than 63 octets"},
        {"a..example", "", "empty label"},
        {".", "", "root"},
        {"192.0.2.1", "", "IP address", From::Name},
        {"2001:db8::1", "", "IP address", From::Name},
        {"https://[2001:db8::1]:443/", "", "IP address", From::Url},
        {"https:///path", "", "no host", From::Url},
        {"user@", "", "no domain", From::MailAddress},
        {"b\xc3\xbc\xff.example", "", "international", From::Name, "b\\195\\188\\255.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quorvane::util::printable(c.text));
        const dns::DomainInput input = dns::check_domain_input(c.text);
        EXPECT_EQ(input.name, c.name);
        EXPECT_EQ(input.from, c.from);
        EXPECT_EQ(input.ok(), c.problem.empty()) << input.problem;
        EXPECT_NE(input.problem.find(c.problem), std::string::npos) << input.problem;
        if (!c.shown.empty()) {
            EXPECT_EQ(input.shown, c.shown);
        }
    }
    EXPECT_EQ(dns::check_domain_input("https://www.example.com/login").taken_from(),
              "the host of the URL 'https://www.example.com/login'");
    EXPECT_EQ(dns::check_domain_input("user@example.com").taken_from(),
              "the domain of the mail address 'user@example.com'");
    EXPECT_EQ(dns::check_domain_input("example.com").taken_from(), "");
}

TEST(WireName, ANulByteIsRefusedNotCutShort) {
    const auto name = dns::make_wire_name(std::string("exa\0mple.com", 12));
    EXPECT_FALSE(name.rdf);
    EXPECT_NE(name.error.find("exa\\000mple.com"), std::string::npos) << name.error;
}

TEST(ServerText, ParsesAddressesWithOptionalPorts) {
    using dns::Server;
    EXPECT_EQ(dns::parse_server("192.0.2.1"), (Server{"192.0.2.1", 53}));
    EXPECT_EQ(dns::parse_server("127.0.0.1:5353"), (Server{"127.0.0.1", 5353}));
    EXPECT_EQ(dns::parse_server("::1"), (Server{"::1", 53}));
    EXPECT_EQ(dns::parse_server("[::1]:5353"), (Server{"::1", 5353}));
    EXPECT_EQ(dns::parse_server("127.0.0.1", 5300), (Server{"127.0.0.1", 5300}));
    for (const char* bad : {"", "host.example", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000",
                            "[::1]5353", "[::1"}) {
        EXPECT_EQ(dns::parse_server(bad), std::nullopt) << bad;
    }
    EXPECT_EQ((Server{"::1", 5353}).text(), "[::1]:5353");
    EXPECT_EQ((Server{"192.0.2.1", 53}).text(), "192.0.2.1");
}

std::string text_of_rr(const std::string& rr_text) {
    ldns_rr* raw = nullptr;
    EXPECT_EQ(ldns_rr_new_frm_str(&raw, rr_text.c_str(), 300, nullptr, nullptr), LDNS_STATUS_OK)
        << rr_text;
    dns::RrPtr rr(raw);
    return rr ? dns::record_text(rr.get()) : "";
}

TEST(RecordText, PresentationForms) {
    struct Case {
        std::string rr;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"x. IN A 192.0.2.1", "192.0.2.1"},
             {"x. IN AAAA 2001:0DB8:0:0:0:0:0:0001", "2001:db8::1"},
             {"x. IN MX 10 Mail.Example.", "10 Mail.Example."},
             {"x. IN NS ns1.example.", "ns1.example."},
             {"x. IN SOA ns1.example. hostmaster.example. 2024010101 7200 3600 1209600 300",
              "ns1.example. hostmaster.example. 2024010101 7200 3600 1209600 300"},
             {"x. IN TXT \"v=spf1 -all\"", "\"v=spf1 -all\""},
             {"x. IN TXT \"part one\" \"part two\"", "\"part one\" \"part two\""},
             {"x. IN TXT \"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
             {"x. IN TXT \"tab\\009nl\\010del\\127hi\\200\"", "\"tab\\009nl\\010del\\127hi\\200\""},
             {"x. IN TXT \"\"", "\"\""},
             {"x. IN DS 12345 13 2 49FD46E6C4B45C55D4AC69CBD3CD34AC1AFE51DE",
              "12345 13 2 49fd46e6c4b45c55d4ac69cbd3cd34ac1afe51de"},
             {"x. IN DNSKEY 257 3 13 "
              "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+"
              "KkxLbxILfDLUT0rAK9iUzy1L53eKGQ==",
              "257 3 13 "
              "mdsswUyr3DPW132mOi8V9xESWE8jTo0dxCjjnopKl+GqJxpVXckHAeF+"
              "KkxLbxILfDLUT0rAK9iUzy1L53eKGQ=="},
         }) {
        EXPECT_EQ(text_of_rr(c.rr), c.text) << c.rr;
    }
}

TEST(RecordText, TxtTextsReadBackToTheirBytes) {
    // Every byte value, split as a long record must be (255 octets at most per
    // string), comes back from its record text unchanged.
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += static_cast<char>(i % 256);
    }
    const auto rdf = [](std::string_view s) {
        std::string wire(1, static_cast<char>(s.size()));
        wire += s;
        return ldns_rdf_new_frm_data(LDNS_RDF_TYPE_STR, wire.size(), wire.data());
    };
    dns::RrPtr rr(ldns_rr_new());
    ASSERT_TRUE(rr);
    ldns_rr_set_type(rr.get(), LDNS_RR_TYPE_TXT);
    ASSERT_TRUE(ldns_rr_push_rdf(rr.get(), rdf(std::string_view(bytes).substr(0, 255))));
    ASSERT_TRUE(ldns_rr_push_rdf(rr.get(), rdf(std::string_view(bytes).substr(255))));
    const std::string text = dns::record_text(rr.get());
    EXPECT_EQ(quorvane::util::character_strings(text),
              (std::vector<std::string>{bytes.substr(0, 255), bytes.substr(255)}));
    EXPECT_EQ(quorvane::util::joined_character_strings(text), bytes);
}

} // namespace
