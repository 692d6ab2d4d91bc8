// The fifteen-step scan over scripted loopback servers.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "record/normalize.h"
#include "scan/deep_scan.h"
#include "support/dns_test_world.h"

using quorvane::record::List;
using quorvane::record::Map;
using quorvane::record::MapEntry;
using quorvane::record::ResultsRecord;
using quorvane::record::Value;
using quorvane::scan::deep_scan;
using quorvane::scan::ScanOptions;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;

namespace record = quorvane::record;

namespace {

const std::vector<std::string> KEYS = {"domain", "A",     "SERVICE_A",     "AAAA",
                                       "MX",     "NS",    "TXT",           "SOA",
                                       "CNAME",  "PTR",   "SERVICE_CNAME", "DISCOVERED_CNAME",
                                       "SPF",    "DMARC", "DKIM",          "DNSSEC"};

std::vector<std::string> keys_of(const ResultsRecord& record) {
    std::vector<std::string> keys;
    for (const auto& e : record) {
        keys.push_back(e.key);
    }
    return keys;
}

class DeepScan : public ::testing::Test {
protected:
    DnsTestWorld world;
    std::vector<std::pair<int, int>> progress;
    std::mutex mutex;

    ScanOptions options(std::size_t concurrency = 16) {
        ScanOptions o;
        o.dns = world.options();
        o.dns.probe_concurrency = concurrency;
        o.pause = std::chrono::milliseconds(0);
        return o;
    }
    ResultsRecord scan(const std::string& domain, std::size_t concurrency = 16) {
        return deep_scan(
            domain,
            [this](int done, int total) {
                std::lock_guard lock(mutex);
                progress.emplace_back(done, total);
            },
            options(concurrency));
    }
    void answer(const std::string& name, const std::string& type, std::vector<std::string> rdata) {
        Script s;
        for (const auto& r : rdata) {
            s.answer.push_back(name + ". 300 IN " + type + " " + r);
        }
        world.primary1.on(name, type, s);
    }
};

TEST_F(DeepScan, NonExistentDomainStopsAtStepOneWithoutProgress) {
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    const ResultsRecord record = scan("Gone.Test");
    EXPECT_EQ(record, (ResultsRecord{
                          {"ERROR", Value(List{"Domain does not exist (NXDOMAIN): gone.test"})}}));
    EXPECT_TRUE(progress.empty());
}

TEST_F(DeepScan, FailureAtStepFourDropsThePartialRecord) {
    answer("example.test", "A", {"192.0.2.1"});
    world.primary1.on("example.test", "MX", {.action = Action::ServFail});
    world.primary2.on("example.test", "MX", {.action = Action::ServFail});
    const ResultsRecord record = scan("example.test");
    ASSERT_EQ(keys_of(record), std::vector<std::string>{"ERROR"});
    const auto& messages = record[0].value.as_list();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("SERVFAIL"), std::string::npos) << messages[0];
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 15}, {2, 15}, {3, 15}}));
}

TEST_F(DeepScan, UnreadableResolverConfigurationStopsAtStepOne) {
    ScanOptions o = options();
    o.dns.resolv_conf = "/nonexistent/resolv.conf";
    const ResultsRecord record = deep_scan("example.test", {}, o);
    ASSERT_EQ(keys_of(record), std::vector<std::string>{"ERROR"});
    EXPECT_NE(record[0].value.as_list()[0].find("/nonexistent/resolv.conf"), std::string::npos);
}

TEST_F(DeepScan, MinimalDomainGivesAllSixteenKeys) {
    answer("example.test", "A", {"192.0.2.1"});
    const ResultsRecord record = scan("EXAMPLE.test");
    EXPECT_EQ(keys_of(record), KEYS);
    EXPECT_EQ(*record::map_find(record, "domain"), Value("example.test"));
    EXPECT_EQ(*record::map_find(record, "SERVICE_A"), Value(Map{}));
    EXPECT_EQ(*record::map_find(record, "AAAA"), Value(List{}));
    EXPECT_EQ(*record::map_find(record, "CNAME"), Value("Hidden by DNS provider"));
    EXPECT_EQ(*record::map_find(record, "SERVICE_CNAME"), Value("Hidden by DNS provider"));
    EXPECT_EQ(*record::map_find(record, "DISCOVERED_CNAME"), Value("Hidden by DNS provider"));
    EXPECT_TRUE(record::map_find(record, "SPF")->is_none());
    EXPECT_EQ(*record::map_find(record, "DNSSEC"), Value(false));
    // The reverse name of the address had no PTR records.
    EXPECT_EQ(*record::map_find(record, "PTR"), Value(Map{MapEntry{"192.0.2.1", Value(List{})}}));
    ASSERT_EQ(progress.size(), 15u);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(progress[static_cast<std::size_t>(i)], std::make_pair(i + 1, 15));
    }
    // The same scan without a callback returns the same record.
    EXPECT_EQ(deep_scan("EXAMPLE.test", {}, options()), record);
}

TEST_F(DeepScan, FullDomainInEveryStep) {
    answer("example.test", "A", {"192.0.2.1", "192.0.2.2"});
    answer("example.test", "AAAA", {"2001:db8::1"});
    answer("example.test", "MX", {"10 mail.example.test.", "20 MX2.Example.Test."});
    answer("example.test", "NS", {"NS1.Example.Test.", "ns9.other.test."});
    answer("example.test", "TXT", {"\"v=spf1 mx -all\"", "\"google-site-verification=x\""});
    answer("example.test", "SOA", {"ns1.example.test. host.example.test. 1 2 3 4 5"});
    answer("www.example.test", "A", {"192.0.2.80"});
    answer("mail.example.test", "A", {"192.0.2.25"});
    answer("ftp.example.test", "CNAME", {"files.cdn.test."});
    answer("autodiscover.example.test", "CNAME", {"autod.mail.test."});
    answer("_dmarc.example.test", "CNAME", {"dmarc.mail.test."});
    answer("mx2.example.test", "CNAME", {"mx.provider.test."});
    answer("ns9.other.test", "CNAME", {"ns.provider.test."});
    answer("1.2.0.192.in-addr.arpa", "PTR", {"host.example.test."});
    world.primary1.on("2.2.0.192.in-addr.arpa", "PTR", {.action = Action::NxDomain});
    answer("_dmarc.example.test", "TXT", {"\"v=DMARC1; p=none\""});

    const ResultsRecord record = scan("example.test");
    ASSERT_EQ(keys_of(record), KEYS);
    EXPECT_EQ(*record::map_find(record, "SERVICE_A"),
              Value(Map{{"www.example.test", Value(List{"192.0.2.80"})},
                        {"mail.example.test", Value(List{"192.0.2.25"})}}));
    EXPECT_EQ(*record::map_find(record, "SERVICE_CNAME"),
              Value(Map{{"ftp.example.test", Value(List{"files.cdn.test."})},
                        {"autodiscover.example.test", Value(List{"autod.mail.test."})}}));
    // Candidates in code-point order: '_' after digits and upper case, before
    // lower case; MX and NS hosts lower-cased.
    EXPECT_EQ(*record::map_find(record, "DISCOVERED_CNAME"),
              Value(Map{{"_dmarc.example.test", Value(List{"dmarc.mail.test."})},
                        {"autodiscover.example.test", Value(List{"autod.mail.test."})},
                        {"ftp.example.test", Value(List{"files.cdn.test."})},
                        {"mx2.example.test", Value(List{"mx.provider.test."})},
                        {"ns9.other.test", Value(List{"ns.provider.test."})}}));
    EXPECT_EQ(world.primary1.count("ns1.example.test", "CNAME"), 1u);
    EXPECT_EQ(
        *record::map_find(record, "PTR"),
        Value(Map{{"192.0.2.1", Value(List{"host.example.test."})},
                  {"192.0.2.2", quorvane::record::error_record(
                                    "Domain does not exist (NXDOMAIN): 2.2.0.192.in-addr.arpa.")},
                  {"2001:db8::1", Value(List{})}}));
    EXPECT_EQ(*record::map_find(record, "SPF"), Value(List{"v=spf1 mx -all"}));
    EXPECT_EQ(*record::map_find(record, "DMARC"),
              Value(List{"=== DMARC Report for example.test ===", "  v=DMARC1; p=none"}));
    EXPECT_EQ(record::map_find(record, "DKIM")->as_list().back(), "No DKIM selectors found");
}

TEST_F(DeepScan, ConcurrentProbesKeepTheSequentialOrder) {
    answer("example.test", "A", {"192.0.2.1"});
    // Early probes answer last.
    const char* hosts[] = {"www", "mail", "ftp", "smtp", "imap", "pop"};
    int delay = 150;
    for (const char* h : hosts) {
        const std::string name = std::string(h) + ".example.test";
        world.primary1.on(
            name, "A",
            {.answer = {name + ". 1 IN A 192.0.2.9"}, .delay = std::chrono::milliseconds(delay)});
        world.primary1.on(
            name, "CNAME",
            {.answer = {name + ". 1 IN CNAME t.test."}, .delay = std::chrono::milliseconds(delay)});
        delay -= 25;
    }
    const ResultsRecord concurrent = scan("example.test", 16);
    const ResultsRecord sequential = scan("example.test", 1);
    EXPECT_EQ(concurrent, sequential);
    const Map& service = record::map_find(concurrent, "SERVICE_A")->as_map();
    ASSERT_EQ(service.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(service[i].key, std::string(hosts[i]) + ".example.test");
    }
}

TEST_F(DeepScan, AliasCandidatesFromExchangeAndNameServerTexts) {
    // Exchange texts with other than two fields add no candidate; trailing
    // dots go and case folds, so equal hosts collapse into one probe.
    const record::ResultsRecord results = {
        {"domain", Value("Example.Test")},
        {"MX", Value(List{"10", "10 a.test. extra", "20 MAIL.EXAMPLE.TEST..", "30  b.test."})},
        {"NS", Value(List{"NS.Other.Test.", "ns.other.test"})},
    };
    auto one_at_a_time = world.options();
    one_at_a_time.probe_concurrency = 1; // so the queries arrive in visiting order
    const quorvane::dns::DNSCore core(one_at_a_time);
    (void)quorvane::scan::_discover_light_cnames(results, core, {"WWW", "ftp"});
    std::vector<std::string> asked;
    for (const auto& q : world.primary1.queries()) {
        if (q.type == "CNAME") {
            asked.push_back(q.name);
        }
    }
    // The 25 distinct labels and the domain, then b.test and ns.other.test.
    EXPECT_EQ(asked.size(), 28u);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "mail.example.test."), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "ns.other.test."), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "b.test."), 1);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "a.test."), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "www.example.test."), 1);
}

TEST(NormalizeCnameOutput, EmptyValuesBecomeHidden) {
    using quorvane::scan::_normalize_cname_output;
    for (const Value& empty : {Value(), Value(List{}), Value(Map{}), Value("")}) {
        EXPECT_EQ(_normalize_cname_output(empty), Value("Hidden by DNS provider"));
    }
    const Value error = quorvane::record::error_record("DNS query timed out for x");
    EXPECT_EQ(_normalize_cname_output(error), error);
    EXPECT_EQ(_normalize_cname_output(Value(List{"a."})), Value(List{"a."}));
}

TEST(SafeLookup, ThrownFailureBecomesAnErrorRecord) {
    using quorvane::dns::LookupResult;
    const auto result = quorvane::scan::_safe_lookup(
        [](const std::string&) -> LookupResult { throw std::runtime_error("config unreadable"); },
        "x.test");
    EXPECT_EQ(result, LookupResult::error("config unreadable"));
}

} // namespace
