// Evidence: the file kept whole, exchanges given back by their key in their
// order from any thread, and the client asking through it: recorded as it
// asks, answered with nothing sent when it replays.

#include "evidence/evidence.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "dns/client/client.h"
#include "dns/client/query_gate.h"
#include "support/scripted_server.h"

namespace ev = quorvane::evidence;
using quorvane::testing::ScriptedDnsServer;

namespace {

ev::Question question(const std::string& name, bool dnssec_ok = true) {
    return {.name = name,
            .type = "SOA",
            .klass = "IN",
            .recursion_desired = true,
            .checking_disabled = false,
            .edns_payload = 4096,
            .dnssec_ok = dnssec_ok};
}

ev::Exchange reply(const std::string& name, std::vector<uint8_t> bytes, bool tcp = false) {
    return {.server = "127.0.0.1",
            .port = 5300,
            .tcp = tcp,
            .question = question(name),
            .outcome = ev::Exchange::Outcome::Reply,
            .reply = std::move(bytes),
            .error = {}};
}

// Every field survives the file, bytes that are no UTF-8 among them.
TEST(EvidenceFile, KeepsEveryFieldWhole) {
    ev::Document d;
    d.run = {.program = "quorvane-cli 1.0.0",
             .kind = "summary",
             .domain = "Example.Test",
             .selectors = {"s2048"},
             .time = 1767225600,
             .primary = {"127.0.0.11:5300"},
             .fallback = {},
             .root_servers = {"127.0.0.14:5300"},
             .resolv_conf = "/tmp/resolv.conf",
             .system_servers = {"127.0.0.17:5301"},
             .discovered_port = 5302,
             .system_port = 5301,
             .https_port = 8443,
             .ca_file = "/tmp/ca.pem",
             .trust_anchor = ""};
    d.exchanges.push_back(reply("example.test.", {0x12, 0x34, 0x81, 0x80, 0xff}));
    ev::Exchange silent = reply("example.test.", {}, true);
    silent.outcome = ev::Exchange::Outcome::Timeout;
    silent.question.edns_payload = -1;
    d.exchanges.push_back(silent);
    ev::Exchange failed = reply("x.test.", {});
    failed.outcome = ev::Exchange::Outcome::Error;
    failed.error = "Connection refused \xff";
    d.exchanges.push_back(failed);
    ev::Fetch fetch{.host = "mta-sts.example.test",
                    .port = 8443,
                    .path = "/.well-known/mta-sts.txt",
                    .addresses = {"127.0.0.1", "::1"},
                    .response = {}};
    fetch.response.status = quorvane::net::HttpsResponse::Status::Ok;
    fetch.response.http_status = 200;
    fetch.response.content_type = "text/plain";
    fetch.response.body = "version: STSv1\r\nmode: enforce\n\xc3\x28";
    fetch.response.url = "https://mta-sts.example.test:8443/.well-known/mta-sts.txt";
    d.fetches.push_back(fetch);

    const std::string text = ev::to_text(d);
    auto parsed = ev::parse(text);
    ASSERT_TRUE(std::holds_alternative<ev::Document>(parsed))
        << std::get<ev::EvidenceError>(parsed).reason;
    const ev::Document& back = std::get<ev::Document>(parsed);
    EXPECT_EQ(ev::to_text(back), text);
    EXPECT_EQ(back.run.selectors, d.run.selectors);
    EXPECT_EQ(back.run.system_servers, d.run.system_servers);
    ASSERT_EQ(back.exchanges.size(), 3u);
    EXPECT_EQ(back.exchanges[0].reply, d.exchanges[0].reply);
    EXPECT_TRUE(back.exchanges[1].tcp);
    EXPECT_EQ(back.exchanges[1].question.edns_payload, -1);
    EXPECT_EQ(back.exchanges[1].outcome, ev::Exchange::Outcome::Timeout);
    EXPECT_EQ(back.exchanges[2].error, failed.error);
    ASSERT_EQ(back.fetches.size(), 1u);
    EXPECT_EQ(back.fetches[0].response.body, fetch.response.body);
    EXPECT_EQ(back.fetches[0].addresses, fetch.addresses);
    EXPECT_NE(text.find(R"("transport": "tcp")"), std::string::npos) << text;
}

// Found by key, never by place: retries of one key come back in their
// order, a question that differs in one flag is another key.
TEST(EvidenceReplay, GivesBackEachKeyInItsOrder) {
    ev::Document d;
    d.exchanges = {reply("a.test.", {1}), reply("b.test.", {2}), reply("a.test.", {3}),
                   reply("a.test.", {4}, true)};
    const auto replayer = ev::Evidence::replaying(d);
    auto next = [&](const std::string& name, bool tcp = false, bool dnssec_ok = true) {
        const auto e = replayer->replay("127.0.0.1", 5300, tcp, question(name, dnssec_ok));
        return e ? e->reply : std::vector<uint8_t>{};
    };
    EXPECT_EQ(next("b.test."), std::vector<uint8_t>{2});
    EXPECT_EQ(next("a.test.", true), std::vector<uint8_t>{4});
    EXPECT_EQ(next("a.test."), std::vector<uint8_t>{1});
    EXPECT_EQ(next("a.test."), std::vector<uint8_t>{3});
    EXPECT_TRUE(next("a.test.").empty()); // all given back
    EXPECT_TRUE(next("b.test.", false, false).empty());
    EXPECT_FALSE(replayer->replay("127.0.0.2", 5300, false, question("b.test.")));
}

// Many threads record and replay at once; nothing is lost or given twice.
TEST(EvidenceReplay, RecordsAndReplaysFromManyThreads) {
    constexpr int THREADS = 8;
    constexpr int EACH = 200;
    const auto recorder = ev::Evidence::recording({});
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < EACH; ++i) {
                    recorder->record(
                        reply("t" + std::to_string(t) + ".test.", {static_cast<uint8_t>(i)}));
                }
            });
        }
    }
    const ev::Document d = recorder->document();
    ASSERT_EQ(d.exchanges.size(), static_cast<std::size_t>(THREADS * EACH));
    const auto replayer = ev::Evidence::replaying(d);
    std::vector<int> in_order(THREADS, 1);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < EACH; ++i) {
                    const auto e = replayer->replay("127.0.0.1", 5300, false,
                                                    question("t" + std::to_string(t) + ".test."));
                    if (!e || e->reply != std::vector<uint8_t>{static_cast<uint8_t>(i)}) {
                        in_order[static_cast<std::size_t>(t)] = 0;
                    }
                }
            });
        }
    }
    EXPECT_EQ(in_order, std::vector<int>(THREADS, 1));
}

// Through the client: what a server answered is recorded, and given back
// when the server is gone, under a fresh query ID; a question the evidence
// lacks is not sent and says why.
TEST(EvidenceClient, RecordsThenAnswersWithNothingSent) {
    auto recorded = std::make_shared<quorvane::dns::QueryGate>(0);
    recorded->set_evidence(ev::Evidence::recording({}));
    quorvane::dns::Server where;
    quorvane::dns::RawReply first;
    {
        ScriptedDnsServer server;
        server.on("example.test", "SOA",
                  {.answer = {"example.test. 60 IN SOA ns.example.test. h.example.test. 7 1 1 1 1"},
                   .truncate_udp = true});
        where = *quorvane::dns::parse_server(server.endpoint());
        first = quorvane::dns::raw_exchange(where, "Example.Test", "SOA", 2.0, {}, recorded.get());
        ASSERT_TRUE(first.ok) << first.error;
        EXPECT_EQ(server.queries().size(), 2u); // UDP, truncated, then TCP
    }
    const ev::Document d = recorded->evidence()->document();
    ASSERT_EQ(d.exchanges.size(), 2u);
    EXPECT_FALSE(d.exchanges[0].tcp);
    EXPECT_TRUE(d.exchanges[1].tcp);
    EXPECT_EQ(d.exchanges[1].question.name, "example.test.");
    EXPECT_TRUE(d.exchanges[1].question.dnssec_ok);

    auto replayed = std::make_shared<quorvane::dns::QueryGate>(0);
    replayed->set_evidence(ev::Evidence::replaying(d));
    const auto again =
        quorvane::dns::raw_exchange(where, "example.test", "SOA", 2.0, {}, replayed.get());
    ASSERT_TRUE(again.ok) << again.error;
    // The same message but for its ID, which is the new query's.
    ASSERT_EQ(again.message.size(), first.message.size());
    EXPECT_TRUE(
        std::equal(again.message.begin() + 2, again.message.end(), first.message.begin() + 2));

    const auto absent =
        quorvane::dns::raw_exchange(where, "other.test", "SOA", 2.0, {}, replayed.get());
    EXPECT_FALSE(absent.ok);
    EXPECT_NE(absent.error.find(ev::NOT_IN_EVIDENCE), std::string::npos) << absent.error;
}

} // namespace
