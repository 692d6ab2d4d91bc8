// The MTA-STS policy fetch against a loopback HTTPS server with a test
// certificate authority: every bad answer is refused with its reason, and a
// good policy is compared with the domain's MX hosts.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "dns/checks/mta_sts.h"
#include "net/https_fetch.h"
#include "support/dns_test_world.h"
#include "support/https_test_server.h"

using namespace quorvane::dns::checks;
using quorvane::dns::DNSCore;
using quorvane::net::HttpsRequest;
using quorvane::net::HttpsResponse;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::HttpsTestServer;

namespace {

const std::string GOOD_POLICY = "version: STSv1\\r\\nmode: enforce\\r\\nmx: mail.good.test\\r\\n"
                                "mx: *.backup.good.test\\r\\nmax_age: 604800\\r\\n";

std::string policy_for(const std::string& mode, const std::string& mx) {
    return "version: STSv1\\nmode: " + mode + "\\nmx: " + mx + "\\nmax_age: 86400\\n";
}

// What the server answers, by host name.
std::string hosts_json() {
    const std::string big(70 * 1024, 'x');
    return R"({
      "mta-sts.good.test": {"type": "text/plain; charset=utf-8", "body": ")" +
           GOOD_POLICY + R"("},
      "mta-sts.redirect.test": {"status": 301, "type": "text/plain", "body": "moved",
                                "location": "https://mta-sts.good.test/.well-known/mta-sts.txt"},
      "mta-sts.big.test": {"type": "text/plain", "body": ")" +
           big + R"("},
      "mta-sts.bigstream.test": {"type": "text/plain", "length": false, "body": ")" +
           big + R"("},
      "mta-sts.html.test": {"type": "text/html", "body": ")" +
           GOOD_POLICY + R"("},
      "mta-sts.wrongcert.test": {"type": "text/plain", "cert": "other", "body": ")" +
           GOOD_POLICY + R"("},
      "mta-sts.one.test": {"type": "text/plain", "body": ")" +
           policy_for("enforce", "mail.one.test") + R"("},
      "mta-sts.badmx.test": {"type": "text/plain", "body": ")" +
           policy_for("enforce", "mail.badmx.test") + R"("},
      "mta-sts.testing.test": {"type": "text/plain", "body": ")" +
           policy_for("testing", "*.testing.test") + R"("},
      "mta-sts.orphan.test": {"type": "text/plain", "body": ")" +
           policy_for("enforce", "mail.orphan.test") + R"("},
      "mta-sts.missing.test": {"status": 404, "type": "text/plain", "body": "not here"},
      "mta-sts.syntax.test": {"type": "text/plain", "body": "version: STSv1\nmode: enforce\n"}
    })";
}

class MtaStsFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<HttpsTestServer>(hosts_json()); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        for (const char* domain : {"good.test", "redirect.test", "big.test", "bigstream.test",
                                   "html.test", "wrongcert.test", "one.test", "badmx.test",
                                   "testing.test", "missing.test", "syntax.test", "silent.test"}) {
            const std::string d = domain;
            world.primary1.on("_mta-sts." + d, "TXT",
                              {.answer = {"_mta-sts." + d + ". 300 IN TXT \"v=STSv1; id=1\""}});
        }
        for (const char* domain : {"good.test", "redirect.test", "big.test", "bigstream.test",
                                   "html.test", "wrongcert.test", "one.test", "badmx.test",
                                   "testing.test", "orphan.test", "missing.test", "syntax.test"}) {
            const std::string host = std::string("mta-sts.") + domain;
            world.primary1.on(host, "A", {.answer = {host + ". 300 IN A 127.0.0.1"}});
        }
        world.primary1.on("good.test", "MX",
                          {.answer = {"good.test. 300 IN MX 10 mail.good.test.",
                                      "good.test. 300 IN MX 20 mx1.backup.good.test."}});
        world.primary1.on("one.test", "MX", {.answer = {"one.test. 300 IN MX 10 mail.one.test."}});
        world.primary1.on("badmx.test", "MX",
                          {.answer = {"badmx.test. 300 IN MX 10 mail.badmx.test.",
                                      "badmx.test. 300 IN MX 20 rogue.elsewhere.test."}});
        world.primary1.on("testing.test", "MX",
                          {.answer = {"testing.test. 300 IN MX 10 a.testing.test.",
                                      "testing.test. 300 IN MX 20 a.b.testing.test."}});
    }

    DNSCore core() const {
        auto options = world.options();
        options.ca_file = server_->ca_file();
        options.https_port = server_->port();
        return DNSCore(options);
    }

    static std::unique_ptr<HttpsTestServer> server_;
    DnsTestWorld world;
};

std::unique_ptr<HttpsTestServer> MtaStsFetch::server_;

TEST_F(MtaStsFetch, RefusesEveryBadAnswerAndComparesTheMxHosts) {
    struct Case {
        std::string domain;
        Grade grade;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"good.test", Grade::Pass,
         "enforce, all 2 MX hosts match the policy; max_age 604800 s (7 days)"},
        {"redirect.test", Grade::Fail,
         "HTTP status 301 (a redirect to https://mta-sts.good.test/.well-known/mta-sts.txt, "
         "not followed)"},
        {"big.test", Grade::Fail, "larger than 65536 bytes"},
        {"bigstream.test", Grade::Fail, "larger than 65536 bytes"},
        {"html.test", Grade::Fail, "the document's type is text/html, not text/plain"},
        {"wrongcert.test", Grade::Fail, "TLS failure"},
        {"one.test", Grade::Pass, "enforce, the one MX host matches the policy; max_age 86400 s"},
        {"badmx.test", Grade::Fail, "enforce, but MX host rogue.elsewhere.test matches no pattern"},
        {"testing.test", Grade::Warn, "testing only"},
        {"orphan.test", Grade::Fail, "but no record at _mta-sts.orphan.test announces it"},
        {"missing.test", Grade::Fail, "HTTP status 404"},
        {"syntax.test", Grade::Fail, "invalid policy \u2014 no max_age: field"},
    };
    const DNSCore dns = core();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        const MtaStsCheck check = check_mta_sts(dns, c.domain);
        const Graded graded = grade_mta_sts(check);
        EXPECT_EQ(graded.grade, c.grade);
        EXPECT_NE(graded.reason.find(c.reason), std::string::npos) << graded.reason;
    }
    // The report names each MX host with the pattern it matches, or none.
    const auto lines = mta_sts_report(check_mta_sts(dns, "testing.test"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  a.testing.test \u2192 *.testing.test"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  a.b.testing.test \u2014 matches no pattern"),
              lines.end());
    const auto good = mta_sts_report(check_mta_sts(dns, "good.test"));
    EXPECT_NE(std::find(good.begin(), good.end(),
                        "Policy fetched from https://mta-sts.good.test:" +
                            std::to_string(server_->port()) + "/.well-known/mta-sts.txt"),
              good.end());
    EXPECT_NE(std::find(good.begin(), good.end(), "  Max age: 604800 s (7 days)"), good.end());
}

TEST_F(MtaStsFetch, TheSystemStoreDoesNotTrustTheTestAuthority) {
    HttpsRequest request;
    request.host = "mta-sts.good.test";
    request.addresses = {"127.0.0.1"};
    request.port = server_->port();
    request.path = std::string(MTA_STS_PATH);
    const HttpsResponse response = quorvane::net::https_get(request);
    EXPECT_EQ(response.status, HttpsResponse::Status::Tls) << response.message;

    request.ca_file = server_->ca_file();
    const HttpsResponse trusted = quorvane::net::https_get(request);
    EXPECT_EQ(trusted.status, HttpsResponse::Status::Ok) << trusted.message;
    EXPECT_EQ(trusted.body.substr(0, 15), "version: STSv1\r");
}

// A server that takes the connection and never says a word: the time limit
// ends the fetch, and the check could not be made.
TEST_F(MtaStsFetch, AFetchThatTimesOutIsAnError) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    world.time_scale = DnsTestWorld::SHORT;
    world.primary1.on("mta-sts.silent.test", "A",
                      {.answer = {"mta-sts.silent.test. 300 IN A 127.0.0.1"}});
    auto options = world.options();
    options.https_port = ntohs(address.sin_port);
    const MtaStsCheck check = check_mta_sts(DNSCore(options), "silent.test");
    ::close(listener);
    ASSERT_TRUE(check.fetch.has_value());
    EXPECT_EQ(check.fetch->status, HttpsResponse::Status::Timeout) << check.fetch->message;
    const Graded graded = grade_mta_sts(check);
    EXPECT_EQ(graded.grade, Grade::Error);
    EXPECT_NE(graded.reason.find("could not be determined \u2014 policy fetch"), std::string::npos)
        << graded.reason;
}

// libcurl's sockets go through the network guard like every other: a fetch
// pinned to an address off loopback dies before anything is sent. 0.0.0.0
// would reach only this machine even if the guard missed it.
TEST(HttpsFetchGuard, CurlConnectionsAreGuarded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HttpsRequest request;
    request.host = "mta-sts.guard.test";
    request.addresses = {"0.0.0.0"};
    request.port = 9;
    request.timeout = 2;
    EXPECT_DEATH((void)quorvane::net::https_get(request),
                 "NETWORK GUARD: blocked attempt to connect\\(\\) to 0\\.0\\.0\\.0:9");
}

TEST(HttpsFetch, RequestsThatCannotBeMadeSendNothing) {
    HttpsRequest request;
    request.host = "mta-sts.x.test/evil@elsewhere.test";
    request.addresses = {"127.0.0.1"};
    EXPECT_EQ(quorvane::net::https_get(request).status, HttpsResponse::Status::Failed);
    request.host = "mta-sts.x.test";
    request.addresses = {"not-an-address"};
    EXPECT_EQ(quorvane::net::https_get(request).status, HttpsResponse::Status::Connect);
}

} // namespace
