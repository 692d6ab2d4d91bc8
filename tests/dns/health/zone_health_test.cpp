// Zone health against scripted loopback servers: a clean zone, then one
// planted fault at a time, each found by its check and named with the server
// that has it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dns/health/zone_health.h"
#include "support/dns_test_world.h"

using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::Finding;
using quorvane::dns::health::Grade;
using quorvane::dns::health::serial_ahead;
using quorvane::dns::health::zone_health_report;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;

namespace {

const std::string ZONE = "z.test";

std::string soa(unsigned long serial, unsigned long refresh = 7200) {
    return ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE + ". " +
           std::to_string(serial) + " " + std::to_string(refresh) + " 900 1209600 3600";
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

// A zone served by auth1 (ns1) and auth2 (ns2), both well; the root, its
// parent here, answers for the zone's NS set with the glue beside it.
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
        // world can't avoid. The zone is unsigned: no DS to match.
        EXPECT_EQ(f.grade, f.id == "ns-diversity" ? Grade::Warn
                           : f.id == "ds-match"   ? Grade::Info
                                                  : Grade::Pass)
            << f.message;
    }
    EXPECT_EQ(ids,
              (std::vector<std::string>{"ns-count", "ns-match", "glue", "ns-alias", "ns-diversity",
                                        "authoritative", "serials", "tcp", "edns", "open-resolver",
                                        "axfr", "soa-timers", "cname", "ds-match"}));
    const auto lines = zone_health_report(health);
    EXPECT_EQ(lines.front(), "=== Zone Health for z.test ===");
    EXPECT_EQ(lines[2], "ns-match: PASS \u2014 the delegation at the root and the zone give the "
                        "same 2 name servers");
    EXPECT_EQ(lines[6], "authoritative: PASS \u2014 all 2 servers answer the SOA with the AA bit");
    EXPECT_EQ(lines[7], "serials: PASS \u2014 every server serves serial 2026121601");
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
         },
         "glue", Grade::Fail,
         "the glue for ns2.z.test at the parent is 127.0.0.15, the zone gives 127.0.0.16", false},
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
        EXPECT_EQ(found[0].grade, c.grade);
        EXPECT_NE(found[0].message.find(c.message), std::string::npos) << found[0].message;
        if (c.names_ns2) {
            EXPECT_EQ(found[0].server, "ns2.z.test");
            EXPECT_EQ(found[0].address, "127.0.0.16");
        }
        // The one fault and nothing else (but the loopback network's).
        for (const auto& f : health.findings) {
            if (f.id != c.id && f.id != "ns-diversity" && f.id != "tcp" && f.id != "edns" &&
                f.id != "serials" && f.id != "ds-match" && f.id != "ns-count") {
                EXPECT_EQ(f.grade, Grade::Pass) << f.id << ": " << f.message;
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
    // The delegation and the DS set, once each.
    EXPECT_EQ(asked, (std::vector<std::string>{"z.test. NS", "z.test. DS"}));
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
    EXPECT_EQ(health.findings[0].grade, Grade::Fail);
    EXPECT_EQ(health.findings[0].message, "gone.test does not exist (NXDOMAIN)");
}

} // namespace
