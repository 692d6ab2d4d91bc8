// The DNS client against scripted loopback servers: transport, matching and
// outcomes.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <stop_token>
#include <thread>

#include "dns/client/client.h"
#include "dns/client/query_gate.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

namespace dns = quorvane::dns;
using quorvane::testing::Action;
using quorvane::testing::ScriptedDnsServer;
using Status = dns::Outcome::Status;

namespace {

// Expected answers get two seconds, so a loaded machine never turns them into
// timeouts; tests about a timeout pass a short limit.
dns::ResolverProfile profile_of(std::initializer_list<const ScriptedDnsServer*> servers,
                                double seconds = 2.0) {
    std::vector<std::string> texts;
    for (const auto* s : servers) {
        texts.push_back(s->endpoint());
    }
    return dns::ResolverProfile::from_servers(texts, seconds, seconds);
}

class Client : public ::testing::Test {
protected:
    ScriptedDnsServer first{"127.0.0.21"};
    ScriptedDnsServer second{"127.0.0.22"};
};

TEST_F(Client, QueriesCarryRecursionDesiredAndAbsoluteNames) {
    first.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    const auto outcome = dns::resolve(profile_of({&first}), "Example.Test", "A");
    ASSERT_EQ(outcome.status, Status::Answer);
    EXPECT_EQ(outcome.records, std::vector<std::string>{"192.0.2.1"});
    const auto queries = first.queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].name, "Example.Test.");
    EXPECT_TRUE(queries[0].recursion_desired);
    EXPECT_FALSE(queries[0].dnssec_ok);
}

TEST_F(Client, EmptyNoErrorIsAnEmptyAnswer) {
    first.on("example.test", "MX", {.authority = {"example.test. 1 IN SOA ns. host. 1 2 3 4 5"}});
    const auto outcome = dns::resolve(profile_of({&first}), "example.test", "MX");
    EXPECT_EQ(outcome.status, Status::Answer);
    EXPECT_TRUE(outcome.records.empty());
}

TEST_F(Client, TruncatedReplyIsAskedAgainOverTcp) {
    first.on("big.test", "TXT",
             {.answer = {"big.test. 1 IN TXT \"over tcp\""}, .truncate_udp = true});
    const auto outcome = dns::resolve(profile_of({&first}), "big.test", "TXT");
    ASSERT_EQ(outcome.status, Status::Answer) << outcome.message;
    EXPECT_EQ(outcome.records, std::vector<std::string>{"\"over tcp\""});
    const auto queries = first.queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_FALSE(queries[0].tcp);
    EXPECT_TRUE(queries[1].tcp);
    EXPECT_EQ(queries[0].id, queries[1].id);
}

// Real servers' habits that must not cost the answer, for a resolution and
// the raw query alike: replies that do not match (NXDOMAIN decoys: one taken
// would show) before the true one, a question echoed in another case, a TCP
// reply arriving in pieces.
TEST_F(Client, ServerHabitsStillGiveTheAnswer) {
    using quorvane::testing::Script;
    struct Case {
        const char* label;
        Script script;
        bool tcp; // whether the answer is expected over TCP
    };
    const std::vector<Case> cases = {
        {"reply with another ID first", {.wrong_id_first = true}, false},
        {"reply for another name first", {.wrong_question_first = true}, false},
        {"reply for class CH first", {.other_class_first = true}, false},
        {"question echoed in swapped case", {.swap_question_case = true}, false},
        {"TCP reply in pieces", {.truncate_udp = true, .tcp_in_pieces = true}, true},
        {"TCP reply in pieces, question in swapped case",
         {.truncate_udp = true, .swap_question_case = true, .tcp_in_pieces = true},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Script script = c.script;
        script.answer = {"habit.test. 1 IN TXT \"v=1\"", "habit.test. 1 IN TXT \"v=2\""};
        first.on("habit.test", "TXT", script);
        first.clear_queries();
        const std::vector<std::string> expected = {"\"v=1\"", "\"v=2\""};

        const auto outcome = dns::resolve(profile_of({&first}), "Habit.Test", "TXT");
        EXPECT_EQ(outcome.status, Status::Answer) << outcome.message;
        EXPECT_EQ(outcome.records, expected);

        const auto raw =
            dns::raw_query(dns::Server{first.address(), first.port()}, "Habit.Test", "TXT", 2);
        ASSERT_TRUE(raw.ok) << raw.error;
        ASSERT_EQ(raw.answer.size(), 1u);
        EXPECT_EQ(raw.answer[0].records, expected);

        const auto queries = first.queries();
        ASSERT_FALSE(queries.empty());
        EXPECT_EQ(queries.back().tcp, c.tcp);
    }
}

TEST_F(Client, QueryIdsAndSourcePortsVary) {
    for (int i = 0; i < 8; ++i) {
        (void)dns::resolve(profile_of({&first}), "x.test", "A");
    }
    std::set<uint16_t> ids;
    std::set<uint16_t> ports;
    for (const auto& q : first.queries()) {
        ids.insert(q.id);
        ports.insert(q.source_port);
    }
    EXPECT_GT(ids.size(), 4u);
    EXPECT_GT(ports.size(), 4u);
}

TEST_F(Client, UnparsableDatagramWithTheRightIdIsIgnoredLikeAForgery) {
    // The true reply after the garbage is taken.
    first.on("forged.test", "A",
             {.answer = {"forged.test. 1 IN A 192.0.2.5"}, .malformed_first = true});
    EXPECT_EQ(dns::resolve(profile_of({&first}), "forged.test", "A").records,
              std::vector<std::string>{"192.0.2.5"});

    // Garbage alone decides nothing: the server counts as silent.
    first.on("bad.test", "*", {.action = Action::Malformed});
    second.on("bad.test", "A", {.answer = {"bad.test. 1 IN A 192.0.2.4"}});
    EXPECT_EQ(dns::resolve(profile_of({&first, &second}, 0.3), "bad.test", "A").status,
              Status::Timeout);
    EXPECT_EQ(second.count("bad.test"), 0u);
}

TEST_F(Client, LifetimeBoundsTheWholeResolution) {
    first.on("slow.test", "*", {.action = Action::NoReply});
    second.on("slow.test", "A", {.answer = {"slow.test. 1 IN A 192.0.2.6"}});

    // Per-try timeout equal to the lifetime: the silent server uses it all up.
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = dns::resolve(profile_of({&first, &second}, 0.3), "slow.test", "A");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.status, Status::Timeout);
    EXPECT_EQ(second.count("slow.test"), 0u);
    EXPECT_LT(elapsed, std::chrono::seconds(2));

    // A shorter per-try timeout leaves time for the next server.
    auto profile = profile_of({&first, &second});
    profile.timeout = 0.1;
    profile.lifetime = 1.0;
    EXPECT_EQ(dns::resolve(profile, "slow.test", "A").records,
              std::vector<std::string>{"192.0.2.6"});
}

TEST_F(Client, StopEndsAWaitEarlyAndNothingMoreIsSent) {
    first.on("slow.test", "*", {.action = Action::NoReply});
    second.on("slow.test", "A", {.answer = {"slow.test. 1 IN A 192.0.2.6"}});
    // A per-try timeout that would leave time for the second server, within a
    // lifetime far longer than the test may take.
    auto profile = profile_of({&first, &second}, 60);
    profile.timeout = 30;
    std::stop_source stop;
    std::thread stopper([&] {
        while (first.count("slow.test") == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = dns::resolve(profile, "slow.test", "A", stop.get_token());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(outcome.status, Status::Stopped);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(second.count("slow.test"), 0u);

    // Stopped before it starts: nothing goes out at all.
    first.clear_queries();
    EXPECT_EQ(dns::resolve(profile, "slow.test", "A", stop.get_token()).status, Status::Stopped);
    const auto raw = dns::raw_query(dns::Server{first.address(), first.port()}, "slow.test",
                                    "DNSKEY", 60, stop.get_token());
    EXPECT_FALSE(raw.ok);
    EXPECT_FALSE(raw.error.empty());
    EXPECT_TRUE(first.queries().empty());

    // A token that is never stopped changes nothing.
    EXPECT_EQ(dns::resolve(profile_of({&second}), "slow.test", "A", std::stop_source{}.get_token())
                  .records,
              std::vector<std::string>{"192.0.2.6"});
}

// A server that fails fast passes the question to the next server at once
// (the per-try timeout equals the lifetime, so a server wrongly taken for
// silent would use it all up and the next would never be asked); alone, it
// gives a failure naming the server and what it did.
TEST_F(Client, FailingServerPassesTheQuestionOnAtOnce) {
    struct Case {
        const char* label;
        quorvane::testing::Script script;
        std::string what; // after the server's name
    };
    const std::vector<Case> cases = {
        {"servfail", {.action = Action::ServFail}, " answered SERVFAIL"},
        {"refused", {.action = Action::Refused}, " answered REFUSED"},
        {"formerr-without-question",
         {.action = Action::FormErrWithoutQuestion},
         " answered FORMERR"},
        {"truncated-without-tcp",
         {.truncate_udp = true, .drop_tcp = true},
         ": TCP: Connection reset by peer"},
        {"cname-loop",
         {.answer = {"x.test. 1 IN CNAME y.x.test.", "y.x.test. 1 IN CNAME x.test."}},
         ": CNAME chain in the answer loops or is too long"},
        // Nothing listens on that loopback port: the kernel refuses at once.
        {"network-error", {}, ": Connection refused"},
    };
    second.on("x.test", "A", {.answer = {"x.test. 1 IN A 192.0.2.8"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const bool refused = std::string(c.label) == "network-error";
        first.on("x.test", "A", c.script);
        const std::string failing = refused ? "127.0.0.29:9" : first.endpoint();
        const auto alone = dns::ResolverProfile::from_servers({failing}, 2, 2);
        const auto both = dns::ResolverProfile::from_servers({failing, second.endpoint()}, 2, 2);

        const auto outcome = dns::resolve(alone, "x.test", "A");
        EXPECT_EQ(outcome.status, Status::Failure);
        EXPECT_EQ(outcome.message,
                  "All nameservers failed to answer the query x.test. IN A: " + failing + c.what);
        EXPECT_EQ(dns::resolve(both, "x.test", "A").records, std::vector<std::string>{"192.0.2.8"});
    }
}

// A probe over UDP hears every address, so a reply from another is named
// rather than taken for silence; a port nothing listens on still fails at
// once, as for a connected socket; what a probe carries beyond the question
// (an EDNS version, flags, an option, class CH) goes on the wire, and the
// reply's OPT record and question come back as the server wrote them.
TEST_F(Client, AProbeHearsEveryAddressAndCarriesWhatItIsGiven) {
    const auto server_of = [](const std::string& endpoint) { return *dns::parse_server(endpoint); };
    first.on("x.test", "SOA",
             {.answer = {"x.test. 1 IN SOA ns.x.test. h.x.test. 1 1 1 1 1"},
              .reply_from_other_address = true});
    const auto other = dns::probe(server_of(first.endpoint()), "x.test", "SOA", {}, 2.0);
    ASSERT_EQ(first.replies_from_other_address(), 1u) << "no reply was sent: nothing tested";
    ASSERT_EQ(other.status, dns::ProbeReply::Status::Reply) << other.error;
    EXPECT_EQ(other.source, "127.0.0.254");
    const auto own = dns::probe(server_of(second.endpoint()), "x.test", "SOA", {}, 2.0);
    ASSERT_EQ(own.status, dns::ProbeReply::Status::Reply) << own.error;
    EXPECT_EQ(own.source, "");

    const auto start = std::chrono::steady_clock::now();
    const auto closed = dns::probe(server_of("127.0.0.29:9"), "x.test", "SOA", {}, 5.0);
    EXPECT_EQ(closed.status, dns::ProbeReply::Status::Failed);
    EXPECT_NE(closed.error.find("Connection refused"), std::string::npos) << closed.error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    second.on("x.test", "SOA", {.echo_edns_options = true, .echo_edns_flags = true});
    dns::ProbeOptions odd;
    odd.edns_flags = 0x0101;
    odd.edns_option = 65001;
    const auto echoed = dns::probe(server_of(second.endpoint()), "X.tEsT", "SOA", odd, 2.0);
    ASSERT_EQ(echoed.status, dns::ProbeReply::Status::Reply) << echoed.error;
    EXPECT_EQ(echoed.header.edns_flags, 0x0101);
    EXPECT_EQ(echoed.header.edns_options, std::vector<std::uint16_t>{65001});
    EXPECT_EQ(echoed.header.edns_payload, 1232);
    EXPECT_EQ(echoed.header.question, "X.tEsT.");
    odd = {};
    odd.edns_version = 1;
    const auto badvers = dns::probe(server_of(second.endpoint()), "x.test", "SOA", odd, 2.0);
    EXPECT_EQ(badvers.header.rcode, "BADVERS");
    EXPECT_EQ(badvers.header.edns_version, 0);
    odd = {};
    odd.chaos = true;
    second.on("version.bind", "TXT", {.answer = {"version.bind. 0 CH TXT \"v\""}});
    const auto chaos = dns::probe(server_of(second.endpoint()), "version.bind", "TXT", odd, 2.0);
    ASSERT_EQ(chaos.status, dns::ProbeReply::Status::Reply) << chaos.error;
    ASSERT_EQ(chaos.answer.size(), 1u);
    EXPECT_EQ(chaos.answer[0].records, std::vector<std::string>{"\"v\""});
}

TEST_F(Client, InternationalNameIsSentAsALabelAndBadNamesSendNothing) {
    (void)dns::resolve(profile_of({&first}), "bücher.test", "A");
    ASSERT_EQ(first.queries().size(), 1u);
    EXPECT_EQ(first.queries()[0].name, "xn--bcher-kva.test.");

    first.clear_queries();
    const auto outcome = dns::resolve(profile_of({&first}), "a..test", "A");
    EXPECT_EQ(outcome.status, Status::NotAsked);
    EXPECT_EQ(outcome.message, "Invalid domain name 'a..test': empty label");
    EXPECT_TRUE(first.queries().empty());
}

TEST(SystemConfiguration, ReadsNameserversOnly) {
    const std::string path = ::testing::TempDir() + "/resolv-test.conf";
    {
        std::ofstream out(path);
        out << "# comment\nsearch corp.example\ndomain corp.example\nnameserver 127.0.0.41\n"
               "options ndots:5\nnameserver ::1\nnameserver not-an-address\n"
               // Link-local with a zone by name and by index; an unknown zone.
               "nameserver fe80::1%lo\nnameserver fe80::2%1\nnameserver fe80::3%nosuchif\n";
    }
    const auto profile = dns::ResolverProfile::from_system(path, 2, 2);
    EXPECT_EQ(profile.servers,
              (std::vector<dns::Server>{
                  {"127.0.0.41", 53}, {"::1", 53}, {"fe80::1%lo", 53}, {"fe80::2%1", 53}}));

    // Only unusable servers: the message names them.
    {
        std::ofstream out(path);
        out << "nameserver fe80::3%nosuchif\n";
    }
    try {
        (void)dns::ResolverProfile::from_system(path, 2, 2);
        ADD_FAILURE() << "no error";
    } catch (const dns::ResolverConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("no usable nameservers (not an address: "
                                             "fe80::3%nosuchif)"),
                  std::string::npos)
            << e.what();
    }
    std::remove(path.c_str());

    EXPECT_THROW(dns::ResolverProfile::from_system("/nonexistent/resolv.conf", 2, 2),
                 dns::ResolverConfigError);
    EXPECT_THROW(dns::ResolverProfile::from_system(
                     quorvane::testing::fixture_path("empty-resolv.conf"), 2, 2),
                 dns::ResolverConfigError);
}

TEST_F(Client, RawQueryGivesTheAnswerAsRecordSets) {
    first.on("signed.test", "DNSKEY",
             {.answer = {"signed.test. 1 IN DNSKEY 257 3 13 AAAA",
                         "signed.test. 1 IN RRSIG DNSKEY 13 2 1 20300101000000 20200101000000 1 "
                         "signed.test. AAAA",
                         "signed.test. 1 IN DNSKEY 256 3 13 BBBB"}});
    const auto outcome =
        dns::raw_query(dns::Server{first.address(), first.port()}, "signed.test", "DNSKEY", 1);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(outcome.answer.size(), 2u);
    EXPECT_EQ(outcome.answer[0].type, "DNSKEY");
    EXPECT_EQ(outcome.answer[0].records,
              (std::vector<std::string>{"257 3 13 AAAA", "256 3 13 BBBB"}));
    EXPECT_EQ(outcome.answer[1].type, "RRSIG");
    const auto queries = first.queries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_TRUE(queries[0].dnssec_ok);
    EXPECT_TRUE(queries[0].recursion_desired);
}

TEST_F(Client, RawQueryAdvertisesRoomForBigKeySetsAndFallsBackToTcpOnce) {
    // About 2,300 bytes: more than resolutions take over UDP, less than 4,096.
    std::vector<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        keys.push_back("big.test. 1 IN DNSKEY 257 3 8 " + std::string(740, 'A'));
    }
    first.on("big.test", "DNSKEY", {.answer = keys});
    first.on("huge.test", "DNSKEY", {.answer = keys, .truncate_udp = true});
    const dns::Server server{first.address(), first.port()};

    const auto big = dns::raw_query(server, "big.test", "DNSKEY", 1);
    ASSERT_TRUE(big.ok) << big.error;
    EXPECT_EQ(big.answer.at(0).records.size(), 4u);
    const auto huge = dns::raw_query(server, "huge.test", "DNSKEY", 1);
    ASSERT_TRUE(huge.ok) << huge.error;
    EXPECT_EQ(huge.answer.at(0).records.size(), 4u);

    std::vector<std::pair<std::string, bool>> asked;
    for (const auto& q : first.queries()) {
        asked.emplace_back(q.name, q.tcp);
    }
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{
                         {"big.test.", false}, {"huge.test.", false}, {"huge.test.", true}}));
}

TEST_F(Client, RawQueryFailures) {
    first.on("silent.test", "*", {.action = Action::NoReply});
    first.on("notcp.test", "*", {.truncate_udp = true, .drop_tcp = true});
    // Only a reply naming the question counts: this one is ignored until the
    // time runs out.
    first.on("old.test", "*", {.action = Action::FormErrWithoutQuestion});
    const dns::Server server{first.address(), first.port()};
    const std::string in_time = "No reply from " + server.text() + " in time";

    EXPECT_EQ(dns::raw_query(server, "old.test", "DS", 0.2).error, in_time);
    EXPECT_EQ(dns::raw_query(server, "silent.test", "DS", 0.2).error, in_time);
    EXPECT_EQ(dns::raw_query(server, "notcp.test", "DS", 0.5).error,
              server.text() + ": TCP: Connection reset by peer");
    EXPECT_EQ(dns::raw_query(server, "a..test", "DS", 0.5).error,
              "Invalid domain name 'a..test': empty label");
    // Once each; the truncated one once more over TCP; the bad name never.
    EXPECT_EQ(first.count("silent.test"), 1u);
    EXPECT_EQ(first.count("notcp.test"), 2u);
    EXPECT_EQ(first.count("a..test"), 0u);
}

} // namespace

// Every probe of one server goes out before any reply comes back (the
// server holds its replies until all have arrived, which a sender that waits
// for each before the next would never get past), and each takes only the
// reply to its own question, whatever the server's habits: over UDP or TCP,
// in pieces, after a decoy, from another address, or not at all.
TEST_F(Client, ProbesOfOneServerGoOutTogetherAndEachGetsItsOwnReply) {
    using quorvane::testing::Script;
    using PS = dns::ProbeReply::Status;
    struct Case {
        const char* name;
        Script script;
        bool tcp;
        PS status;
    };
    const std::vector<Case> cases = {
        {"udp.test", {}, false, PS::Reply},
        {"tcp.test", {}, true, PS::Reply},
        {"pieces.test", {.tcp_in_pieces = true}, true, PS::Reply},
        {"decoy.test", {.wrong_id_first = true}, false, PS::Reply},
        {"forged.test", {.malformed_first = true}, false, PS::Reply},
        {"elsewhere.test", {.reply_from_other_address = true}, false, PS::Reply},
        {"silent.test", {.action = Action::NoReply}, false, PS::Timeout},
        {"notcp.test", {.drop_tcp = true}, true, PS::Failed},
        {"truncated.test", {.truncate_udp = true}, false, PS::Reply},
    };
    std::vector<dns::Probe> probes;
    for (const auto& c : cases) {
        Script script = c.script;
        script.answer = {std::string(c.name) + ". 1 IN TXT \"" + c.name + "\""};
        first.on(c.name, "TXT", script);
        probes.push_back({c.name, "TXT", {.tcp = c.tcp}});
    }
    first.hold_replies();
    std::vector<dns::ProbeReply> replies;
    std::thread asker([&] {
        replies = dns::probe_all(dns::Server{first.address(), first.port()}, probes, 2.0);
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first.queries().size() < cases.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::size_t arrived = first.queries().size();
    first.release_replies();
    asker.join();
    EXPECT_EQ(arrived, cases.size());
    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replies[i].status, c.status) << replies[i].error;
        if (c.status != PS::Reply) {
            continue;
        }
        // A reply from another address is taken, and says where it came from.
        EXPECT_EQ(replies[i].source.empty(), !c.script.reply_from_other_address);
        const bool truncated = c.script.truncate_udp;
        EXPECT_EQ(replies[i].truncated, truncated);
        if (!truncated) {
            ASSERT_EQ(replies[i].answer.size(), 1u);
            EXPECT_EQ(replies[i].answer[0].records,
                      std::vector<std::string>{"\"" + std::string(c.name) + "\""});
        }
    }
}

// A gate that holds one server's questions back sends each in its turn, each
// with its whole time limit from then on; once one over UDP has run out of
// time, the rest are not sent, and say so. A reply that came in time while
// the sender waited for the next turn is taken, however long that wait.
TEST_F(Client, PacedProbesStopGoingToAServerThatLetOneRunOutOfTime) {
    const dns::Server server{first.address(), first.port()};
    std::vector<dns::Probe> probes;
    for (int i = 0; i < 10; ++i) {
        probes.push_back({"q" + std::to_string(i) + ".test", "A"});
    }
    {
        SCOPED_TRACE("silent");
        first.set_default({.action = Action::NoReply});
        dns::QueryGate gate(0, {{server.text(), 20.0}}); // a turn every 50 ms
        const auto replies = dns::probe_all(server, probes, 0.1, {}, &gate);
        const std::size_t sent = first.queries().size();
        EXPECT_GE(sent, 2u);
        EXPECT_LT(sent, probes.size()); // the last turn comes 450 ms after the first
        for (std::size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(replies[i].status, dns::ProbeReply::Status::Timeout);
            EXPECT_EQ(replies[i].error == dns::not_asked_error(server), i >= sent) << i;
        }
    }
    {
        SCOPED_TRACE("each answered after 50 ms, the next turn 250 ms on");
        first.clear_queries();
        first.set_default({.delay = std::chrono::milliseconds(50)});
        dns::QueryGate gate(0, {{server.text(), 4.0}});
        const std::vector<dns::Probe> three(probes.begin(), probes.begin() + 3);
        const auto replies = dns::probe_all(server, three, 0.2, {}, &gate);
        EXPECT_EQ(first.queries().size(), three.size());
        for (const auto& reply : replies) {
            EXPECT_EQ(reply.status, dns::ProbeReply::Status::Reply) << reply.error;
        }
    }
}
