// Zone health against scripted loopback servers: a clean zone, then one
// planted fault at a time, each found by its check and named with the server
// that has it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dns/health/checks.h"
#include "dns/health/delegation_view.h"
#include "dns/health/evidence.h"
#include "dns/health/zone_health.h"
#include "findings/finding.h"
#include "findings/profile.h"
#include "support/dns_test_world.h"
#include "support/dnssec_signer.h"

using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::collect_evidence;
using quorvane::dns::health::delegation_of;
using quorvane::dns::health::Finding;
using quorvane::dns::health::Grade;
using quorvane::dns::health::ipv6_network;
using quorvane::dns::health::ipv6_network48;
using quorvane::dns::health::judge_zone_health;
using quorvane::dns::health::serial_ahead;
using quorvane::dns::health::server_answers;
using quorvane::dns::health::zone_health_report;
using quorvane::dns::health::ZoneHealth;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::SigningKey;
using quorvane::testing::TempFile;

namespace {

const std::string ZONE = "z.test";

// The zone's SOA record with the given serial and timers (refresh, retry,
// expire, minimum).
std::string soa_with(unsigned long serial, const std::array<unsigned long, 4>& timers) {
    std::string out =
        ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE + ". " + std::to_string(serial);
    for (const unsigned long timer : timers) {
        out += " " + std::to_string(timer);
    }
    return out;
}

std::string soa(unsigned long serial, unsigned long refresh = 7200) {
    return soa_with(serial, {refresh, 900, 1209600, 3600});
}

std::vector<std::string> ns_set(const std::vector<std::string>& hosts) {
    std::vector<std::string> out;
    for (const auto& host : hosts) {
        out.push_back(ZONE + ". 300 IN NS " + host + "." + ZONE + ".");
    }
    return out;
}

std::vector<std::string> glue(const std::vector<std::string>& hosts) {
    std::vector<std::string> out;
    for (const auto& host : hosts) {
        out.push_back(host + "." + ZONE + ". 300 IN A 127.0.0." + (host == "ns1" ? "15" : "16"));
    }
    return out;
}

// A zone served by auth1 (ns1) and auth2 (ns2), both well (their addresses
// with their names as reverse names), with a null MX
// (it takes no mail); the root, its parent here, answers for the zone's NS
// set with the glue beside it.
void serve_zone(DnsTestWorld& world) {
    world.delegate(ZONE);
    world.root.on(ZONE, "NS",
                  {.answer = ns_set({"ns1", "ns2"}), .additional = glue({"ns1", "ns2"})});
    for (auto* server : {&world.auth1, &world.auth2}) {
        server->on("ns1." + ZONE, "A", {.answer = {"ns1." + ZONE + ". 300 IN A 127.0.0.15"}});
        server->on("ns2." + ZONE, "A", {.answer = {"ns2." + ZONE + ". 300 IN A 127.0.0.16"}});
        server->on(ZONE, "SOA", {.answer = {soa(2026121601)}});
        server->on(ZONE, "NS",
                   {.answer = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                               ZONE + ". 300 IN NS ns2." + ZONE + "."}});
        server->on(ZONE, "MX", {.answer = {ZONE + ". 300 IN MX 0 ."}});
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

TEST(ZoneHealth, ACleanZonePassesEveryCheck) {
    DnsTestWorld world;
    serve_zone(world);
    const auto health = check_zone_health(world.core(), ZONE);
    std::vector<std::string> ids;
    for (const auto& f : health.findings) {
        ids.push_back(f.id);
        // Both servers share 127.0.0.0/24 here: the one warning a loopback
        // world can't avoid. The zone is unsigned: no DS to match, no key
        // to judge.
        EXPECT_EQ(f.level, f.id == "ns-diversity" ? Grade::Warn
                           : f.id == "ds-match" || f.id == "dnssec-algorithms" ||
                                   f.id == "nsec3-params" || f.id == "signature-lifetimes" ||
                                   f.id == "dnssec-signing" || f.id == "cds-cdnskey" ||
                                   f.id == "nsec-denial"
                               ? Grade::Info
                               : Grade::Pass)
            << f.message;
    }
    // Every check of the engine's list, in its order.
    std::vector<std::string> every_check;
    for (const auto& check : quorvane::dns::health::checks()) {
        every_check.emplace_back(check.id);
    }
    // ns-special-use gives a line per loopback server.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids, every_check);
    const auto lines = zone_health_report(health);
    EXPECT_EQ(lines.front(), "=== Zone Health for z.test ===");
    EXPECT_EQ(lines[4], "ns-match: PASS \u2014 the delegation at the root and the zone give the "
                        "same 2 name servers");
    EXPECT_EQ(lines[9], "authoritative: PASS \u2014 all 2 servers answer the SOA with the AA bit");
    EXPECT_EQ(lines[10], "serials: PASS \u2014 every server serves serial 2026121601");
    // One line per loopback server, which the lab profile the world grades
    // by passes.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ns-special-use: PASS \u2014 ns1.z.test (127.0.0.15) is in 127.0.0.0/8, "
                        "loopback (RFC 1122), which the Internet can't reach"),
              lines.end());
}

// The delegation as a reader sees it: the parent, each NS name with its
// addresses, each address graded by the worst finding about it; and what a
// server answered to each question, status, RCODE and flags included.
TEST(ZoneHealth, TheDelegationGradesEachServerAndListsWhatItAnswered) {
    DnsTestWorld world;
    serve_zone(world);
    world.auth2.on(ZONE, "SOA", {.action = Action::Refused});
    const auto evidence = collect_evidence(world.core(), ZONE);
    const auto health = judge_zone_health(evidence, quorvane::testing::lab_profile());
    const auto delegation = delegation_of(evidence, health.findings);
    EXPECT_EQ(delegation.parent_zone, "");
    EXPECT_FALSE(delegation.parent_servers.empty());
    ASSERT_EQ(delegation.names.size(), 2u);
    EXPECT_EQ(delegation.names[1].name, "ns2.z.test");
    EXPECT_TRUE(delegation.names[1].at_parent);
    EXPECT_TRUE(delegation.names[1].glued);
    ASSERT_EQ(delegation.names[1].servers.size(), 1u);
    const auto& ns2 = delegation.names[1].servers[0];
    EXPECT_EQ(ns2.address, "127.0.0.16");
    EXPECT_EQ(ns2.grade, Grade::Fail);
    EXPECT_TRUE(std::any_of(ns2.findings.begin(), ns2.findings.end(), [](const std::string& f) {
        return f.starts_with("FAIL authoritative: ");
    }));
    // Sharing the /24 with ns2 is a finding about the set, not about ns1.
    EXPECT_EQ(delegation.names[0].servers.at(0).grade, Grade::Pass);

    const auto refused = server_answers(evidence, ns2.server);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0].question, "z.test. SOA");
    EXPECT_EQ(refused[0].transport, "UDP, EDNS");
    EXPECT_EQ(refused[0].status, "reply");
    EXPECT_EQ(refused[0].rcode, "REFUSED");
    const auto answered = server_answers(evidence, delegation.names[0].servers[0].server);
    EXPECT_EQ(answered[0].rcode, "NOERROR");
    EXPECT_NE(answered[0].flags.find("aa"), std::string::npos);
    EXPECT_EQ(answered[0].records,
              (std::vector<std::string>{"z.test. SOA ns1.z.test. hostmaster.z.test. 2026121601 "
                                        "7200 900 1209600 3600"}));
    EXPECT_TRUE(server_answers(evidence, evidence.servers.size()).empty());
}

// Every probe goes through the job's session and its memory: a second check
// of the same zone within the job sends nothing, and reads what the first
// one read. A job of its own asks again.
TEST(ZoneHealth, ASecondCheckInTheSameJobAsksNothingAgain) {
    DnsTestWorld world;
    serve_zone(world);
    const quorvane::dns::DNSCore core(world.options(), world.runtime.session());
    const auto first = zone_health_report(check_zone_health(core, ZONE));
    const auto asked = [&world] {
        std::size_t n = 0;
        for (const ScriptedDnsServer* s : {&world.root, &world.auth1, &world.auth2, &world.primary1,
                                           &world.primary2, &world.system}) {
            n += s->queries().size();
        }
        return n;
    };
    const std::size_t once = asked();
    EXPECT_GT(once, 0u);
    EXPECT_EQ(zone_health_report(check_zone_health(core, ZONE)), first);
    EXPECT_EQ(asked(), once);
    const quorvane::dns::DNSCore next_job(world.options(), world.runtime.session());
    EXPECT_EQ(zone_health_report(check_zone_health(next_job, ZONE)), first);
    EXPECT_GT(world.auth2.count(ZONE, "AXFR"), 1u);
}

// One fault at a time on ns2 (127.0.0.16): the check that finds it, its
// grade, and the server it names.
TEST(ZoneHealth, EachPlantedFaultIsFoundAndNamesItsServer) {
    struct Case {
        std::string label;
        std::function<void(DnsTestWorld&)> plant;
        std::string id;
        Grade grade;
        std::string message; // what the finding's message holds
        bool names_ns2 = true;
        std::string also{}; // a check the fault trips too
    };
    const std::vector<Case> cases = {
        {"refused", [](DnsTestWorld& w) { w.auth2.on(ZONE, "SOA", {.action = Action::Refused}); },
         "authoritative", Grade::Fail, "ns2.z.test (127.0.0.16) answered REFUSED"},
        {"no AA",
         [](DnsTestWorld& w) {
             w.auth2.on(ZONE, "SOA", {.answer = {soa(2026121601)}, .authoritative = false});
         },
         "authoritative", Grade::Fail, "without the AA bit"},
        {"silent", [](DnsTestWorld& w) { w.auth2.on(ZONE, "SOA", {.action = Action::NoReply}); },
         "authoritative", Grade::Fail, "ns2.z.test (127.0.0.16) did not answer"},
        {"serial behind",
         [](DnsTestWorld& w) { w.auth2.on(ZONE, "SOA", {.answer = {soa(2026121500)}}); }, "serials",
         Grade::Warn, "serves serial 2026121500, 101 behind 2026121601"},
        {"serial behind across the wrap",
         [](DnsTestWorld& w) {
             w.auth1.on(ZONE, "SOA", {.answer = {soa(1)}});
             w.auth2.on(ZONE, "SOA", {.answer = {soa(4294967295UL)}});
         },
         "serials", Grade::Warn, "ns2.z.test (127.0.0.16) serves serial 4294967295, 2 behind 1"},
        {"no TCP",
         [](DnsTestWorld& w) {
             w.auth2.on(ZONE, "SOA", {.answer = {soa(2026121601)}, .drop_tcp = true});
         },
         "tcp", Grade::Fail, "ns2.z.test (127.0.0.16) over TCP"},
        {"open resolver",
         [](DnsTestWorld& w) {
             w.auth2.on(".", "SOA",
                        {.answer = {". 300 IN SOA a.root. b.root. 1 1800 900 604800 86400"}});
         },
         "open-resolver", Grade::Fail, "answers recursive questions"},
        {"zone transfer",
         [](DnsTestWorld& w) { w.auth2.on(ZONE, "AXFR", {.answer = {soa(2026121601)}}); }, "axfr",
         Grade::Warn, "hands the whole zone to anyone"},
        {"SOA timers",
         [](DnsTestWorld& w) {
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "SOA", {.answer = {soa(2026121601, 60)}});
             }
         },
         "soa-timers", Grade::Warn, "refresh 60 s is outside 1200 to 43200 s (RFC 1912", false},
        {"apex alias",
         [](DnsTestWorld& w) {
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "CNAME", {.answer = {ZONE + ". 300 IN CNAME elsewhere.test."}});
             }
         },
         "cname", Grade::Fail, "the apex z.test is an alias (CNAME to elsewhere.test)", false},
        {"single name server",
         [](DnsTestWorld& w) {
             w.root.on(ZONE, "NS", {.answer = ns_set({"ns1"}), .additional = glue({"ns1"})});
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "NS", {.answer = ns_set({"ns1"})});
             }
         },
         "ns-count", Grade::Fail, "a single name server, ns1.z.test", false},
        {"zone names a server the parent does not",
         [](DnsTestWorld& w) {
             w.root.on(ZONE, "NS", {.answer = ns_set({"ns1"}), .additional = glue({"ns1"})});
         },
         "ns-match", Grade::Warn,
         "ns2.z.test in the zone's own NS set but not in the delegation at the root", false},
        {"no glue",
         [](DnsTestWorld& w) {
             w.root.on(ZONE, "NS", {.answer = ns_set({"ns1", "ns2"}), .additional = glue({"ns1"})});
         },
         "glue", Grade::Fail, "the delegation at the root has no glue for ns2.z.test", false},
        {"glue differs from the zone",
         [](DnsTestWorld& w) {
             w.root.on(ZONE, "NS",
                       {.answer = ns_set({"ns1", "ns2"}),
                        .additional = {"ns1." + ZONE + ". 300 IN A 127.0.0.15",
                                       "ns2." + ZONE + ". 300 IN A 127.0.0.15"}});
             // The shared address has both names as its reverse names.
             for (auto* resolver : {&w.primary1, &w.primary2}) {
                 resolver->on(
                     "15.0.0.127.in-addr.arpa", "PTR",
                     {.answer = {"15.0.0.127.in-addr.arpa. 300 IN PTR ns1." + ZONE + ".",
                                 "15.0.0.127.in-addr.arpa. 300 IN PTR ns2." + ZONE + "."}});
             }
         },
         "glue", Grade::Fail,
         "the glue for ns2.z.test at the parent is 127.0.0.15, the zone gives 127.0.0.16", false,
         "ns-addresses"}, // both names at the one address the glue gives
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        world.time_scale = DnsTestWorld::SHORT;
        serve_zone(world);
        c.plant(world);
        const auto health = check_zone_health(world.core(), ZONE);
        const auto found = of(health.findings, c.id);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        if (c.names_ns2) {
            EXPECT_EQ(found[0].server, "ns2.z.test");
            EXPECT_EQ(found[0].address, "127.0.0.16");
        }
        // The one fault and nothing else (but the loopback network's).
        for (const auto& f : health.findings) {
            if (f.id != c.id && f.id != c.also && f.id != "ns-diversity" && f.id != "tcp" &&
                f.id != "edns" && f.id != "serials" && f.id != "ds-match" && f.id != "ns-count" &&
                f.id != "dnssec-algorithms" && f.id != "nsec3-params" &&
                f.id != "signature-lifetimes" && f.id != "dnssec-signing" &&
                f.id != "cds-cdnskey" && f.id != "nsec-denial") {
                EXPECT_EQ(f.level, Grade::Pass) << f.id << ": " << f.message;
            }
        }
    }
}

// The parent is found by walking down from the root: the root refers the
// question to the servers of test., whose referral holds the delegation.
TEST(ZoneHealth, TheDelegationIsReadFromEveryServerOfTheParentFoundFromTheRoot) {
    DnsTestWorld world;
    serve_zone(world);
    ScriptedDnsServer tld{"127.0.0.18", world.auth1.port()};
    world.root.on(ZONE, "NS",
                  {.authority = {"test. 300 IN NS ns.tld.test."},
                   .additional = {"ns.tld.test. 300 IN A 127.0.0.18"},
                   .authoritative = false});
    tld.on(ZONE, "NS",
           {.authority = ns_set({"ns1", "ns2", "ns3"}),
            .additional = glue({"ns1", "ns2"}),
            .authoritative = false});
    world.primary1.on("ns3." + ZONE, "A", {.answer = {"ns3." + ZONE + ". 300 IN A 127.0.0.15"}});
    const auto health = check_zone_health(world.core(), ZONE);
    const auto match = of(health.findings, "ns-match");
    ASSERT_EQ(match.size(), 1u);
    EXPECT_EQ(match[0].message,
              "ns3.z.test in the delegation at test but not in the zone's own NS set (RFC 1034 "
              "4.2.2: the two should match)");
    const auto glued = of(health.findings, "glue");
    ASSERT_EQ(glued.size(), 1u);
    EXPECT_EQ(glued[0].message,
              "the delegation at test has no glue for ns3.z.test, a name inside the zone: "
              "resolvers cannot find its address (RFC 1034 4.2.1)");
    // ns3 came from the parent alone, and is asked like the others.
    const auto count = of(health.findings, "ns-count");
    EXPECT_EQ(count[0].message, "3 name servers");
    std::vector<std::string> asked;
    for (const auto& q : tld.queries()) {
        asked.push_back(q.name + " " + q.type);
    }
    // The delegation and the DS set, once each (at once).
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"z.test. DS", "z.test. NS"}));
}

// A server only the zone's own NS set names is found and probed like the
// parent's.
TEST(ZoneHealth, AServerOnlyTheZoneNamesIsProbedToo) {
    DnsTestWorld world;
    serve_zone(world);
    world.root.on(ZONE, "NS", {.answer = ns_set({"ns1"}), .additional = glue({"ns1"})});
    world.auth2.on(ZONE, "SOA", {.action = Action::Refused});
    const auto health = check_zone_health(world.core(), ZONE);
    const auto refused = of(health.findings, "authoritative");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].message, "ns2.z.test (127.0.0.16) answered REFUSED");
    EXPECT_EQ(of(health.findings, "ns-count")[0].message, "2 name servers");
}

TEST(ZoneHealth, SerialsCompareAsSequenceSpaceNumbers) {
    EXPECT_TRUE(serial_ahead(2, 1));
    EXPECT_FALSE(serial_ahead(1, 2));
    EXPECT_FALSE(serial_ahead(7, 7));
    EXPECT_TRUE(serial_ahead(1, 4294967295UL)); // wrapped past the top
    EXPECT_FALSE(serial_ahead(4294967295UL, 1));
}

TEST(ZoneHealth, ADomainThatDoesNotExistIsOneFinding) {
    DnsTestWorld world;
    for (auto* s : {&world.primary1, &world.primary2, &world.fallback}) {
        s->on("gone.test", "NS", {.action = Action::NxDomain});
    }
    const auto health = check_zone_health(world.core(), "gone.test");
    ASSERT_EQ(health.findings.size(), 1u);
    EXPECT_EQ(health.findings[0].level, Grade::Fail);
    EXPECT_EQ(health.findings[0].message, "gone.test does not exist (NXDOMAIN)");
}

// An NS name that is an alias, by the zone's own word for a name inside it
// or by the resolvers' for one outside, fails ns-alias; so does one without
// an address.
TEST(ZoneHealth, AnNsNameThatIsAnAliasOrHasNoAddressFails) {
    const std::string outside = "ns.other.test";
    // The zone served by ns1.z.test and ns.other.test, which the resolvers
    // place on auth2.
    const auto outside_server = [&](DnsTestWorld& w) {
        const std::vector<std::string> names = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                                ZONE + ". 300 IN NS " + outside + "."};
        w.root.on(ZONE, "NS", {.answer = names, .additional = glue({"ns1"})});
        for (auto* s : {&w.auth1, &w.auth2}) {
            s->on(ZONE, "NS", {.answer = names});
        }
    };
    struct Case {
        std::string label;
        std::function<void(DnsTestWorld&)> plant;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the zone's servers say ns2.z.test is an alias",
         [](DnsTestWorld& w) {
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on("ns2." + ZONE, "CNAME",
                       {.answer = {"ns2." + ZONE + ". 300 IN CNAME host.elsewhere.test."}});
             }
         },
         "the NS name ns2.z.test is an alias (CNAME to host.elsewhere.test); NS records must "
         "name a host (RFC 2181 10.3)"},
        {"the resolvers say a name outside the zone is an alias",
         [&](DnsTestWorld& w) {
             outside_server(w);
             w.primary1.on(outside, "CNAME",
                           {.answer = {outside + ". 300 IN CNAME host.other.test."}});
             w.primary1.on(outside, "A", {.answer = {outside + ". 300 IN A 127.0.0.16"}});
         },
         "the NS name ns.other.test is an alias (CNAME to host.other.test); NS records must "
         "name a host (RFC 2181 10.3)"},
        {"a name outside the zone without an address", [&](DnsTestWorld& w) { outside_server(w); },
         "the NS name ns.other.test has no address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_zone(world);
        c.plant(world);
        const auto found = of(check_zone_health(world.core(), ZONE).findings, "ns-alias");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, Grade::Fail);
        EXPECT_EQ(found[0].message, c.message);
    }
}

// ns-diversity's IPv6 rule groups addresses by their /48: the first three
// groups once "::" is expanded, whatever the case or the leading zeros.
TEST(ZoneHealth, IPv6AddressesShareANetworkByTheirFirstFortyEightBits) {
    struct Case {
        std::string address;
        std::string network;
    };
    const std::vector<Case> cases = {
        {"2001:db8:1:2::53", "2001:db8:1::/48"},
        {"2001:db8:1:ffff:ffff:ffff:ffff:ffff", "2001:db8:1::/48"},
        {"2001:DB8:A::1", "2001:db8:a::/48"},
        {"2001:0db8:000a::1", "2001:db8:a::/48"},
        {"2001:db8::1", "2001:db8:0::/48"},
        {"2001:db8:0:1::1", "2001:db8:0::/48"},
        {"2001::1", "2001:0:0::/48"},
        {"2001:0:1::1", "2001:0:1::/48"},
        {"::1", "0:0:0::/48"},
        {"::ffff:192.0.2.1", "0:0:0::/48"},
        {"2001:db8:2::", "2001:db8:2::/48"},
        {"2001:db9:1::1", "2001:db9:1::/48"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ipv6_network48(c.address), c.network) << c.address;
    }
}

// A silent server costs one question and one timeout: a server not heard
// from yet is asked its round's first question alone, and once that goes
// unanswered it is asked nothing more. A server that answers it gets the
// rest of its round at once, each question once (the one in mixed case,
// with EDNS version 1, an unknown option or flag, and offering 512 bytes
// apart from the plain ones).
TEST(ZoneHealth, ASilentServerIsAskedOneQuestionAndTheOtherTheWholeRound) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    serve_zone(world);
    world.auth2.on(ZONE, "SOA", {.action = Action::NoReply});
    const auto result = check_zone_health(world.core(), ZONE);
    EXPECT_EQ(world.auth2.queries().size(), 1u);
    EXPECT_EQ(world.auth2.count(ZONE, "SOA"), 1u);
    const auto authoritative = of(result.findings, "authoritative");
    EXPECT_TRUE(std::any_of(authoritative.begin(), authoritative.end(), [](const Finding& f) {
        return f.server == "ns2.z.test" && f.level == Grade::Fail;
    }));
    // With EDNS and DO (the first, alone), with EDNS, without, over TCP; with
    // EDNS version 1, an unknown option, an unassigned flag; in mixed case.
    EXPECT_EQ(world.auth1.count(ZONE, "SOA"), 7u);
    EXPECT_EQ(world.auth1.count(".", "SOA"), 1u);
    EXPECT_EQ(world.auth1.count(".", "NS"), 1u);
    EXPECT_EQ(world.auth1.count(ZONE, "AXFR"), 1u);
    EXPECT_EQ(world.auth1.count(ZONE, "NSEC3PARAM"), 1u);
    EXPECT_EQ(world.auth1.count(ZONE, "AAAA"), 1u);
    EXPECT_EQ(world.auth1.count("version.bind", "TXT"), 1u);
    EXPECT_EQ(world.auth1.count("version.server", "TXT"), 1u);
}

// A server that sets TC on every UDP answer and answers in full over TCP is
// well (RFC 7766): each truncated reply is asked again over TCP, and judged by
// that answer. One that truncates and has no TCP still fails.
TEST(ZoneHealth, ATruncatedUdpAnswerIsAskedAgainOverTcp) {
    for (const bool drop_tcp : {false, true}) {
        SCOPED_TRACE(drop_tcp ? "no TCP" : "TCP answers");
        DnsTestWorld world;
        world.time_scale = DnsTestWorld::SHORT;
        serve_zone(world);
        // The parent truncates too: the delegation is read over TCP.
        world.root.on(ZONE, "NS",
                      {.answer = ns_set({"ns1", "ns2"}),
                       .additional = glue({"ns1", "ns2"}),
                       .truncate_udp = true});
        ScriptedDnsServer& s = world.auth2;
        s.set_default({.truncate_udp = true, .drop_tcp = drop_tcp});
        s.on("ns1." + ZONE, "A",
             {.answer = {"ns1." + ZONE + ". 300 IN A 127.0.0.15"},
              .truncate_udp = true,
              .drop_tcp = drop_tcp});
        s.on("ns2." + ZONE, "A",
             {.answer = {"ns2." + ZONE + ". 300 IN A 127.0.0.16"},
              .truncate_udp = true,
              .drop_tcp = drop_tcp});
        s.on(ZONE, "SOA",
             {.answer = {soa(2026121601)}, .truncate_udp = true, .drop_tcp = drop_tcp});
        s.on(ZONE, "NS",
             {.answer = ns_set({"ns1", "ns2"}), .truncate_udp = true, .drop_tcp = drop_tcp});
        const auto health = check_zone_health(world.core(), ZONE);
        for (const auto& f : health.findings) {
            if (f.id == "ns-diversity" || (drop_tcp && f.server == "ns2.z.test")) {
                continue; // the loopback network's one warning; the planted fault
            }
            EXPECT_TRUE(f.level == Grade::Pass || f.level == Grade::Info)
                << f.id << ": " << f.message;
        }
        const auto authoritative = of(health.findings, "authoritative");
        ASSERT_EQ(authoritative.size(), 1u);
        EXPECT_EQ(authoritative[0].level, drop_tcp ? Grade::Fail : Grade::Pass)
            << authoritative[0].message;
        EXPECT_GE(s.count(ZONE, "SOA"), 3u);
    }
}

// A server that gives no answer in time is asked nothing more in the report:
// here a silent server of the parent, asked first on the walk down, is not
// asked again for the delegation or the DS set, and the report still reads
// it as silent.
TEST(ZoneHealth, ASilentServerIsAskedNothingAfterItsFirstTimeout) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    serve_zone(world);
    ScriptedDnsServer tld{"127.0.0.18", world.auth1.port()};
    ScriptedDnsServer silent{"127.0.0.19", world.auth1.port()};
    silent.set_default({.action = Action::NoReply});
    world.root.on(
        ZONE, "NS",
        {.authority = {"test. 300 IN NS a.tld.test.", "test. 300 IN NS b.tld.test."},
         .additional = {"a.tld.test. 300 IN A 127.0.0.19", "b.tld.test. 300 IN A 127.0.0.18"},
         .authoritative = false});
    tld.on(ZONE, "NS",
           {.authority = ns_set({"ns1", "ns2"}),
            .additional = glue({"ns1", "ns2"}),
            .authoritative = false});
    // The job is told of every probe before it goes out, the server named.
    std::mutex told_mutex;
    std::vector<quorvane::dns::JobProgress> told;
    auto session = world.runtime.session();
    session.progress = std::make_shared<const quorvane::dns::ProgressCallback>(
        [&](const quorvane::dns::JobProgress& progress) {
            const std::lock_guard lock(told_mutex);
            told.push_back(progress);
        });
    const auto health = check_zone_health(quorvane::dns::DNSCore(world.options(), session), ZONE);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const auto& progress) {
        return progress.server == "a.tld.test" && progress.address == "127.0.0.19" &&
               progress.question == ZONE + " NS";
    }));
    // The walk asked it first (the delegation and the DS set at once), and
    // nothing more went to it.
    EXPECT_EQ(silent.queries().size(), 2u);
    EXPECT_EQ(tld.count(ZONE, "DS"), 1u);
    // Its DS set is unknown, not absent.
    const auto ds = of(health.findings, "ds-match");
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_EQ(ds[0].level, Grade::Error) << ds[0].message;
}

// Every timer at either bound of its range passes; one second outside
// either bound warns, naming the timer and its range.
TEST(ZoneHealth, EachSoaTimerWarnsJustOutsideEitherBound) {
    struct Range {
        std::string field;
        unsigned long low, high;
    };
    const std::vector<Range> ranges = {{"refresh", 1200, 43200},
                                       {"retry", 120, 7200},
                                       {"expire", 1209600, 2419200},
                                       {"minimum", 300, 86400}};
    const std::array<unsigned long, 4> in_range = {7200, 900, 1209600, 3600};
    struct Case {
        std::array<unsigned long, 4> timers;
        std::string message; // empty: PASS
    };
    std::vector<Case> cases = {{{1200, 120, 1209600, 300}, ""},
                               {{43200, 7200, 2419200, 86400}, ""}};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range& r = ranges[i];
        const auto range_text =
            " s is outside " + std::to_string(r.low) + " to " + std::to_string(r.high) + " s (";
        for (const unsigned long value : {r.low - 1, r.high + 1}) {
            Case c{in_range, r.field + " " + std::to_string(value) + range_text};
            c.timers[i] = value;
            cases.push_back(c);
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(soa_with(1, c.timers));
        DnsTestWorld world;
        serve_zone(world);
        for (auto* s : {&world.auth1, &world.auth2}) {
            s->on(ZONE, "SOA", {.answer = {soa_with(2026121601, c.timers)}});
        }
        const auto found = of(check_zone_health(world.core(), ZONE).findings, "soa-timers");
        ASSERT_EQ(found.size(), 1u);
        if (c.message.empty()) {
            EXPECT_EQ(found[0].level, Grade::Pass) << found[0].message;
        } else {
            EXPECT_EQ(found[0].level, Grade::Warn);
            EXPECT_EQ(found[0].message.rfind(c.message, 0), 0u) << found[0].message;
        }
    }
}

// A parent with two servers, the first of which fails the walk's question:
// the walk takes the second's delegation, which is kept, and each is asked
// for the DS set once.
TEST(ZoneHealth, EachServerOfTheParentIsAskedForTheDsOnceAndTheWalksAnswerIsKept) {
    DnsTestWorld world;
    serve_zone(world);
    ScriptedDnsServer a{"127.0.0.18", world.auth1.port()};
    ScriptedDnsServer b{"127.0.0.19", world.auth1.port()};
    world.root.on(
        ZONE, "NS",
        {.authority = {"test. 300 IN NS a.tld.test.", "test. 300 IN NS b.tld.test."},
         .additional = {"a.tld.test. 300 IN A 127.0.0.18", "b.tld.test. 300 IN A 127.0.0.19"},
         .authoritative = false});
    a.on(ZONE, "NS", {.action = Action::ServFail});
    b.on(ZONE, "NS",
         {.authority = ns_set({"ns1", "ns2"}),
          .additional = glue({"ns1", "ns2"}),
          .authoritative = false});
    const auto health = check_zone_health(world.core(), ZONE);
    EXPECT_EQ(of(health.findings, "ns-match")[0].level, Grade::Pass);
    EXPECT_EQ(a.count(ZONE, "NS"), 2u); // the walk's, then the delegation's
    EXPECT_EQ(b.count(ZONE, "NS"), 1u); // the walk's, whose answer is the delegation
    EXPECT_EQ(a.count(ZONE, "DS"), 1u);
    EXPECT_EQ(b.count(ZONE, "DS"), 1u);
}

// ds-match reads the chain of trust's comparison of the parent's DS with the
// zone's keys: a DS that has the key's tag and algorithm but another digest
// matches nothing.
TEST(ZoneHealth, ADsMatchesTheZonesKeyOnlyByItsDigest) {
    const std::time_t now = std::time(nullptr);
    const auto sign = [now](const SigningKey& key, const std::vector<std::string>& records) {
        auto out = records;
        const auto sigs = key.sign(records, now - 86400, now + 30 * 86400);
        out.insert(out.end(), sigs.begin(), sigs.end());
        return out;
    };
    const SigningKey root_ksk{".", 257}, root_zsk{".", 256};
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256};
    std::string wrong_digest = ksk.ds();
    wrong_digest.back() = wrong_digest.back() == '0' ? '1' : '0';
    const std::string tag = std::to_string(ksk.tag());
    struct Case {
        std::string ds;
        Grade grade;
        std::string message;
        bool keys_expired = false; // the key set's signature ended yesterday
    };
    const std::vector<Case> cases = {
        {ksk.ds(), Grade::Pass, "every DS at the parent matches a DNSKEY the zone publishes"},
        {wrong_digest, Grade::Fail,
         "the DS with key tag " + tag +
             " (algorithm 13) at the parent matches no DNSKEY z.test publishes: validating "
             "resolvers reject the zone (RFC 4035 5.2)"},
        // The DS matches, but the chain is bogus all the same: never PASS.
        {ksk.ds(), Grade::Fail, "every DS at the parent matches a DNSKEY, but the chain", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ds + (c.keys_expired ? " (keys expired)" : ""));
        DnsTestWorld world;
        serve_zone(world);
        const std::vector<std::string> root_keys = {root_ksk.dnskey(), root_zsk.dnskey()};
        world.root.on(".", "DNSKEY", {.answer = sign(root_ksk, root_keys)});
        world.root.on(ZONE, "NS",
                      {.authority = ns_set({"ns1", "ns2"}),
                       .additional = glue({"ns1", "ns2"}),
                       .authoritative = false});
        world.root.on(ZONE, "DS", {.answer = sign(root_zsk, {c.ds})});
        const std::vector<std::string> keys = {ksk.dnskey(), zsk.dnskey()};
        for (auto* s : {&world.auth1, &world.auth2}) {
            auto signed_keys = keys;
            const auto sigs = c.keys_expired ? ksk.sign(keys, now - 30 * 86400, now - 86400)
                                             : ksk.sign(keys, now - 86400, now + 30 * 86400);
            signed_keys.insert(signed_keys.end(), sigs.begin(), sigs.end());
            s->on(ZONE, "DNSKEY", {.answer = signed_keys});
            s->on(ZONE, "SOA", {.answer = sign(zsk, {soa(2026121601)})});
        }
        const TempFile anchor = TempFile::with(root_ksk.ds() + "\n");
        auto options = world.options();
        options.trust_anchor = anchor.path();
        const auto found =
            of(check_zone_health(quorvane::dns::DNSCore(options), ZONE).findings, "ds-match");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, c.grade);
        if (c.keys_expired) {
            EXPECT_EQ(found[0].message.rfind(c.message, 0), 0u) << found[0].message;
        } else {
            EXPECT_EQ(found[0].message, c.message);
        }
    }
}

// Every finding is a tag of its own check, documented, its message worded
// from its arguments, each argument of the type its spec gives; a serial is
// a number, a server a name.
TEST(ZoneHealth, FindingsAreTagsOfTheirCheckWithTypedArguments) {
    DnsTestWorld world;
    serve_zone(world);
    world.auth2.on(ZONE, "SOA", {.answer = {soa(2026121500)}});
    const auto health = check_zone_health(world.core(), ZONE);
    ASSERT_FALSE(health.findings.empty());
    for (const auto& f : health.findings) {
        SCOPED_TRACE(f.tag);
        const quorvane::findings::TagSpec* spec = quorvane::findings::find_tag(f.tag);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->id, f.id);
        EXPECT_EQ(f.message, quorvane::findings::message(*spec, f.args));
        ASSERT_EQ(f.args.size(), spec->args.size());
        for (std::size_t i = 0; i < f.args.size(); ++i) {
            EXPECT_EQ(f.args[i].first, spec->args[i].name);
            EXPECT_EQ(std::holds_alternative<std::int64_t>(f.args[i].second),
                      spec->args[i].type == quorvane::findings::ArgType::Number)
                << f.args[i].first;
        }
    }
    const auto behind = of(health.findings, "serials");
    ASSERT_EQ(behind.size(), 1u);
    EXPECT_EQ(behind[0].tag, "SERIAL_BEHIND");
    EXPECT_EQ(behind[0].args, (quorvane::findings::Args{{"server", std::string("ns2.z.test")},
                                                        {"address", std::string("127.0.0.16")},
                                                        {"serial", std::int64_t{2026121500}},
                                                        {"behind", std::int64_t{101}},
                                                        {"newest", std::int64_t{2026121601}}}));
    EXPECT_EQ(quorvane::findings::to_json(behind[0]).dump(),
              R"({"id":"serials","grade":"WARN","message":"ns2.z.test (127.0.0.16) serves serial )"
              R"(2026121500, 101 behind 2026121601","server":"ns2.z.test","address":"127.0.0.16",)"
              R"("tag":"SERIAL_BEHIND","args":{"server":"ns2.z.test","address":"127.0.0.16",)"
              R"("serial":2026121500,"behind":101,"newest":2026121601}})");
}

// Every check has its tags, and every tag of a check a level in the default
// profile and a sentence saying what it means.
TEST(ZoneHealth, EveryCheckHasDocumentedTagsWithALevel) {
    const auto& profile = quorvane::findings::Profile::builtin();
    for (const auto& check : quorvane::dns::health::checks()) {
        SCOPED_TRACE(check.id);
        const auto specs = quorvane::findings::tags_of(check.id);
        EXPECT_FALSE(specs.empty());
        for (const auto* spec : specs) {
            EXPECT_TRUE(profile.has_level(spec->tag)) << spec->tag;
            EXPECT_FALSE(spec->summary.empty()) << spec->tag;
        }
    }
}

// A profile that lowers one tag's level and raises one threshold changes
// the findings and their lines; the thresholds of ns-diversity set the
// networks it groups addresses by.
TEST(ZoneHealth, TheProfileSetsLevelsAndThresholds) {
    DnsTestWorld world;
    serve_zone(world);
    const auto parsed = quorvane::findings::Profile::parse(
        R"({"levels":{"NS_ONE_IPV4_NETWORK":"INFO"},"thresholds":{"soa.refresh.min":8000}})");
    ASSERT_TRUE(std::holds_alternative<quorvane::findings::Profile>(parsed));
    const auto& profile = std::get<quorvane::findings::Profile>(parsed);
    const auto health = check_zone_health(world.core(), ZONE, profile);
    const auto diversity = of(health.findings, "ns-diversity");
    ASSERT_EQ(diversity.size(), 1u);
    EXPECT_EQ(diversity[0].level, Grade::Info);
    const auto timers = of(health.findings, "soa-timers");
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].tag, "SOA_REFRESH_RANGE");
    const auto lines = zone_health_report(health);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ns-diversity: INFO \u2014 every IPv4 address is in 127.0.0.0/24: one "
                        "network fault takes every server away (RFC 2182 3.1)"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "soa-timers: WARN \u2014 refresh 7200 s is outside 8000 to 43200 s (RFC "
                        "1912 2.2: 20 minutes to 12 hours)"),
              lines.end());

    const auto hosts = std::get<quorvane::findings::Profile>(
        quorvane::findings::Profile::parse(R"({"thresholds":{"ns.diversity.ipv4.prefix":32}})"));
    EXPECT_EQ(of(check_zone_health(world.core(), ZONE, hosts).findings, "ns-diversity")[0].tag,
              "NS_NETWORKS_OK");
    struct Case {
        std::string address;
        std::int64_t bits;
        std::string network;
    };
    for (const Case& c : std::vector<Case>{{"2001:db8:1:2::53", 32, "2001:db8::/32"},
                                           {"2001:db8:1:2ff::53", 56, "2001:db8:1:200::/56"},
                                           {"2001:db8:1:2::53", 0, "::/0"},
                                           {"2001:db8::1", 128, "2001:db8:0:0:0:0:0:1/128"}}) {
        EXPECT_EQ(ipv6_network(c.address, c.bits), c.network) << c.address << "/" << c.bits;
    }
}

// soa-mname: the SOA's primary, when it is one of the zone's NS names,
// answers the SOA authoritatively; a primary that is none of them is a
// hidden primary (INFO); one that is but does not answer so is FAIL.
TEST(ZoneHealth, TheSoasPrimaryAnswersAuthoritativelyWhenItIsANameServer) {
    const auto soa_naming = [](const std::string& mname) {
        return ZONE + ". 300 IN SOA " + mname + ". hostmaster." + ZONE +
               ". 2026121601 7200 900 1209600 3600";
    };
    struct Case {
        std::string label;
        std::function<void(DnsTestWorld&)> plant;
        std::string tag;
        Grade grade;
        std::string message;
        std::string server{}; // the server named, if one
    };
    const std::vector<Case> cases = {
        {"primary among the name servers", [](DnsTestWorld&) {}, "SOA_MNAME_AUTHORITATIVE",
         Grade::Pass,
         "the SOA's primary ns1.z.test is a name server of the zone and answers with "
         "the AA bit"},
        {"hidden primary",
         [&](DnsTestWorld& w) {
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "SOA", {.answer = {soa_naming("hidden." + ZONE)}});
             }
         },
         "SOA_MNAME_HIDDEN", Grade::Info,
         "the SOA's primary hidden.z.test is none of the zone's name servers: a hidden primary"},
        {"primary not authoritative",
         [&](DnsTestWorld& w) {
             w.auth1.on(ZONE, "SOA", {.answer = {soa_naming("ns2." + ZONE)}});
             w.auth2.on(ZONE, "SOA",
                        {.answer = {soa_naming("ns2." + ZONE)}, .authoritative = false});
         },
         "SOA_MNAME_NOT_AUTHORITATIVE", Grade::Fail,
         "the SOA's primary ns2.z.test (127.0.0.16) is a name server of the zone but answered "
         "without the AA bit (not authoritative)",
         "ns2.z.test"},
        {"primary refuses",
         [&](DnsTestWorld& w) {
             w.auth1.on(ZONE, "SOA", {.answer = {soa_naming("ns2." + ZONE)}});
             w.auth2.on(ZONE, "SOA", {.action = Action::Refused});
         },
         "SOA_MNAME_NOT_AUTHORITATIVE", Grade::Fail,
         "the SOA's primary ns2.z.test (127.0.0.16) is a name server of the zone but answered "
         "REFUSED",
         "ns2.z.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_zone(world);
        c.plant(world);
        const auto found = of(check_zone_health(world.core(), ZONE).findings, "soa-mname");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].tag, c.tag);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_EQ(found[0].message, c.message);
        EXPECT_EQ(found[0].server, c.server);
    }
}

// Each MX target that is an alias is its own WARN, in the MX set's order;
// the targets are asked at once (inside the zone, of its servers).
TEST(ZoneHealth, EveryMxTargetThatIsAnAliasIsNamed) {
    DnsTestWorld world;
    serve_zone(world);
    for (auto* s : {&world.auth1, &world.auth2}) {
        s->on(ZONE, "MX",
              {.answer = {ZONE + ". 300 IN MX 10 mail1." + ZONE + ".",
                          ZONE + ". 300 IN MX 20 mail2." + ZONE + ".",
                          ZONE + ". 300 IN MX 30 mail3." + ZONE + "."}});
        for (const std::string host : {"mail1", "mail3"}) {
            s->on(host + "." + ZONE, "CNAME",
                  {.answer = {host + "." + ZONE + ". 300 IN CNAME elsewhere.test."}});
        }
    }
    std::vector<std::string> messages;
    for (const auto& f : of(check_zone_health(world.core(), ZONE).findings, "cname")) {
        EXPECT_EQ(f.level, Grade::Warn);
        messages.push_back(f.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "the MX target mail1.z.test is an alias; MX records must name a host "
                            "(RFC 2181 10.3)",
                            "the MX target mail3.z.test is an alias; MX records must name a host "
                            "(RFC 2181 10.3)"}));
}

} // namespace

namespace {

std::string base64(const std::vector<unsigned char>& bytes) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned long n =
            (static_cast<unsigned long>(bytes[i]) << 16) |
            (i + 1 < bytes.size() ? static_cast<unsigned long>(bytes[i + 1]) << 8 : 0UL) |
            (i + 2 < bytes.size() ? static_cast<unsigned long>(bytes[i + 2]) : 0UL);
        out += DIGITS[(n >> 18) & 63];
        out += DIGITS[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? DIGITS[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[n & 63] : '=';
    }
    return out;
}

// A key-signing DNSKEY of an RSA algorithm whose modulus has bits bits
// (exponent 65537); no one signs with it, only its size is read.
std::string rsa_dnskey(int algorithm, std::size_t bits) {
    std::vector<unsigned char> blob = {3, 1, 0, 1};
    blob.push_back(0xc3);
    blob.resize(4 + bits / 8, 0x5a);
    return "257 3 " + std::to_string(algorithm) + " " + base64(blob);
}

// A whole record of the zone: as the signer gives it, or its data alone.
std::string zone_record(const std::string& type, const std::string& text) {
    return text.rfind(ZONE + ".", 0) == 0 ? text : ZONE + ". 300 IN " + type + " " + text;
}

// The zone as serve_zone has it, its servers publishing keys and the root
// delegating it with a DS set.
void serve_keys(DnsTestWorld& world, const std::vector<std::string>& ns1_keys,
                const std::vector<std::string>& ns2_keys, const std::vector<std::string>& ds) {
    serve_zone(world);
    world.root.on(ZONE, "NS",
                  {.authority = ns_set({"ns1", "ns2"}),
                   .additional = glue({"ns1", "ns2"}),
                   .authoritative = false});
    std::vector<std::string> ds_records;
    for (const auto& text : ds) {
        ds_records.push_back(zone_record("DS", text));
    }
    world.root.on(ZONE, "DS", {.answer = ds_records});
    const auto publish = [](ScriptedDnsServer& server, const std::vector<std::string>& keys) {
        std::vector<std::string> records;
        for (const auto& key : keys) {
            records.push_back(zone_record("DNSKEY", key));
        }
        server.on(ZONE, "DNSKEY", {.answer = records});
    };
    publish(world.auth1, ns1_keys);
    publish(world.auth2, ns2_keys);
}

} // namespace

// dnssec-algorithms against RFC 8624: a key of an algorithm that must not
// sign fails, one not recommended warns, RSA below the profile's sizes warns
// then fails; a key's only DS digest being SHA-1 or GOST warns, while a
// SHA-1 or an unknown digest type beside SHA-256 is fine. A key only one
// server publishes names it.
TEST(ZoneHealth, KeyAlgorithmsSizesAndDigestsAreJudgedByRfc8624) {
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256};
    const std::string tag = std::to_string(ksk.tag());
    const std::string sha256 = ksk.ds();
    const std::string sha1 = tag + " 13 1 " + std::string(40, 'a');
    const std::string gost = tag + " 13 3 " + std::string(64, 'b');
    const std::string newer = tag + " 13 99 " + std::string(64, 'c');
    const std::vector<std::string> good = {ksk.dnskey(), zsk.dnskey()};
    const auto with = [&good](const std::string& key) {
        auto out = good;
        out.push_back(key);
        return out;
    };
    struct Case {
        std::string label;
        std::vector<std::string> ns1, ns2, ds;
        std::string tag;
        Grade grade;
        std::string message;
        bool names_ns2 = false;
    };
    const std::vector<Case> cases = {
        {"ECDSA, SHA-256",
         good,
         good,
         {sha256},
         "DNSSEC_ALGORITHMS_OK",
         Grade::Pass,
         "the keys use algorithm 13 (ECDSAP256SHA256), every DS a recommended digest"},
        {"SHA-1 and a newer type beside SHA-256",
         good,
         good,
         {sha256, sha1, newer},
         "DNSSEC_ALGORITHMS_OK",
         Grade::Pass,
         "algorithm 13 (ECDSAP256SHA256)"},
        {"RSA/SHA-256 at 2048 bits",
         with(rsa_dnskey(8, 2048)),
         with(rsa_dnskey(8, 2048)),
         {sha256},
         "DNSSEC_ALGORITHMS_OK",
         Grade::Pass,
         "algorithm 8 (RSASHA256), 13 (ECDSAP256SHA256)"},
        {"RSAMD5",
         with(rsa_dnskey(1, 2048)),
         with(rsa_dnskey(1, 2048)),
         {sha256},
         "DNSKEY_ALGORITHM_PROHIBITED",
         Grade::Fail,
         "(RSAMD5), which must not be used for signing (every server; RFC 8624 3.1)"},
        {"RSASHA1",
         with(rsa_dnskey(5, 2048)),
         with(rsa_dnskey(5, 2048)),
         {sha256},
         "DNSKEY_ALGORITHM_NOT_RECOMMENDED",
         Grade::Warn,
         "uses algorithm 5 (RSASHA1), not recommended for signing (every server"},
        {"RSA at 1536 bits",
         with(rsa_dnskey(8, 1536)),
         with(rsa_dnskey(8, 1536)),
         {sha256},
         "DNSKEY_RSA_SHORT",
         Grade::Warn,
         "(algorithm 8) has 1536 bits, below 2048 (every server)"},
        {"RSA at 768 bits on ns2 only",
         good,
         with(rsa_dnskey(8, 768)),
         {sha256},
         "DNSKEY_RSA_TOO_SHORT",
         Grade::Fail,
         "(algorithm 8) has 768 bits, below 1024 (ns2.z.test (127.0.0.16))",
         true},
        {"SHA-1 alone",
         good,
         good,
         {sha1},
         "DS_DIGEST_SHA1_ONLY",
         Grade::Warn,
         "the DS for key " + tag + " (algorithm 13) at the parent has only a SHA-1 digest"},
        {"GOST",
         good,
         good,
         {sha256, gost},
         "DS_DIGEST_GOST",
         Grade::Warn,
         "uses the GOST digest (type 3), which must not be used (RFC 8624 3.3)"},
        {"a newer type alone",
         good,
         good,
         {newer},
         "DS_DIGEST_UNKNOWN_ONLY",
         Grade::Warn,
         "uses only digest type 99; add a SHA-256 one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_keys(world, c.ns1, c.ns2, c.ds);
        const auto found = of(check_zone_health(world.core(), ZONE).findings, "dnssec-algorithms");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].tag, c.tag);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        EXPECT_EQ(found[0].server, c.names_ns2 ? "ns2.z.test" : "");
    }
}

// nsec3-params against RFC 9276: no extra iterations and no salt pass; extra
// iterations warn, more than the profile's most fail; a salt warns; a
// server without the NSEC3PARAM the others publish is named.
TEST(ZoneHealth, Nsec3ParametersAreJudgedByRfc9276) {
    struct Case {
        std::string label;
        std::string ns1, ns2; // "" for none
        std::string tag;
        Grade grade;
        std::string message;
        bool names_ns2 = false;
    };
    const std::vector<Case> cases = {
        {"recommended", "1 0 0 -", "1 0 0 -", "NSEC3_PARAMS_OK", Grade::Pass,
         "NSEC3 with no extra iterations and no salt on every server (RFC 9276 3.1)"},
        {"ten iterations", "1 0 10 -", "1 0 10 -", "NSEC3_ITERATIONS", Grade::Warn,
         "NSEC3 uses 10 extra iterations; RFC 9276 3.1 says 0 (every server)"},
        {"the most allowed", "1 0 100 -", "1 0 100 -", "NSEC3_ITERATIONS", Grade::Warn,
         "100 extra iterations"},
        {"above the most, on ns2", "1 0 0 -", "1 0 101 -", "NSEC3_ITERATIONS_HIGH", Grade::Fail,
         "NSEC3 uses 101 extra iterations, above 100: validating resolvers may treat the zone as "
         "insecure (ns2.z.test (127.0.0.16); RFC 9276 3.2)",
         true},
        {"a salt", "1 0 0 ab12", "1 0 0 ab12", "NSEC3_SALT", Grade::Warn,
         "NSEC3 uses the salt ab12; RFC 9276 3.1 says none (every server)"},
        {"ns2 without", "1 0 0 -", "", "NSEC3PARAM_MISSING", Grade::Warn,
         "ns2.z.test (127.0.0.16) publishes no NSEC3PARAM while the other servers do", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_zone(world);
        if (!c.ns1.empty()) {
            world.auth1.on(ZONE, "NSEC3PARAM", {.answer = {zone_record("NSEC3PARAM", c.ns1)}});
        }
        if (!c.ns2.empty()) {
            world.auth2.on(ZONE, "NSEC3PARAM", {.answer = {zone_record("NSEC3PARAM", c.ns2)}});
        }
        const auto found = of(check_zone_health(world.core(), ZONE).findings, "nsec3-params");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].tag, c.tag);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        EXPECT_EQ(found[0].server, c.names_ns2 ? "ns2.z.test" : "");
    }
}

// signature-lifetimes: each server's earliest signature over the SOA and
// DNSKEY sets, against the time of asking, the profile's horizon (7 days)
// and the SOA's expire timer (14 days here). Thirty days left passes; a
// signature within the horizon warns with its date, one already expired
// fails, one that runs out before the SOA expire warns, one valid for more
// than the profile's 180 days warns; each names its server.
TEST(ZoneHealth, EachServersEarliestSignatureIsJudgedByItsExpiry) {
    const std::time_t now = std::time(nullptr);
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256};
    const std::vector<std::string> keys = {ksk.dnskey(), zsk.dnskey()};
    const auto signed_set = [](const SigningKey& key, const std::vector<std::string>& records,
                               std::time_t expiration) {
        auto out = records;
        const auto sigs = key.sign(records, expiration - 60 * 86400, expiration);
        out.insert(out.end(), sigs.begin(), sigs.end());
        return out;
    };
    const auto iso = [](std::time_t when) {
        std::tm tm{};
        gmtime_r(&when, &tm);
        char out[32];
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(out);
    };
    constexpr std::time_t DAY = 86400;
    const std::time_t month = now + 30 * DAY + 3600;
    struct Case {
        std::string label;
        std::time_t ns2_soa, ns2_dnskey; // 0: unsigned
        std::string tag;
        Grade grade;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"thirty days", month, month, "SIGNATURES_VALID", Grade::Pass,
         "expires at " + iso(month) + ", in 30 days, after the horizon and the SOA expire"},
        {"expired", now - 3600, month, "SIGNATURE_EXPIRED", Grade::Fail,
         "the SOA signature ns2.z.test (127.0.0.16) serves expired at " + iso(now - 3600)},
        {"three days, the DNSKEY's", month, now + 3 * DAY + 3600, "SIGNATURE_EXPIRES_SOON",
         Grade::Warn,
         "the DNSKEY signature ns2.z.test (127.0.0.16) serves expires at " +
             iso(now + 3 * DAY + 3600) + ", in 3 days (within 7)"},
        {"before the SOA expire", now + 10 * DAY + 3600, month, "SIGNATURE_BEFORE_SOA_EXPIRE",
         Grade::Warn,
         "in 10 days, before the SOA expire of 14 days: a secondary cut off from its primary "
         "would serve it expired"},
        {"more than 180 days ahead", now + 400 * DAY + 3600, month, "SIGNATURE_EXPIRES_LATE",
         Grade::Warn,
         "the SOA signature ns2.z.test (127.0.0.16) serves expires at " +
             iso(now + 400 * DAY + 3600) + ", in 400 days, more than 180"},
        {"ns2 unsigned", 0, 0, "SIGNATURES_MISSING", Grade::Fail,
         "ns2.z.test (127.0.0.16) gives no signature over the SOA or DNSKEY set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_zone(world);
        world.auth1.on(ZONE, "SOA", {.answer = signed_set(zsk, {soa(2026121601)}, month)});
        world.auth1.on(ZONE, "DNSKEY", {.answer = signed_set(ksk, keys, month)});
        world.auth2.on(ZONE, "SOA",
                       {.answer = c.ns2_soa ? signed_set(zsk, {soa(2026121601)}, c.ns2_soa)
                                            : std::vector<std::string>{soa(2026121601)}});
        world.auth2.on(ZONE, "DNSKEY",
                       {.answer = c.ns2_dnskey ? signed_set(ksk, keys, c.ns2_dnskey)
                                               : std::vector<std::string>{}});
        const auto found =
            of(check_zone_health(world.core(), ZONE).findings, "signature-lifetimes");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].tag, c.tag);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        if (c.grade != Grade::Pass) {
            EXPECT_EQ(found[0].server, "ns2.z.test");
        }
    }
}

// What every server of the zone gives, compared: one fault at a time on ns2
// (127.0.0.16), found by its check and named with the server; a difference
// in TTL alone is INFO, apart from a difference in the records.
TEST(ZoneHealth, EachServerOfTheZoneGivesWhatTheOthersGive) {
    const auto soa_text = [](const std::string& mname, const std::string& rname,
                             const std::string& ttl, const std::string& timers) {
        return ZONE + ". " + ttl + " IN SOA " + mname + "." + ZONE + ". " + rname + "." + ZONE +
               ". 2026121601 " + timers;
    };
    const std::string timers = "7200 900 1209600 3600";
    struct Case {
        std::string label;
        std::function<void(ScriptedDnsServer&)> plant; // on auth2
        std::string id;
        std::string tag;
        Grade grade;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"another primary",
         [&](ScriptedDnsServer& s) {
             s.on(ZONE, "SOA", {.answer = {soa_text("ns2", "hostmaster", "300", timers)}});
         },
         "soa-consistency", "SOA_MNAME_DIFFERS", Grade::Warn,
         "ns2.z.test (127.0.0.16) gives the SOA primary (MNAME) ns2.z.test; 1 other server "
         "gives ns1.z.test"},
        {"another mailbox",
         [&](ScriptedDnsServer& s) {
             s.on(ZONE, "SOA", {.answer = {soa_text("ns1", "dns", "300", timers)}});
         },
         "soa-consistency", "SOA_RNAME_DIFFERS", Grade::Warn,
         "gives the SOA mailbox (RNAME) dns.z.test; 1 other server gives hostmaster.z.test"},
        {"other timers",
         [&](ScriptedDnsServer& s) {
             s.on(ZONE, "SOA",
                  {.answer = {soa_text("ns1", "hostmaster", "300", "3600 900 1209600 3600")}});
         },
         "soa-consistency", "SOA_TIMERS_DIFFER", Grade::Warn,
         "gives the SOA timers refresh 3600, retry 900, expire 1209600, minimum 3600; 1 other "
         "server gives refresh 7200,"},
        {"the SOA's TTL alone",
         [&](ScriptedDnsServer& s) {
             s.on(ZONE, "SOA", {.answer = {soa_text("ns1", "hostmaster", "600", timers)}});
         },
         "soa-consistency", "SOA_TTL_DIFFERS", Grade::Info,
         "gives the SOA with TTL 600 s; 1 other server gives 300 s: the records are the same"},
        {"another NS set",
         [](ScriptedDnsServer& s) { s.on(ZONE, "NS", {.answer = ns_set({"ns1"})}); },
         "ns-consistency", "NS_SET_DIFFERS", Grade::Warn,
         "ns2.z.test (127.0.0.16) gives the NS set ns1.z.test; 1 other server gives ns1.z.test, "
         "ns2.z.test"},
        {"the NS set's TTL alone",
         [](ScriptedDnsServer& s) {
             s.on(ZONE, "NS",
                  {.answer = {ZONE + ". 900 IN NS ns1." + ZONE + ".",
                              ZONE + ". 900 IN NS ns2." + ZONE + "."}});
         },
         "ns-consistency", "NS_TTL_DIFFERS", Grade::Info,
         "gives the NS set with TTL 900 s; 1 other server gives 300 s"},
        {"another address for an NS name",
         [](ScriptedDnsServer& s) {
             s.on("ns2." + ZONE, "A", {.answer = {"ns2." + ZONE + ". 300 IN A 127.0.0.99"}});
         },
         "address-consistency", "ZONE_ADDRESSES_DIFFER", Grade::Warn,
         "ns2.z.test (127.0.0.16) gives ns2.z.test A 127.0.0.99; 1 other server gives "
         "127.0.0.16"},
        {"no address for an NS name",
         [](ScriptedDnsServer& s) { s.on("ns1." + ZONE, "A", {.action = Action::NxDomain}); },
         "address-consistency", "ZONE_ADDRESSES_DIFFER", Grade::Warn,
         "gives ns1.z.test A none; 1 other server gives 127.0.0.15"},
        {"an address's TTL alone",
         [](ScriptedDnsServer& s) {
             s.on("ns1." + ZONE, "A", {.answer = {"ns1." + ZONE + ". 60 IN A 127.0.0.15"}});
         },
         "address-consistency", "ZONE_ADDRESS_TTL_DIFFERS", Grade::Info,
         "gives ns1.z.test A with TTL 60 s; 1 other server gives 300 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_zone(world);
        c.plant(world.auth2);
        const auto health = check_zone_health(world.core(), ZONE);
        // A difference in TTL alone leaves the check's PASS beside it.
        std::vector<Finding> found;
        for (const auto& f : of(health.findings, c.id)) {
            if (f.tag == c.tag) {
                found.push_back(f);
            } else {
                EXPECT_TRUE(c.grade == Grade::Info && f.level == Grade::Pass) << f.message;
            }
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        EXPECT_EQ(found[0].server, "ns2.z.test");
        EXPECT_EQ(found[0].address, "127.0.0.16");
        for (const auto& f : health.findings) {
            if (f.id != c.id && f.id != "ns-diversity") {
                EXPECT_TRUE(f.level == Grade::Pass || f.level == Grade::Info)
                    << f.id << ": " << f.message;
            }
        }
    }
}

// Of three servers, the one that differs from the two others is named, even
// when it is the first.
TEST(ZoneHealth, TheValueMostServersGiveIsTheZones) {
    DnsTestWorld world;
    serve_zone(world);
    ScriptedDnsServer ns3{"127.0.0.20", world.auth1.port()};
    const std::vector<std::string> names = {"ns1", "ns2", "ns3"};
    std::vector<std::string> addresses = glue({"ns1", "ns2"});
    addresses.push_back("ns3." + ZONE + ". 300 IN A 127.0.0.20");
    world.root.on(ZONE, "NS", {.answer = ns_set(names), .additional = addresses});
    for (auto* s : {&world.auth1, &world.auth2, &ns3}) {
        s->on(ZONE, "NS", {.answer = ns_set(names)});
        for (const auto& record : addresses) {
            const std::string owner = record.substr(0, record.find(' ') - 1);
            s->on(owner, "A", {.answer = {record}});
        }
        s->on(ZONE, "SOA", {.answer = {soa(2026121601)}});
    }
    world.auth1.on(ZONE, "SOA",
                   {.answer = {ZONE + ". 300 IN SOA ns1." + ZONE + ". dns." + ZONE +
                               ". 2026121601 7200 900 1209600 3600"}});
    const auto found = of(check_zone_health(world.core(), ZONE).findings, "soa-consistency");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "ns1.z.test (127.0.0.15) gives the SOA mailbox (RNAME) dns.z.test; "
                                "2 other servers give hostmaster.z.test");
}

// The parent's side: every server of the parent is asked for the delegation
// and compared with the others; the addresses the NS names share; glue for
// a name in a sibling zone; the referral's size.
TEST(ZoneHealth, EachServerOfTheParentAndEachAddressIsJudged) {
    struct Case {
        std::string label;
        // The world, and the two servers of test. (a at 127.0.0.18, b at
        // 127.0.0.19) that the root refers the zone to.
        std::function<void(DnsTestWorld&, ScriptedDnsServer&, ScriptedDnsServer&)> plant;
        std::string id;
        std::string tag;
        Grade grade;
        std::string message;
        std::string server{}; // the finding's server and address, when it names one
        std::string address{};
        bool alone = true; // the one finding that is not PASS or INFO
    };
    const auto delegation = [](const std::vector<std::string>& names,
                               const std::vector<std::string>& glued, std::uint32_t ttl = 300) {
        std::vector<std::string> authority;
        for (const auto& name : names) {
            authority.push_back(ZONE + ". " + std::to_string(ttl) + " IN NS " + name + "." + ZONE +
                                ".");
        }
        return Script{.authority = authority, .additional = glue(glued), .authoritative = false};
    };
    const std::vector<Case> cases = {
        {"a server of the parent gives another NS set",
         [&](DnsTestWorld&, ScriptedDnsServer&, ScriptedDnsServer& b) {
             b.on(ZONE, "NS", delegation({"ns1"}, {"ns1"}));
         },
         "parent-consistency", "PARENT_NS_DIFFERS", Grade::Warn,
         "the server of test b.tld.test (127.0.0.19) delegates to ns1.z.test; 1 other server "
         "gives ns1.z.test, ns2.z.test",
         "b.tld.test", "127.0.0.19"},
        {"a server of the parent gives other glue",
         [&](DnsTestWorld&, ScriptedDnsServer&, ScriptedDnsServer& b) {
             b.on(ZONE, "NS", delegation({"ns1", "ns2"}, {"ns1"}));
         },
         "parent-consistency", "PARENT_GLUE_DIFFERS", Grade::Warn,
         "b.tld.test (127.0.0.19) gives the glue ns1.z.test 127.0.0.15; 1 other server gives "
         "ns1.z.test 127.0.0.15, ns2.z.test 127.0.0.16",
         "b.tld.test", "127.0.0.19"},
        {"a server of the parent gives another TTL alone",
         [&](DnsTestWorld&, ScriptedDnsServer&, ScriptedDnsServer& b) {
             b.on(ZONE, "NS", delegation({"ns1", "ns2"}, {"ns1", "ns2"}, 86400));
         },
         "parent-consistency", "PARENT_TTL_DIFFERS", Grade::Info,
         "gives the delegation with TTL 86400 s; 1 other server gives 300 s", "b.tld.test",
         "127.0.0.19"},
        {"a server of the parent refuses",
         [&](DnsTestWorld&, ScriptedDnsServer&, ScriptedDnsServer& b) {
             b.on(ZONE, "NS", {.action = Action::Refused});
         },
         "parent-consistency", "PARENT_SERVER_NO_DELEGATION", Grade::Warn,
         "the server of test b.tld.test (127.0.0.19) gave no delegation: it answered REFUSED",
         "b.tld.test", "127.0.0.19"},
        {"two NS names on one address",
         [&](DnsTestWorld& w, ScriptedDnsServer& a, ScriptedDnsServer& b) {
             const std::vector<std::string> names = {"ns1", "ns2", "ns3"};
             const std::string ns3 = "ns3." + ZONE + ". 300 IN A 127.0.0.16";
             for (auto* parent : {&a, &b}) {
                 Script s = delegation(names, {"ns1", "ns2"});
                 s.additional.push_back(ns3);
                 parent->on(ZONE, "NS", s);
             }
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "NS", {.answer = ns_set(names)});
                 s->on("ns3." + ZONE, "A", {.answer = {ns3}});
             }
         },
         "ns-addresses", "NS_SHARED_ADDRESS", Grade::Warn,
         "ns2.z.test, ns3.z.test share the address 127.0.0.16: they are one server", "ns2.z.test",
         "127.0.0.16"},
        {"every NS name on one address",
         [&](DnsTestWorld& w, ScriptedDnsServer& a, ScriptedDnsServer& b) {
             const std::string ns2 = "ns2." + ZONE + ". 300 IN A 127.0.0.15";
             for (auto* parent : {&a, &b}) {
                 Script s = delegation({"ns1", "ns2"}, {"ns1"});
                 s.additional.push_back(ns2);
                 parent->on(ZONE, "NS", s);
             }
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on("ns2." + ZONE, "A", {.answer = {ns2}});
             }
         },
         "ns-addresses", "NS_ONE_ADDRESS", Grade::Fail,
         "every NS name (ns1.z.test, ns2.z.test) is at 127.0.0.15: one server under several names",
         "ns1.z.test", "127.0.0.15"},
        {"sibling glue that is not the name's address",
         [&](DnsTestWorld& w, ScriptedDnsServer& a, ScriptedDnsServer& b) {
             const std::string sibling = "ns.sibling.test";
             for (auto* parent : {&a, &b}) {
                 parent->on(ZONE, "NS",
                            {.authority = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                           ZONE + ". 300 IN NS " + sibling + "."},
                             .additional = {"ns1." + ZONE + ". 300 IN A 127.0.0.15",
                                            sibling + ". 300 IN A 127.0.0.21"},
                             .authoritative = false});
             }
             w.primary1.on(sibling, "A", {.answer = {sibling + ". 300 IN A 127.0.0.16"}});
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "NS",
                       {.answer = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                   ZONE + ". 300 IN NS " + sibling + "."}});
             }
         },
         "glue", "GLUE_SIBLING_DIFFERS", Grade::Fail,
         "the glue for ns.sibling.test, a name in a sibling zone, at the parent is 127.0.0.21, "
         "the name has 127.0.0.16",
         "a.tld.test", "127.0.0.18"},
        {"a referral over 512 octets",
         [&](DnsTestWorld& w, ScriptedDnsServer& a, ScriptedDnsServer& b) {
             std::vector<std::string> names, addresses;
             for (int i = 0; i < 6; ++i) {
                 const std::string name = std::string(40, 'n') + std::to_string(i);
                 names.push_back(name);
                 addresses.push_back(name + "." + ZONE + ". 300 IN A 127.0.0." +
                                     (i % 2 ? "16" : "15"));
             }
             for (auto* parent : {&a, &b}) {
                 Script s = delegation(names, {});
                 s.additional = addresses;
                 parent->on(ZONE, "NS", s);
             }
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "NS", {.answer = ns_set(names)});
             }
         },
         "referral-size", "REFERRAL_OVER_512", Grade::Warn,
         "with 6 NS names and the least glue (1 record), is 623 octets: over 512", "", "", false},
        {"a referral whose least glue fits 512 octets but not all of it",
         [&](DnsTestWorld&, ScriptedDnsServer& a, ScriptedDnsServer& b) {
             std::vector<std::string> names, addresses;
             for (int i = 1; i <= 8; ++i) {
                 names.push_back("ns" + std::to_string(i));
                 addresses.push_back(names.back() + "." + ZONE + ". 300 IN A 127.0.0." +
                                     (i % 2 ? "15" : "16"));
             }
             for (auto* parent : {&a, &b}) {
                 Script s = delegation(names, {});
                 s.additional = addresses;
                 parent->on(ZONE, "NS", s);
             }
         },
         "referral-size", "REFERRAL_GLUE_OVER_512", Grade::Info,
         "is 431 octets with the least glue, 543 with all 8 glue records: resolvers without EDNS",
         "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        world.time_scale = DnsTestWorld::SHORT;
        serve_zone(world);
        ScriptedDnsServer a{"127.0.0.18", world.auth1.port()};
        ScriptedDnsServer b{"127.0.0.19", world.auth1.port()};
        world.root.on(
            ZONE, "NS",
            {.authority = {"test. 300 IN NS a.tld.test.", "test. 300 IN NS b.tld.test."},
             .additional = {"a.tld.test. 300 IN A 127.0.0.18", "b.tld.test. 300 IN A 127.0.0.19"},
             .authoritative = false});
        for (auto* parent : {&a, &b}) {
            parent->on(ZONE, "NS",
                       {.authority = ns_set({"ns1", "ns2"}),
                        .additional = glue({"ns1", "ns2"}),
                        .authoritative = false});
        }
        c.plant(world, a, b);
        const auto health = check_zone_health(world.core(), ZONE);
        // A difference in TTL alone leaves the check's PASS beside it.
        std::vector<Finding> found;
        for (const auto& f : of(health.findings, c.id)) {
            if (f.tag == c.tag) {
                found.push_back(f);
            } else {
                EXPECT_TRUE(c.grade == Grade::Info && f.level == Grade::Pass) << f.message;
            }
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        EXPECT_EQ(found[0].server, c.server);
        EXPECT_EQ(found[0].address, c.address);
        if (!c.alone) {
            continue;
        }
        for (const auto& f : health.findings) {
            if (f.id != c.id && f.id != "ns-diversity") {
                EXPECT_TRUE(f.level == Grade::Pass || f.level == Grade::Info)
                    << f.id << ": " << f.message;
            }
        }
    }
}

namespace {

// A record of another type with the same data: a DS as a CDS, a DNSKEY as a
// CDNSKEY.
std::string retyped(const std::string& record, const std::string& from, const std::string& to) {
    const std::size_t at = record.find("\t" + from + "\t");
    return record.substr(0, at) + "\t" + to + "\t" + record.substr(at + from.size() + 2);
}

// The records with their signatures by key, valid from a day ago for a month.
std::vector<std::string> signed_by(const SigningKey& key, const std::vector<std::string>& records) {
    const std::time_t now = std::time(nullptr);
    auto out = records;
    if (!records.empty()) {
        const auto sigs = key.sign(records, now - 86400, now + 30 * 86400);
        out.insert(out.end(), sigs.begin(), sigs.end());
    }
    return out;
}

// One server's signed apex: its key set signed by every key in key_signers,
// its SOA by every key in soa_signers (the last signature altered when asked).
void serve_signed_apex(ScriptedDnsServer& server, const std::vector<std::string>& keys,
                       const std::vector<const SigningKey*>& key_signers,
                       const std::vector<const SigningKey*>& soa_signers, bool altered = false) {
    std::vector<std::string> key_set, soa_set = {soa(2026121601)};
    for (const auto& key : keys) {
        key_set.push_back(zone_record("DNSKEY", key));
    }
    auto key_answer = key_set;
    for (const SigningKey* signer : key_signers) {
        const auto sigs = signed_by(*signer, key_set);
        key_answer.insert(key_answer.end(),
                          sigs.begin() + static_cast<std::ptrdiff_t>(key_set.size()), sigs.end());
    }
    auto soa_answer = soa_set;
    for (const SigningKey* signer : soa_signers) {
        const auto sigs = signed_by(*signer, soa_set);
        soa_answer.insert(soa_answer.end(), sigs.begin() + 1, sigs.end());
    }
    if (altered) {
        // The first base64 digit of the signature (the record's last field),
        // changed.
        std::string& sig = soa_answer.back();
        const std::size_t at = sig.find_last_of(" \t") + 1;
        sig[at] = sig[at] == 'A' ? 'B' : 'A';
    }
    server.on(ZONE, "DNSKEY", {.answer = key_answer});
    server.on(ZONE, "SOA", {.answer = soa_answer});
}

struct Expected {
    std::vector<std::string> tags; // every finding of the check, in order
    Grade grade;                   // the first's
    std::string message;           // in the first's
    bool names_ns2 = false;        // the first names ns2
};

void expect_findings(const std::vector<Finding>& found, const Expected& want) {
    std::vector<std::string> tags;
    for (const auto& f : found) {
        tags.push_back(f.tag);
    }
    ASSERT_EQ(tags, want.tags);
    EXPECT_EQ(found[0].level, want.grade);
    EXPECT_NE(found[0].message.find(want.message), std::string::npos) << found[0].message;
    EXPECT_EQ(found[0].server, want.names_ns2 ? "ns2.z.test" : "");
}

} // namespace

// dnssec-signing (RFC 4035 2.2): every algorithm of the key set signs the SOA
// and DNSKEY sets, and every algorithm of the DS set signs the DNSKEY set. A
// key of an algorithm no signature is made with is named per server, and so
// is a signature that does not verify.
TEST(ZoneHealth, EveryAlgorithmOfTheKeysAndTheDsSetSigns) {
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256};
    const std::vector<std::string> keys = {ksk.dnskey(), zsk.dnskey()};
    auto with_rsa = keys;
    with_rsa.push_back(rsa_dnskey(8, 2048));
    const std::string rsa_ds = "4242 8 2 " + std::string(64, 'd');
    struct Case {
        std::string label;
        std::vector<std::string> ns1_keys, ns2_keys, ds;
        std::vector<const SigningKey*> soa_signers;
        Expected want;
        bool ns2_soa_altered = false; // a byte of ns2's SOA signature changed
    };
    const std::vector<Case> cases = {
        {"one algorithm signing everything",
         keys,
         keys,
         {ksk.ds()},
         {&zsk},
         {{"SIGNING_ALGORITHMS_OK"},
          Grade::Pass,
          "every algorithm (13) signs the SOA and DNSKEY sets on every server"}},
        {"an RSA key nothing is signed with",
         with_rsa,
         with_rsa,
         {ksk.ds()},
         {&zsk},
         {{"KEY_ALGORITHM_NOT_SIGNING"},
          Grade::Warn,
          "algorithm 8 of the DNSKEY set gives no signature over SOA, DNSKEY (every server; RFC "
          "4035 2.2)"}},
        {"the RSA key on ns2 alone",
         keys,
         with_rsa,
         {ksk.ds()},
         {&zsk},
         {{"KEY_ALGORITHM_NOT_SIGNING"},
          Grade::Warn,
          "gives no signature over SOA, DNSKEY (ns2.z.test (127.0.0.16)",
          true}},
        {"the SOA signed by the key-signing key alone: still algorithm 13",
         keys,
         keys,
         {ksk.ds()},
         {&ksk},
         {{"SIGNING_ALGORITHMS_OK"}, Grade::Pass, "(13)"}},
        {"ns2's SOA signature altered",
         keys,
         keys,
         {ksk.ds()},
         {&zsk},
         {{"SIGNATURE_INVALID"},
          Grade::Fail,
          "the SOA signature by key " + std::to_string(zsk.tag()) +
              " (algorithm 13) does not verify (ns2.z.test (127.0.0.16); RFC 4035 5.3)",
          true},
         true},
        {"a DS of an algorithm that signs nothing",
         keys,
         keys,
         {ksk.ds(), rsa_ds},
         {&zsk},
         {{"DS_ALGORITHM_NOT_SIGNING"},
          Grade::Warn,
          "algorithm 8 of the DS set at the parent gives no signature over the DNSKEY set (every "
          "server"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_keys(world, c.ns1_keys, c.ns2_keys, c.ds);
        serve_signed_apex(world.auth1, c.ns1_keys, {&ksk}, c.soa_signers);
        serve_signed_apex(world.auth2, c.ns2_keys, {&ksk}, c.soa_signers, c.ns2_soa_altered);
        expect_findings(of(check_zone_health(world.core(), ZONE).findings, "dnssec-signing"),
                        c.want);
    }
}

// cds-cdnskey (RFC 7344, RFC 8078): the CDS and CDNSKEY sets alike on every
// server, describing the same keys, naming keys of the zone that sign the
// key set, signed by a key the parent's DS names; the delete form is a request, not a fault, and a
// CDS of a digest type this build does not know beside a good one is fine.
TEST(ZoneHealth, CdsAndCdnskeyAreCheckedAgainstEachOtherTheKeysAndTheDs) {
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256}, other{ZONE + ".", 257};
    const std::vector<std::string> keys = {ksk.dnskey(), zsk.dnskey()};
    const auto cds = [](const SigningKey& key) { return retyped(key.ds(), "DS", "CDS"); };
    const auto cdnskey = [](const SigningKey& key) {
        return retyped(key.dnskey(), "DNSKEY", "CDNSKEY");
    };
    const std::string tag = std::to_string(ksk.tag());
    const std::string newer_cds = zone_record("CDS", tag + " 13 99 " + std::string(64, 'c'));
    const std::string delete_cds = zone_record("CDS", "0 0 0 00");
    const std::string delete_cdnskey = zone_record("CDNSKEY", "0 3 0 AA==");
    struct Sets {
        std::vector<std::string> cds, cdnskey;
    };
    struct Case {
        std::string label;
        Sets ns1, ns2;
        const SigningKey* signer;
        Expected want;
    };
    const Sets good = {{cds(ksk)}, {cdnskey(ksk)}};
    const std::vector<Case> cases = {
        {"the key-signing key's, signed by it",
         good,
         good,
         &ksk,
         {{"CDS_OK"},
          Grade::Pass,
          "the same CDS and CDNSKEY sets on every server, naming the zone's keys and signed by a "
          "key the DS names"}},
        {"a newer digest type beside SHA-256",
         {{cds(ksk), newer_cds}, {cdnskey(ksk)}},
         {{cds(ksk), newer_cds}, {cdnskey(ksk)}},
         &ksk,
         {{"CDS_OK"}, Grade::Pass, "the same CDS and CDNSKEY sets"}},
        {"CDS alone",
         {{cds(ksk)}, {}},
         {{cds(ksk)}, {}},
         &ksk,
         {{"CDS_ONE_TYPE_ONLY", "CDS_OK"}, Grade::Info, "CDS without CDNSKEY (every server)"}},
        {"the delete form",
         {{delete_cds}, {delete_cdnskey}},
         {{delete_cds}, {delete_cdnskey}},
         &ksk,
         {{"CDS_DELETE"}, Grade::Info, "the zone asks its parent to remove the DS set"}},
        {"the delete form beside a key",
         {{delete_cds, cds(ksk)}, {cdnskey(ksk)}},
         {{delete_cds, cds(ksk)}, {cdnskey(ksk)}},
         &ksk,
         {{"CDS_MIXED_DELETE"},
          Grade::Fail,
          "the CDS set holds the delete form beside other records (every server; RFC 8078 4)"}},
        {"ns2 publishes none",
         good,
         {},
         &ksk,
         {{"CDS_INCONSISTENT", "CDS_INCONSISTENT"},
          Grade::Fail,
          "ns2.z.test (127.0.0.16) publishes another CDS set (0 records) than the other servers "
          "(1)",
          true}},
        {"CDS and CDNSKEY of different keys",
         {{cds(ksk)}, {cdnskey(zsk)}},
         {{cds(ksk)}, {cdnskey(zsk)}},
         &ksk,
         // The CDNSKEY names the zone-signing key, which signs no key set.
         {{"CDS_CDNSKEY_MISMATCH", "CDS_KEY_NOT_SIGNING_KEYS"},
          Grade::Fail,
          "CDS " + tag + "/13 names no CDNSKEY, CDNSKEY " + std::to_string(zsk.tag()) +
              "/13 has no CDS (every server)"}},
        {"a key the zone does not publish",
         {{cds(other)}, {cdnskey(other)}},
         {{cds(other)}, {cdnskey(other)}},
         &ksk,
         {{"CDS_MATCHES_NO_DNSKEY", "CDS_MATCHES_NO_DNSKEY"},
          Grade::Warn,
          "the CDS for key " + std::to_string(other.tag()) +
              " (algorithm 13) names no key of the DNSKEY set (every server)"}},
        {"the zone-signing key's, which does not sign the key set",
         {{cds(zsk)}, {cdnskey(zsk)}},
         {{cds(zsk)}, {cdnskey(zsk)}},
         &ksk,
         {{"CDS_KEY_NOT_SIGNING_KEYS", "CDS_KEY_NOT_SIGNING_KEYS"},
          Grade::Warn,
          "the CDS for key " + std::to_string(zsk.tag()) +
              " (algorithm 13) names a key that does not sign the DNSKEY set (every server; RFC "
              "7344 4.1)"}},
        {"signed by the zone-signing key alone",
         good,
         good,
         &zsk,
         {{"CDS_NOT_SIGNED_BY_DS_KEY", "CDS_NOT_SIGNED_BY_DS_KEY"},
          Grade::Fail,
          "the CDS set is not signed by a key the DS set at the parent names (every server; RFC "
          "7344 4.1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_keys(world, keys, keys, {ksk.ds()});
        for (auto [server, sets] :
             {std::pair{&world.auth1, &c.ns1}, std::pair{&world.auth2, &c.ns2}}) {
            serve_signed_apex(*server, keys, {&ksk}, {&zsk});
            server->on(ZONE, "CDS", {.answer = signed_by(*c.signer, sets->cds)});
            server->on(ZONE, "CDNSKEY", {.answer = signed_by(*c.signer, sets->cdnskey)});
        }
        expect_findings(of(check_zone_health(world.core(), ZONE).findings, "cds-cdnskey"), c.want);
    }
}

namespace {

// The NSEC chain of the zone as serve_zone has it: the apex, ns1, ns2, each
// owner's record one set, signed by key (unsigned without one).
std::vector<std::vector<std::string>> nsec_chain() {
    return {{ZONE + ". 300 IN NSEC ns1." + ZONE + ". NS SOA MX RRSIG NSEC DNSKEY"},
            {"ns1." + ZONE + ". 300 IN NSEC ns2." + ZONE + ". A RRSIG NSEC"},
            {"ns2." + ZONE + ". 300 IN NSEC " + ZONE + ". A RRSIG NSEC"}};
}

// The NSEC3 chain of the same names (SHA-1, no salt, no extra iteration),
// in hash order.
std::vector<std::vector<std::string>> nsec3_chain() {
    std::vector<std::string> hashes;
    for (const std::string& name : {ZONE + ".", "ns1." + ZONE + ".", "ns2." + ZONE + "."}) {
        const std::string owner = quorvane::testing::nsec3_owner(name, ZONE + ".");
        hashes.push_back(owner.substr(0, owner.find('.')));
    }
    std::sort(hashes.begin(), hashes.end());
    std::vector<std::vector<std::string>> out;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        out.push_back({hashes[i] + "." + ZONE + ". 300 IN NSEC3 1 0 0 - " +
                       hashes[(i + 1) % hashes.size()] + " A RRSIG"});
    }
    return out;
}

std::vector<std::string> proof(const std::vector<std::vector<std::string>>& sets,
                               const SigningKey* key) {
    std::vector<std::string> out;
    for (const auto& set : sets) {
        const auto records = key ? signed_by(*key, set) : set;
        out.insert(out.end(), records.begin(), records.end());
    }
    return out;
}

} // namespace

// nsec-denial (RFC 4035 5.4, RFC 5155 8.4): each server of a signed zone
// proves a name the zone does not have absent, with NSEC or NSEC3 records
// (not both) that cover it and the wildcard, signed by a key of the zone.
TEST(ZoneHealth, ASignedZonesServersProveANameAbsent) {
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256}, stranger{ZONE + ".", 256};
    const std::vector<std::string> keys = {ksk.dnskey(), zsk.dnskey()};
    const std::string nx = "quorvane-nx-probe." + ZONE;
    const auto nsec = proof(nsec_chain(), &zsk);
    const auto nsec3 = proof(nsec3_chain(), &zsk);
    auto both = nsec;
    both.insert(both.end(), nsec3.begin(), nsec3.end());
    struct Case {
        std::string label;
        std::vector<std::string> ns1_proof;
        Script ns2; // ns2's answer for the name
        Expected want;
    };
    const auto nxdomain = [](std::vector<std::string> authority) {
        return Script{.action = Action::NxDomain, .authority = std::move(authority)};
    };
    const std::vector<Case> cases = {
        {"signed NSEC on both",
         nsec,
         nxdomain(nsec),
         {{"DENIAL_OK"}, Grade::Pass, "absent with signed NSEC"}},
        {"signed NSEC3 on both",
         nsec3,
         nxdomain(nsec3),
         {{"DENIAL_OK"}, Grade::Pass, "absent with signed NSEC3"}},
        {"no proof on ns2",
         nsec,
         nxdomain({}),
         {{"DENIAL_MISSING"},
          Grade::Fail,
          "the NXDOMAIN answer for a name the zone does not have carries no NSEC or NSEC3 "
          "(ns2.z.test (127.0.0.16)",
          true}},
        {"ns2's NSEC covers the wildcard, not the name",
         nsec,
         nxdomain(proof({nsec_chain()[0]}, &zsk)),
         {{"DENIAL_NOT_COVERED"},
          Grade::Fail,
          "the NSEC records of the NXDOMAIN answer for a name the zone does not have do not "
          "prove it absent (ns2.z.test (127.0.0.16)",
          true}},
        {"ns2's NSEC3 without the next closer name's",
         nsec3,
         nxdomain(proof({nsec3_chain()[0]}, &zsk)),
         {{"DENIAL_NOT_COVERED"}, Grade::Fail, "the NSEC3 records", true}},
        {"ns2's NSEC unsigned",
         nsec,
         nxdomain(proof(nsec_chain(), nullptr)),
         {{"DENIAL_UNSIGNED", "DENIAL_UNSIGNED", "DENIAL_UNSIGNED"},
          Grade::Fail,
          "the NSEC at z.test has no valid signature by a key of the zone (ns2.z.test "
          "(127.0.0.16)",
          true}},
        {"ns2's NSEC signed by a key the zone does not publish",
         nsec,
         nxdomain(proof(nsec_chain(), &stranger)),
         {{"DENIAL_UNSIGNED", "DENIAL_UNSIGNED", "DENIAL_UNSIGNED"},
          Grade::Fail,
          "the NSEC at z.test has no valid signature",
          true}},
        {"NSEC and NSEC3 on ns2",
         nsec,
         nxdomain(both),
         {{"DENIAL_NSEC_AND_NSEC3"}, Grade::Fail, "carries both NSEC and NSEC3", true}},
        {"ns2 fails the question",
         nsec,
         Script{.action = Action::ServFail},
         {{"DENIAL_UNANSWERED"}, Grade::Error, "RCODE SERVFAIL (ns2.z.test (127.0.0.16)", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_keys(world, keys, keys, {ksk.ds()});
        serve_signed_apex(world.auth1, keys, {&ksk}, {&zsk});
        serve_signed_apex(world.auth2, keys, {&ksk}, {&zsk});
        world.auth1.on(nx, "A", nxdomain(c.ns1_proof));
        world.auth2.on(nx, "A", c.ns2);
        expect_findings(of(check_zone_health(world.core(), ZONE).findings, "nsec-denial"), c.want);
    }
}
