// Hostile and broken servers: every case ends in an answer or a clear failure
// within the time limits, and nothing crashes or hangs.

#include <gtest/gtest.h>

#include <string>

#include "dns/client/client.h"
#include "support/scripted_server.h"

namespace dns = quorvane::dns;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;
using Status = dns::Outcome::Status;

namespace {

class HostileServer : public ::testing::Test {
protected:
    ScriptedDnsServer server{"127.0.0.31"};
    ScriptedDnsServer honest{"127.0.0.32"};

    // Expected answers get generous limits; a test about a timeout passes a short one.
    dns::Outcome ask(const std::string& name, const std::string& type, bool with_honest = false,
                     double seconds = 2.0) {
        std::vector<std::string> servers{server.endpoint()};
        if (with_honest) {
            servers.push_back(honest.endpoint());
        }
        return dns::resolve(dns::ResolverProfile::from_servers(servers, seconds, seconds), name,
                            type);
    }
};

TEST_F(HostileServer, ReplyFromAnotherAddressIsNeverAccepted) {
    server.on("spoof.test", "A",
              {.answer = {"spoof.test. 1 IN A 203.0.113.66"}, .reply_from_other_address = true});
    const auto outcome = ask("spoof.test", "A", false, 0.3);
    ASSERT_EQ(server.replies_from_other_address(), 1u) << "no reply was sent: nothing tested";
    EXPECT_EQ(outcome.status, Status::Timeout);
    EXPECT_TRUE(outcome.records.empty());
}

TEST_F(HostileServer, RecordsOfAnotherClassDoNotCount) {
    server.on("chaos.test", "A",
              {.answer = {"chaos.test. 1 CH A 192.0.2.9", "chaos.test. 1 IN A 192.0.2.10"}});
    EXPECT_EQ(ask("chaos.test", "A").records, std::vector<std::string>{"192.0.2.10"});
}

TEST_F(HostileServer, ThousandsOfRecordsArriveOverTcp) {
    Script many;
    for (int i = 0; i < 3000; ++i) {
        many.answer.push_back("many.test. 1 IN A 10." + std::to_string(i / 250) + "." +
                              std::to_string(i % 250) + ".1");
    }
    server.on("many.test", "A", many);
    const auto outcome = ask("many.test", "A");
    ASSERT_EQ(outcome.status, Status::Answer) << outcome.message;
    EXPECT_EQ(outcome.records.size(), 3000u);
    EXPECT_EQ(outcome.records.front(), "10.0.0.1");
    EXPECT_EQ(outcome.records.back(), "10.11.249.1");
}

TEST_F(HostileServer, TxtRecordOf64KiBOverTcp) {
    std::string rdata;
    for (int i = 0; i < 250; ++i) {
        rdata += " \"" + std::string(255, static_cast<char>('a' + i % 26)) + "\"";
    }
    server.on("big.test", "TXT", {.answer = {"big.test. 1 IN TXT" + rdata}});
    const auto outcome = ask("big.test", "TXT");
    ASSERT_EQ(outcome.status, Status::Answer) << outcome.message;
    ASSERT_EQ(outcome.records.size(), 1u);
    EXPECT_EQ(outcome.records[0], rdata.substr(1));
    EXPECT_EQ(server.queries().back().tcp, true);
}

TEST_F(HostileServer, DecoysBeforeTheRealReplyAreIgnored) {
    server.on("garbage.test", "*", {.action = quorvane::testing::Action::Malformed});
    server.on("all.test", "A",
              {.answer = {"all.test. 1 IN A 192.0.2.3"},
               .wrong_id_first = true,
               .wrong_question_first = true,
               .malformed_first = true,
               .other_class_first = true});
    EXPECT_EQ(ask("garbage.test", "MX", false, 0.3).status, Status::Timeout);
    EXPECT_EQ(ask("all.test", "A").records, std::vector<std::string>{"192.0.2.3"});
}

} // namespace
