// Zone health's reverse names: every name server address looked up by its
// reverse name through the resolvers, and the PTR names compared with the
// server's NS name. Nothing here is worse than INFO, and a failed lookup is
// never read as a missing name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/health/zone_health.h"
#include "support/dns_test_world.h"

using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::Finding;
using quorvane::dns::health::Grade;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;

namespace {

const std::string ZONE = "z.test";

// A zone served by auth1 (ns1, 127.0.0.15) and auth2 (ns2, 127.0.0.16),
// delegated with glue by the root; the resolvers give ns1's address its NS
// name as its reverse name, and ns2's address what ns2_ptr says.
void serve_zone(DnsTestWorld& world, const Script& ns2_ptr) {
    world.delegate(ZONE);
    const std::vector<std::string> ns = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                         ZONE + ". 300 IN NS ns2." + ZONE + "."};
    const std::vector<std::string> glue = {"ns1." + ZONE + ". 300 IN A 127.0.0.15",
                                           "ns2." + ZONE + ". 300 IN A 127.0.0.16"};
    world.root.on(ZONE, "NS", {.answer = ns, .additional = glue});
    for (auto* server : {&world.auth1, &world.auth2}) {
        server->on("ns1." + ZONE, "A", {.answer = {glue[0]}});
        server->on("ns2." + ZONE, "A", {.answer = {glue[1]}});
        server->on(ZONE, "SOA",
                   {.answer = {ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE +
                               ". 2026121601 7200 900 1209600 3600"}});
        server->on(ZONE, "NS", {.answer = ns});
        server->on(ZONE, "MX", {.answer = {ZONE + ". 300 IN MX 0 ."}});
    }
    for (auto* resolver : {&world.primary1, &world.primary2}) {
        resolver->on("15.0.0.127.in-addr.arpa", "PTR",
                     {.answer = {"15.0.0.127.in-addr.arpa. 300 IN PTR ns1." + ZONE + "."}});
        resolver->on("16.0.0.127.in-addr.arpa", "PTR", ns2_ptr);
    }
}

std::string ptr_to(const std::string& name) {
    return "16.0.0.127.in-addr.arpa. 300 IN PTR " + name;
}

TEST(ReverseNames, EachAddressReverseNameIsJudgedAgainstItsServersName) {
    struct Case {
        std::string label;
        Script ns2_ptr;
        std::string tag; // the one ns-reverse finding
        Grade grade;
        std::string server; // the server it names; "" for none
        std::string message;
    };
    const std::vector<Case> cases = {
        {"both match (letter case and the trailing dot aside)",
         {.answer = {ptr_to("NS2.Z.Test.")}},
         "NS_REVERSE_OK",
         Grade::Pass,
         "",
         "all 2 addresses' reverse names are their NS names"},
        {"one among several PTR names matches",
         {.answer = {ptr_to("host.other.test."), ptr_to("ns2.z.test.")}},
         "NS_REVERSE_OK",
         Grade::Pass,
         "",
         "all 2 addresses' reverse names are their NS names"},
        {"no PTR record",
         {},
         "NS_REVERSE_MISSING",
         Grade::Info,
         "ns2.z.test",
         "ns2.z.test (127.0.0.16) has no reverse name (no PTR record)"},
        {"NXDOMAIN",
         {.action = Action::NxDomain},
         "NS_REVERSE_MISSING",
         Grade::Info,
         "ns2.z.test",
         "ns2.z.test (127.0.0.16) has no reverse name (NXDOMAIN)"},
        {"another name",
         {.answer = {ptr_to("host.other.test.")}},
         "NS_REVERSE_OTHER_NAME",
         Grade::Info,
         "ns2.z.test",
         "the reverse name of ns2.z.test (127.0.0.16) is host.other.test, not its NS name"},
        {"the lookup fails",
         {.action = Action::ServFail},
         "NS_REVERSE_UNKNOWN",
         Grade::Info,
         "ns2.z.test",
         "the reverse name of ns2.z.test (127.0.0.16) could not be checked: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DnsTestWorld world;
        serve_zone(world, c.ns2_ptr);
        const auto health = check_zone_health(world.core(), ZONE);
        std::vector<Finding> found;
        for (const auto& f : health.findings) {
            if (f.id == "ns-reverse") {
                found.push_back(f);
            }
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].tag, c.tag);
        EXPECT_EQ(found[0].level, c.grade);
        EXPECT_EQ(found[0].server, c.server);
        EXPECT_EQ(found[0].address, c.server.empty() ? "" : "127.0.0.16");
        // A failed lookup's message follows the reason the resolver gave.
        EXPECT_EQ(found[0].message.substr(0, c.message.size()), c.message) << found[0].message;
    }
}

} // namespace
