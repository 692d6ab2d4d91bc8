#pragma once
// A realistic domain for the scan's tests and benchmark, served by a scripted
// loopback server: addresses, all thirteen service hosts (some of them
// aliases), two exchangers, two name servers, an SPF text with includes,
// DMARC, DKIM keys under several selectors and reverse names.

#include <string>

#include "support/scripted_server.h"

namespace quorvane::testing {

inline void serve_fixture_domain(ScriptedDnsServer& server, const std::string& domain) {
    auto rr = [&](const std::string& name, const std::string& type, std::vector<std::string> data) {
        Script s;
        for (const auto& d : data) {
            s.answer.push_back(name + ". 300 IN " + type + " " + d);
        }
        server.on(name, type, s);
    };
    rr(domain, "A", {"192.0.2.10", "192.0.2.11"});
    rr(domain, "AAAA", {"2001:db8::10"});
    rr(domain, "MX", {"10 mail." + domain + ".", "20 mx2." + domain + "."});
    rr(domain, "NS", {"ns1." + domain + ".", "ns2." + domain + "."});
    rr(domain, "TXT",
       {"\"v=spf1 include:_spf." + domain + " include:_spf2." + domain + " mx -all\"",
        "\"site-verification=abc123\""});
    rr(domain, "SOA",
       {"ns1." + domain + ". hostmaster." + domain + ". 2026121501 7200 3600 1209600 300"});
    rr("_spf." + domain, "TXT", {"\"v=spf1 ip4:192.0.2.0/24 include:_spf2." + domain + " ~all\""});
    rr("_spf2." + domain, "TXT", {"\"v=spf1 ip6:2001:db8::/32 ~all\""});
    rr("_dmarc." + domain, "TXT", {"\"v=DMARC1; p=reject; rua=mailto:dmarc@" + domain + "\""});
    rr("default._domainkey." + domain, "TXT",
       {"\"v=DKIM1; k=rsa; p=MIIBIjANBgkq\" \"hkiG9w0BAQEFAAOCAQ8A\""});
    rr("selector1._domainkey." + domain, "TXT", {"\"v=DKIM1; k=rsa; p=MIGfMA0GCSqGSIb3\""});
    rr("google._domainkey." + domain, "CNAME", {"dkim.provider.test."});

    int host = 20;
    for (const char* label : {"www", "mail", "ftp", "smtp", "imap", "pop", "pop3", "cpanel",
                              "webmail", "webdisk", "autodiscover", "autoconfig", "cmail"}) {
        const std::string name = std::string(label) + "." + domain;
        const std::string address = "192.0.2." + std::to_string(host++);
        const bool alias = std::string(label) == "www" || std::string(label) == "autodiscover" ||
                           std::string(label) == "webmail";
        if (alias) {
            const std::string target = std::string(label) + ".cdn.test";
            rr(name, "CNAME", {target + "."});
            Script s;
            s.answer = {name + ". 300 IN CNAME " + target + ".", target + ". 300 IN A " + address};
            server.on(name, "A", s);
        } else {
            rr(name, "A", {address});
        }
    }
    rr("mx2." + domain, "A", {"192.0.2.40"});
    rr("ns1." + domain, "A", {"192.0.2.53"});
    rr("ns2." + domain, "A", {"192.0.2.54"});
    rr("10.2.0.192.in-addr.arpa", "PTR", {domain + "."});
    rr("11.2.0.192.in-addr.arpa", "PTR", {"www." + domain + "."});
}

} // namespace quorvane::testing
