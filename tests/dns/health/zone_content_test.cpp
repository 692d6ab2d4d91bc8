// Zone health's judges of what a zone hands out: its name servers'
// addresses against the special-use blocks, the syntax of its host names
// and its mailbox, its MX set and its SOA. Pure tables first, then one
// planted fault at a time on scripted loopback servers.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dns/health/address/ranges.h"
#include "dns/health/syntax/names.h"
#include "dns/health/zone_health.h"
#include "findings/profile.h"
#include "support/dns_test_world.h"

using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::Finding;
using quorvane::dns::health::Grade;
using quorvane::dns::health::address::special_range;
using quorvane::dns::health::syntax::host_problem;
using quorvane::dns::health::syntax::HostFault;
using quorvane::dns::health::syntax::rname_has_at;
using quorvane::dns::health::syntax::rname_mailbox;
using quorvane::dns::health::syntax::rname_problem;
using quorvane::findings::Profile;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;

namespace {

// Checks how zone health classes addresses, host names and mailboxes, first by calling the
// classifying functions directly and then by running the whole check against a small scripted
// zone. In the scripted part a ContentZone holds the records. A case may edit them before they are
// served, then script answers on the servers afterwards, and only then is the zone checked. The
// findings are split by check id: those of the case's own check are compared with the row, and the
// others must stay at PASS or INFO. Every name hangs off this one zone name, while the expected
// messages spell out c.test literally, so the two must change together.
const std::string ZONE = "c.test";

TEST(ZoneContent, SpecialUseBlocksAreFoundMostSpecificFirst) {
    struct Case {
        std::string address;
        std::string kind; // "": globally reachable
    };
    for (const Case& c :
         std::vector<Case>{{"127.0.0.15", "LOOPBACK"},
                           {"::1", "LOOPBACK"},
                           {"10.1.2.3", "PRIVATE"},
                           {"172.31.255.255", "PRIVATE"},
                           {"172.32.0.1", ""},
                           {"192.168.1.1", "PRIVATE"},
                           {"fd12:3456::1", "PRIVATE"},
                           {"100.64.0.1", "SHARED"},
                           {"100.128.0.1", ""},
                           {"169.254.1.1", "LINK_LOCAL"},
                           {"fe80::1", "LINK_LOCAL"},
                           {"192.0.2.1", "DOCUMENTATION"},
                           {"198.51.100.7", "DOCUMENTATION"},
                           {"203.0.113.9", "DOCUMENTATION"},
                           {"2001:db8::53", "DOCUMENTATION"},
                           {"3fff::1", "DOCUMENTATION"},
                           {"198.19.255.1", "BENCHMARKING"},
                           {"2001:2::1", "BENCHMARKING"},
                           {"224.0.0.1", "MULTICAST"},
                           {"ff02::1", "MULTICAST"},
                           {"0.1.2.3", "RESERVED"},
                           {"240.0.0.1", "RESERVED"},
                           {"255.255.255.255", "RESERVED"},
                           {"::", "RESERVED"},
                           {"::ffff:10.0.0.1", "RESERVED"},
                           {"192.0.0.8", "RESERVED"},
                           {"2001:5::1", "RESERVED"},
                           // Registered exceptions inside a special block are reachable.
                           {"192.0.0.9", ""},
                           {"2001:1::1", ""},
                           {"2001:4:112::1", ""},
                           {"11.0.0.1", ""},
                           {"2a00:1::1", ""},
                           {"not an address", ""}}) {
        // An empty result covers two situations the table writes alike as "": an address in no
        // special block, and text that does not parse as an address.
        const auto range = special_range(c.address);
        EXPECT_EQ(range ? std::string(range->kind) : "", c.kind) << c.address;
    }
}

// Host names give back a fault and the label that has it, and the label is empty when there is no
// fault. Mailboxes are read from the same kind of dotted name, where the first dot that is not
// escaped parts the local part from the domain.
TEST(ZoneContent, HostNamesAndTheRnameAreReadLabelByLabel) {
    struct Host {
        std::string name;
        HostFault fault;
        std::string label;
        // When set, one leading underscore is accepted and the rest of the label is still judged:
        // "_domainkey" passes, "__x" fails on its second underscore, and "_-x" fails because a
        // hyphen follows the underscore. The label reported keeps its underscore.
        bool underscore_labels = false; // as the zone's own name is read
    };
    // The backslashes are doubled for C++, so the fifth row is the name a\.b.example.test, whose
    // escaped dot belongs to the label instead of ending it. The xn-- row passes although "ab--cd"
    // is a double dash, and digits alone are a fault only in the last label.
    for (const Host& c : std::vector<Host>{
             {"ns1.example.test", HostFault::None, ""},
             {"xn--bcher-kva.test", HostFault::None, ""},
             {"1.example.test", HostFault::None, ""}, // digits first are fine (RFC 1123 2.1)
             {"ns_1.example.test", HostFault::IllegalChar, "ns_1"},
             {"a\\.b.example.test", HostFault::IllegalChar, "a\\.b"},
             {"-ns.example.test", HostFault::HyphenEdge, "-ns"},
             {"ns-.example.test", HostFault::HyphenEdge, "ns-"},
             {"ab--cd.example.test", HostFault::DoubleDash, "ab--cd"},
             {"ns.example.123", HostFault::NumericTopLabel, "123"},
             // A fault that stops resolution is named before a double dash.
             {"ab--cd.ns_1.test", HostFault::IllegalChar, "ns_1"},
             {"_domainkey.example.test", HostFault::IllegalChar, "_domainkey"},
             {"_domainkey.example.test", HostFault::None, "", true},
             {"_-x.example.test", HostFault::HyphenEdge, "_-x", true},
             {"__x.example.test", HostFault::IllegalChar, "__x", true}}) {
        const auto problem = host_problem(c.name, c.underscore_labels);
        EXPECT_EQ(problem.fault, c.fault) << c.name;
        EXPECT_EQ(problem.label, c.label) << c.name;
    }
    struct Rname {
        std::string rname;
        // Rows that expect no address leave this empty, and the loop below then expects a problem
        // text in its place, unless the row is about an @.
        std::string mailbox; // "": no mail address
        bool at = false;
    };
    for (const Rname& c :
         std::vector<Rname>{{"hostmaster.example.test", "hostmaster@example.test"},
                            {"first\\.last.example.test", "first.last@example.test"},
                            {"dns+ops.example.test", "dns+ops@example.test"},
                            {"host@master.example.test", "", true},
                            {"host\\064master.example.test", "", true},
                            {"first\\.\\.last.example.test", ""},
                            {"\\.first.example.test", ""},
                            {"a\\ b.example.test", ""},
                            {"hostmaster", ""},
                            {"hostmaster.ex_ample.test", ""}}) {
        EXPECT_EQ(rname_has_at(c.rname), c.at) << c.rname;
        // Names with an @ are judged by rname_has_at alone here; what rname_problem says of them
        // is not pinned down.
        if (!c.at) {
            // The two must agree in both directions: a problem text exactly when the row expects
            // no address.
            EXPECT_EQ(rname_problem(c.rname).empty(), !c.mailbox.empty())
                << c.rname << ": " << rname_problem(c.rname);
        }
        if (!c.mailbox.empty()) {
            EXPECT_EQ(rname_mailbox(c.rname), c.mailbox);
        }
    }
}

// The zone: ns1 on auth1 (127.0.0.15) and ns2 on auth2 (127.0.0.16), glued
// at the root, each serving the same SOA, NS set and null MX.
struct ContentZone {
    // The fields after the mailbox are serial, refresh, retry, expire and minimum. These values
    // have to pass the SOA checks by themselves, because a case about another check allows no
    // warning from them.
    std::string soa = ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE +
                      ". 2026121601 7200 900 1209600 3600";
    // Preference 0 with the root as target is the null MX of RFC 7505. Cases replace, extend or
    // clear this list.
    std::vector<std::string> mx = {ZONE + ". 300 IN MX 0 ."};

    // Registers the records as they stand at the time of the call, so an edit made to the zone
    // later would not reach the servers.
    void serve(DnsTestWorld& world) const {
        const std::string ns1 = "ns1." + ZONE + ". 300 IN A 127.0.0.15";
        const std::string ns2 = "ns2." + ZONE + ". 300 IN A 127.0.0.16";
        const std::vector<std::string> ns = {ZONE + ". 300 IN NS ns1." + ZONE + ".",
                                             ZONE + ". 300 IN NS ns2." + ZONE + "."};
        world.delegate(ZONE);
        // The root acts as the zone's parent, and the addresses beside the NS set are its glue.
        // They are the same strings the zone's servers give below, so glue and zone agree.
        world.root.on(ZONE, "NS", {.answer = ns, .additional = {ns1, ns2}});
        // Both servers get identical answers; a difference between them would raise findings from
        // the consistency checks in cases that are about something else.
        for (auto* server : {&world.auth1, &world.auth2}) {
            server->on("ns1." + ZONE, "A", {.answer = {ns1}});
            server->on("ns2." + ZONE, "A", {.answer = {ns2}});
            server->on(ZONE, "SOA", {.answer = {soa}});
            server->on(ZONE, "NS", {.answer = ns});
            server->on(ZONE, "MX", {.answer = mx});
        }
    }
};

// Builds a replacement SOA with the same serial as the default one, so that swapping it in on one
// server leaves the serials equal. The two names are inserted as given and need their trailing
// dot; the timers are refresh, retry, expire and minimum in that order.
std::string soa_with(const std::string& mname, const std::string& rname,
                     const std::string& timers = "7200 900 1209600 3600") {
    return ZONE + ". 300 IN SOA " + mname + " " + rname + " 2026121601 " + timers;
}

std::string in_zone(const std::string& label, const std::string& type, const std::string& data) {
    return label + "." + ZONE + ". 300 IN " + type + " " + data;
}

// One fault at a time: the finding of its check (its tag, grade and words,
// the server it names), and nothing else above INFO but the loopback
// network's one /24.
TEST(ZoneContent, EachFaultOfWhatTheZoneHandsOutIsFoundAndNamed) {
    struct Case {
        std::string label;
        std::function<void(ContentZone&)> edit;    // the zone's own records
        std::function<void(DnsTestWorld&)> script; // answers beside (or over) them
        std::string id;
        std::string tag;
        Grade grade;
        std::string message;     // what the message holds
        std::string server = ""; // the server it names, if one
        // Without a value the check runs through the overload that takes no profile, under which
        // the loopback addresses of the test servers raise no fault. "{}" is a profile that
        // overrides nothing, so the default levels apply and loopback fails.
        std::optional<std::string> profile = std::nullopt;
    };
    const std::string mx_host = "mail." + ZONE;
    // Gives a host inside the zone an address on both servers, since either may be asked for it.
    const auto mail_at = [](DnsTestWorld& w, const std::string& label, const char* type,
                            const std::string& address) {
        for (auto* s : {&w.auth1, &w.auth2}) {
            s->on(label + "." + ZONE, type, {.answer = {in_zone(label, type, address)}});
        }
    };
    // One target is inside the zone and the other outside it, so their addresses come from
    // different places: the zone's servers for the first, the resolvers for the second.
    const auto two_mx = [](ContentZone& z) {
        z.mx = {ZONE + ". 300 IN MX 10 mail." + ZONE + ".",
                ZONE + ". 300 IN MX 20 backup.mx.test."};
    };
    const std::vector<Case> cases = {
        {"loopback under the default profile", nullptr, nullptr, "ns-special-use",
         "NS_ADDRESS_LOOPBACK", Grade::Fail,
         "ns1.c.test (127.0.0.15) is in 127.0.0.0/8, loopback (RFC 1122)", "ns1.c.test", "{}"},
        {"a null MX", nullptr, nullptr, "mx", "MX_NULL", Grade::Pass,
         "a null MX (per ns1.c.test (127.0.0.15)): the zone accepts no mail", "ns1.c.test"},
        {"no MX", [](ContentZone& z) { z.mx.clear(); }, nullptr, "mx", "MX_NONE", Grade::Info,
         "no MX set (per ns1.c.test (127.0.0.15))", "ns1.c.test"},
        {"no answer about the MX set", nullptr,
         [](DnsTestWorld& w) {
             // Both servers have to fail, because an answer from one would settle what the MX set
             // is. The result is then ERROR, apart from the INFO for a set known to be empty.
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(ZONE, "MX", {.action = Action::ServFail});
             }
         },
         "mx", "MX_UNKNOWN", Grade::Error, "no server answered for the MX set"},
        {"a null MX beside another",
         [](ContentZone& z) { z.mx.push_back(ZONE + ". 300 IN MX 10 mail." + ZONE + "."); },
         nullptr, "mx", "MX_NULL_WITH_OTHERS", Grade::Fail, "holds a null MX beside 1 other record",
         "ns1.c.test"},
        {"a null MX of preference 10", [](ContentZone& z) { z.mx = {ZONE + ". 300 IN MX 10 ."}; },
         nullptr, "mx", "MX_NULL_PREFERENCE", Grade::Warn, "has preference 10", "ns1.c.test"},
        {"the one MX host has no address",
         [](ContentZone& z) { z.mx = {ZONE + ". 300 IN MX 10 mail." + ZONE + "."}; }, nullptr, "mx",
         "MX_NO_TARGET_HAS_ADDRESS", Grade::Fail,
         "the MX target mail.c.test has no address (A or AAAA), nor does any other"},
        {"one of two MX hosts has no address", two_mx,
         [&](DnsTestWorld& w) { mail_at(w, "mail", "AAAA", "2001:db8::25"); }, "mx",
         "MX_TARGET_NO_ADDRESS", Grade::Warn,
         "the MX target backup.mx.test has no address (A or AAAA): mail for it goes to the "
         "other hosts"},
        {"MX hosts in and out of the zone with addresses", two_mx,
         [&](DnsTestWorld& w) {
             mail_at(w, "mail", "A", "192.0.2.25");
             // This name lies outside the zone, so its address is scripted on a resolver and not
             // on auth1 or auth2.
             w.primary1.on("backup.mx.test", "A",
                           {.answer = {"backup.mx.test. 300 IN A 192.0.2.26"}});
         },
         "mx", "MX_OK", Grade::Pass, "every one of the 2 MX hosts has an address"},
        {"no answer about an MX host's address",
         [](ContentZone& z) { z.mx = {ZONE + ". 300 IN MX 10 mail." + ZONE + "."}; },
         [&](DnsTestWorld& w) {
             // A failed lookup must not be read as a missing address: compare the earlier case,
             // where the same target simply has none and the finding is FAIL instead of ERROR.
             for (auto* s : {&w.auth1, &w.auth2}) {
                 s->on(mx_host, "A", {.action = Action::ServFail});
             }
         },
         "mx", "MX_TARGET_UNKNOWN", Grade::Error,
         "whether the MX target mail.c.test has an address could not be determined"},
        {"two SOA records from ns2", nullptr,
         [](DnsTestWorld& w) {
             // Only ns2 is changed, and its first record is the unedited default SOA, so the extra
             // record is the fault.
             w.auth2.on(ZONE, "SOA",
                        {.answer = {ContentZone().soa, soa_with("ns1.c.test.", "dns.c.test.")}});
         },
         "soa-count", "SOA_SEVERAL", Grade::Fail,
         "ns2.c.test (127.0.0.16) answers 2 SOA records for the zone", "ns2.c.test"},
        {"an MNAME of .", [](ContentZone& z) { z.soa = soa_with(".", "hostmaster.c.test."); },
         nullptr, "soa-mname", "SOA_MNAME_DOT", Grade::Info,
         "the SOA ns1.c.test (127.0.0.15) serves names no primary", "ns1.c.test"},
        {"an MNAME of localhost",
         [](ContentZone& z) { z.soa = soa_with("localhost.", "hostmaster.c.test."); }, nullptr,
         "soa-mname", "SOA_MNAME_LOCALHOST", Grade::Warn, "names the primary localhost",
         "ns1.c.test"},
        {"a retry as long as the refresh",
         [](ContentZone& z) {
             // 3600 is an acceptable value for either timer taken alone, so the range rules stay
             // quiet and only the comparison of retry with refresh warns.
             z.soa = soa_with("ns1.c.test.", "hostmaster.c.test.", "3600 3600 1209600 3600");
         },
         nullptr, "soa-timers", "SOA_RETRY_NOT_BELOW_REFRESH", Grade::Warn,
         "retry 3600 s is not below refresh 3600 s"},
        {"an expire below the refresh, with the ranges widened",
         [](ContentZone& z) {
             // An expire of 3600 s would also fall below the default minimum for that timer, so
             // the profile lowers the minimum to 60 and leaves just the comparison with the 7200 s
             // refresh. Passing a profile also brings back the default level for loopback, which
             // is why the row sets that tag to PASS.
             z.soa = soa_with("ns1.c.test.", "hostmaster.c.test.", "7200 900 3600 3600");
         },
         nullptr, "soa-timers", "SOA_EXPIRE_NOT_ABOVE_REFRESH", Grade::Warn,
         "expire 3600 s is not above refresh 7200 s", "",
         R"({"thresholds":{"soa.expire.min":60},
             "levels":{"NS_ADDRESS_LOOPBACK":"PASS"}})"},
        {"an MNAME ending in a hyphen",
         [](ContentZone& z) { z.soa = soa_with("primary-.c.test.", "hostmaster.c.test."); },
         nullptr, "syntax", "HOST_HYPHEN_EDGE", Grade::Fail,
         "the SOA's MNAME (in the answer of ns1.c.test (127.0.0.15)) primary-.c.test: its label "
         "\"primary-\" starts or ends with a hyphen",
         "ns1.c.test"},
        {"an MX host with a double dash",
         [](ContentZone& z) { z.mx = {ZONE + ". 300 IN MX 10 ma--il." + ZONE + "."}; },
         [&](DnsTestWorld& w) { mail_at(w, "ma--il", "A", "192.0.2.25"); }, "syntax",
         "HOST_DOUBLE_DASH", Grade::Warn,
         "the MX target (in the answer of ns1.c.test (127.0.0.15)) ma--il.c.test: its label "
         "\"ma--il\" has \"--\"",
         "ns1.c.test"},
        {"an RNAME with an @",
         [](ContentZone& z) { z.soa = soa_with("ns1.c.test.", "host@master.c.test."); }, nullptr,
         "syntax", "RNAME_AT_SIGN", Grade::Warn, "holds an \"@\"", "ns1.c.test"},
        {"an RNAME whose local part has two dots",
         [](ContentZone& z) { z.soa = soa_with("ns1.c.test.", "first\\.\\.last.c.test."); },
         nullptr, "syntax", "RNAME_INVALID", Grade::Warn,
         "is no mail address: its local part \"first..last\" is no dot-atom", "ns1.c.test"},
        {"an RNAME with an escaped dot",
         [](ContentZone& z) { z.soa = soa_with("ns1.c.test.", "first\\.last.c.test."); }, nullptr,
         "syntax", "SYNTAX_OK", Grade::Pass, "the RNAME is the mail address first.last@c.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh world for each row keeps one case's scripted answers and query memory out of the
        // next.
        DnsTestWorld world;
        world.time_scale = DnsTestWorld::SHORT;
        ContentZone zone;
        // Rows pass nullptr for a step they don't need, and calling an empty std::function would
        // throw.
        if (c.edit) {
            c.edit(zone);
        }
        zone.serve(world);
        // Has to come after serve, so that an answer scripted for the same name and type takes the
        // place of the zone's own.
        if (c.script) {
            c.script(world);
        }
        // If a row's profile text did not parse, std::get would throw and fail the case instead of
        // letting it run under other levels.
        const auto health = c.profile
                                ? check_zone_health(world.core(), ZONE,
                                                    std::get<Profile>(Profile::parse(*c.profile)))
                                : check_zone_health(world.core(), ZONE);
        // These point into health.findings, so health must outlive them and its list must not
        // change.
        std::vector<const Finding*> found;
        for (const auto& f : health.findings) {
            if (f.id == c.id) {
                found.push_back(&f);
            } else if (f.id != "ns-diversity" && !(c.profile == "{}" && f.id == "ns-special-use")) {
                EXPECT_TRUE(f.level == Grade::Pass || f.level == Grade::Info)
                    << f.id << ": " << f.message;
            }
        }
        // Stops here when the check gave nothing, since the lines below read the first element.
        // Only that first finding is compared: the loopback case, for instance, expects ns1's,
        // though ns2 is on loopback too.
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0]->tag, c.tag) << found[0]->message;
        EXPECT_EQ(found[0]->level, c.grade);
        EXPECT_NE(found[0]->message.find(c.message), std::string::npos) << found[0]->message;
        // Compared exactly, unlike the message: a finding that names a server where the row leaves
        // this empty fails the case.
        EXPECT_EQ(found[0]->server, c.server);
    }
}

} // namespace
