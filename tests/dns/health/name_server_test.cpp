// Zone health's name server cases against scripted loopback servers: how
// each server keeps to the protocol beyond the SOA it serves (where its
// replies come from, EDNS it does not know, AAAA questions, names outside its
// zones, letter case, its software version), one planted fault at a time.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dns/client/query_gate.h"
#include "dns/health/zone_health.h"
#include "dns/session.h"
#include "evidence/evidence.h"
#include "support/dns_test_world.h"

using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::Finding;
using quorvane::dns::health::Grade;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;

namespace {

const std::string ZONE = "z.test";
const std::string SOA = ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE +
                        ". 2026121601 7200 900 1209600 3600";

// A zone served by auth1 (ns1, 127.0.0.15) and auth2 (ns2, 127.0.0.16),
// both well, with a null MX; the root, its parent here, delegates it with glue. soa is what
// auth2 answers for the zone's SOA (every SOA question, in any letter case,
// with any EDNS).
void serve_zone(DnsTestWorld& world, Script soa = {}) {
    world.delegate(ZONE);
    const std::vector<std::string> ns = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                         ZONE + ". 300 IN NS ns2." + ZONE + "."};
    const std::vector<std::string> glue = {"ns1." + ZONE + ". 300 IN A 127.0.0.15",
                                           "ns2." + ZONE + ". 300 IN A 127.0.0.16"};
    world.root.on(ZONE, "NS", {.answer = ns, .additional = glue});
    soa.answer = {SOA};
    for (auto* server : {&world.auth1, &world.auth2}) {
        server->on("ns1." + ZONE, "A", {.answer = {glue[0]}});
        server->on("ns2." + ZONE, "A", {.answer = {glue[1]}});
        server->on(ZONE, "SOA", server == &world.auth2 ? soa : Script{.answer = {SOA}});
        server->on(ZONE, "NS", {.answer = ns});
        server->on(ZONE, "MX", {.answer = {ZONE + ". 300 IN MX 0 ."}}); // takes no mail
    }
    // The resolvers give each server's address its NS name as its reverse name.
    for (auto* resolver : {&world.primary1, &world.primary2}) {
        resolver->on("15.0.0.127.in-addr.arpa", "PTR",
                     {.answer = {"15.0.0.127.in-addr.arpa. 300 IN PTR ns1." + ZONE + "."}});
        resolver->on("16.0.0.127.in-addr.arpa", "PTR",
                     {.answer = {"16.0.0.127.in-addr.arpa. 300 IN PTR ns2." + ZONE + "."}});
    }
}

std::vector<Finding> of(const std::vector<Finding>& findings, const std::string& id) {
    std::vector<Finding> out;
    for (const auto& f : findings) {
        if (f.id == id) {
            out.push_back(f);
        }
    }
    return out;
}

// Each fault, planted in ns2 alone, is one finding of its check naming ns2,
// and every other check of these cases passes (the loopback world's one
// network aside, and what an unsigned zone gives as INFO).
TEST(NameServer, EachPlantedFaultIsOneFindingOfItsCheckNamingItsServer) {
    struct Case {
        std::string label;
        Script soa; // ns2's SOA answer
        std::function<void(ScriptedDnsServer&)> plant;
        std::string id;
        Grade grade;
        std::string message;
    };
    const auto nothing = [](ScriptedDnsServer&) {};
    const std::vector<Case> cases = {
        {"answers FORMERR without EDNS to a query with EDNS",
         {.formerr_on_edns = true},
         nothing,
         "edns",
         Grade::Warn,
         "answers only without EDNS: with it, it answered FORMERR"},
        {"refuses a query with EDNS",
         {.refused_on_edns = true},
         nothing,
         "edns",
         Grade::Fail,
         "breaks on EDNS: with it, it answered REFUSED, without it answers"},
        {"replies from another address",
         {.reply_from_other_address = true},
         nothing,
         "same-source",
         Grade::Fail,
         "ns2.z.test (127.0.0.16) replies from 127.0.0.254, not the address asked"},
        {"answers an unknown EDNS version as if it were 0",
         {.ignore_edns_version = true},
         nothing,
         "edns-version",
         Grade::Warn,
         "asked with EDNS version 1, answered NOERROR, not BADVERS"},
        {"echoes an unknown EDNS option",
         {.echo_edns_options = true},
         nothing,
         "edns-options",
         Grade::Warn,
         "asked with an unknown EDNS option, echoed the option (code 65001)"},
        {"echoes an unassigned EDNS flag",
         {.echo_edns_flags = true},
         nothing,
         "edns-flags",
         Grade::Warn,
         "set unassigned flags (0x0001) in its reply"},
        {"truncates without EDNS",
         {},
         [](ScriptedDnsServer& s) {
             s.on(ZONE, "DNSKEY", {.truncate_udp = true, .truncated_without_edns = true});
         },
         "edns-truncated",
         Grade::Warn,
         "asked with EDNS and 512 bytes, truncated its reply to the DNSKEY set without EDNS"},
        {"offers a payload below 512",
         {.edns_payload = 256},
         nothing,
         "edns-payload",
         Grade::Warn,
         "offers a UDP payload of 256 octets, below 512"},
        {"offers a payload above 4096",
         {.edns_payload = 8192},
         nothing,
         "edns-payload",
         Grade::Info,
         "offers a UDP payload of 8192 octets, above 4096"},
        {"refuses AAAA questions",
         {},
         [](ScriptedDnsServer& s) { s.on(ZONE, "AAAA", {.action = Action::Refused}); },
         "aaaa",
         Grade::Fail,
         "asked for the apex's AAAA records, answered REFUSED"},
        {"drops AAAA questions",
         {},
         [](ScriptedDnsServer& s) { s.on(ZONE, "AAAA", {.action = Action::NoReply}); },
         "aaaa",
         Grade::Fail,
         "asked for the apex's AAAA records, did not answer"},
        {"refers a name outside its zones to the root",
         {},
         [](ScriptedDnsServer& s) {
             s.on(".", "NS", {.authority = {". 300 IN NS a.root.test."}, .authoritative = false});
         },
         "upward-referral",
         Grade::Warn,
         "answers a question outside its zones with a referral to the root"},
        {"echoes the question in another case",
         {.swap_question_case = true},
         nothing,
         "qname-case",
         Grade::Warn,
         "asked for Z.tEsT., echoes it as z.TeSt."},
        {"compares names by their case",
         {.nxdomain_for_capitals = true},
         nothing,
         "qname-case",
         Grade::Fail,
         "asked for Z.tEsT., answered NXDOMAIN: names compare without regard"},
        {"tells its software version",
         {},
         [](ScriptedDnsServer& s) {
             s.on("version.bind", "TXT", {.answer = {"version.bind. 0 CH TXT \"Srv\" \" 9.1\""}});
         },
         "software-version",
         Grade::Info,
         "says, for CH TXT version.bind, \"Srv 9.1\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        world.time_scale = DnsTestWorld::SHORT;
        serve_zone(world, c.soa);
        c.plant(world.auth2);
        const auto health = check_zone_health(world.core(), ZONE);
        const auto found = of(health.findings, c.id);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        EXPECT_EQ(found[0].server, "ns2.z.test");
        EXPECT_EQ(found[0].address, "127.0.0.16");
        for (const auto& f : health.findings) {
            if (f.id != c.id && f.id != "ns-diversity" && f.id != "ds-match" &&
                f.id != "dnssec-algorithms" && f.id != "nsec3-params" &&
                f.id != "signature-lifetimes" && f.id != "dnssec-signing" &&
                f.id != "cds-cdnskey" && f.id != "nsec-denial") {
                EXPECT_EQ(f.level, Grade::Pass) << f.id << ": " << f.message;
            }
        }
    }
}

// A server that drops a question it does not understand is named for that,
// and is not taken for dead: the job still asks it everything else. One
// that drops an ordinary question is dead, and asked nothing more.
TEST(NameServer, AServerThatDropsAnUnknownEdnsVersionIsNotTakenForDead) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    serve_zone(world, {.drop_unknown_edns_version = true});
    world.auth2.on("dead." + ZONE, "TXT", {.action = Action::NoReply});
    const quorvane::dns::Session session = world.session();
    const quorvane::dns::Server ns2{world.auth2.address(), world.auth2.port()};
    using Status = quorvane::dns::ProbeReply::Status;
    const double limit = 0.2;
    EXPECT_EQ(session.probe(ns2, ZONE, "SOA", {.edns_version = 1}, limit).status, Status::Timeout);
    const auto after = session.probe(ns2, ZONE, "SOA", {}, limit);
    EXPECT_EQ(after.status, Status::Reply) << after.error;
    EXPECT_EQ(session.probe(ns2, "dead." + ZONE, "TXT", {}, limit).status, Status::Timeout);
    const std::size_t asked = world.auth2.queries().size();
    const auto skipped = session.probe(ns2, ZONE, "NS", {}, limit);
    EXPECT_EQ(skipped.status, Status::Timeout);
    EXPECT_NE(skipped.error.find("not asked"), std::string::npos) << skipped.error;
    EXPECT_EQ(world.auth2.queries().size(), asked);
}

// The questions that carry what a server must ignore, and the one in mixed
// case, go on the wire as put, and the evidence of a report keeps them
// apart: replayed with nothing sent, the report is the same.
TEST(NameServer, TheUnusualQuestionsAreRecordedApartAndReplayAlike) {
    namespace ev = quorvane::evidence;
    DnsTestWorld world;
    serve_zone(world, {.reply_from_other_address = true, .echo_edns_options = true});
    auto recording = ev::Evidence::recording({});
    quorvane::dns::Session session = world.session();
    session.gate = std::make_shared<quorvane::dns::QueryGate>(0);
    session.gate->set_evidence(recording);
    const auto first = check_zone_health(quorvane::dns::DNSCore(world.options(), session), ZONE);

    const ev::Document document = recording->document();
    bool version = false, option = false, flags = false, chaos = false, from = false;
    for (const auto& e : document.exchanges) {
        version = version || e.question.edns_version == 1;
        option = option || e.question.edns_options == std::vector<int>{65001};
        flags = flags || e.question.edns_flags == 1;
        chaos = chaos || (e.question.klass == "CH" && e.question.name == "version.bind.");
        from = from || e.from == "127.0.0.254";
    }
    EXPECT_TRUE(version && option && flags && chaos && from);
    const auto again = ev::parse(ev::to_text(document));
    ASSERT_TRUE(std::holds_alternative<ev::Document>(again));

    quorvane::dns::Session replay = world.session();
    replay.gate = std::make_shared<quorvane::dns::QueryGate>(0);
    replay.gate->set_evidence(ev::Evidence::replaying(std::get<ev::Document>(again)));
    world.auth1.clear_queries();
    world.auth2.clear_queries();
    const auto second = check_zone_health(quorvane::dns::DNSCore(world.options(), replay), ZONE);
    EXPECT_TRUE(world.auth1.queries().empty() && world.auth2.queries().empty());
    ASSERT_EQ(second.findings.size(), first.findings.size());
    for (std::size_t i = 0; i < first.findings.size(); ++i) {
        EXPECT_EQ(second.findings[i].message, first.findings[i].message);
    }
    EXPECT_EQ(of(second.findings, "same-source")[0].level, Grade::Fail);
    EXPECT_EQ(of(second.findings, "edns-options")[0].level, Grade::Warn);
}

} // namespace
