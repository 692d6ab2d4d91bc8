// How zone health spends its round trips: each server's questions of a round
// go out together whatever their number, a server that gave no answer in
// time is asked nothing more by any part of the report (the chain of trust's
// walk included), and the whole report keeps within three round trips
// beyond the walk down to the parent.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dns/health/evidence.h"
#include "dns/health/zone_health.h"
#include "support/dns_test_world.h"
#include "support/dnssec_signer.h"

using quorvane::dns::ProbeReply;
using quorvane::dns::health::check_zone_health;
using quorvane::dns::health::collect_evidence;
using quorvane::dns::health::Finding;
using quorvane::dns::health::Grade;
using quorvane::dns::health::ServerProbes;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::SigningKey;
using quorvane::testing::TempFile;
using Clock = std::chrono::steady_clock;

namespace {

const std::string ZONE = "z.test";

std::vector<std::string> ns_set(const std::string& owner, const std::vector<std::string>& hosts) {
    std::vector<std::string> out;
    for (const auto& host : hosts) {
        out.push_back(owner + ". 300 IN NS " + host + ".");
    }
    return out;
}

std::vector<std::string> glue(const std::vector<std::pair<std::string, std::string>>& hosts) {
    std::vector<std::string> out;
    for (const auto& [host, address] : hosts) {
        out.push_back(host + ". 300 IN A " + address);
    }
    return out;
}

const Finding* find(const std::vector<Finding>& findings, const std::string& id) {
    const auto it = std::find_if(findings.begin(), findings.end(),
                                 [&id](const Finding& f) { return f.id == id; });
    return it == findings.end() ? nullptr : &*it;
}

// The rounds of questions the servers saw: arrivals no more than gap apart
// are one round. With every reply delayed by more than gap, a question that
// waited for another's answer starts a round of its own.
std::size_t rounds(const std::vector<const ScriptedDnsServer*>& servers, Clock::duration gap) {
    std::vector<Clock::time_point> at;
    for (const ScriptedDnsServer* s : servers) {
        for (const auto& q : s->queries()) {
            at.push_back(q.received_at);
        }
    }
    std::sort(at.begin(), at.end());
    std::size_t count = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
        count += i == 0 || at[i] - at[i - 1] > gap;
    }
    return count;
}

// z.test signed under a signed TLD test. with two servers (tld_a first):
// the walk goes root, TLD, and the chain of trust from the root's key down
// to the zone's SOA. The zone's servers are the world's auth1 (ns1) and
// auth2 (ns2), with glue; its mail goes to a host inside it.
struct SignedWorld {
    DnsTestWorld world;
    ScriptedDnsServer tld_a{"127.0.0.18", world.auth1.port()};
    ScriptedDnsServer tld_b{"127.0.0.19", world.auth1.port()};
    // The servers a case may silence.
    ScriptedDnsServer* tld_a_ = &tld_a;
    ScriptedDnsServer* ns1 = &world.auth1;
    const SigningKey root_ksk{".", 257};
    const SigningKey tld_ksk{"test.", 257}, tld_zsk{"test.", 256};
    const SigningKey ksk{ZONE + ".", 257}, zsk{ZONE + ".", 256};
    std::unique_ptr<TempFile> anchor;

    std::vector<std::string> sign(const SigningKey& key, std::vector<std::string> records) const {
        const std::time_t now = std::time(nullptr);
        const auto sigs = key.sign(records, now - 86400, now + 30 * 86400 + 3600);
        records.insert(records.end(), sigs.begin(), sigs.end());
        return records;
    }

    // dead: a server of the world that answers nothing, or none.
    // ds: the TLD holds the zone's DS set; without it, the zone is signed
    // but not secure, and no chain of trust is walked.
    explicit SignedWorld(double time_scale, ScriptedDnsServer* SignedWorld::*dead = nullptr,
                         bool ds = true) {
        world.time_scale = time_scale;
        ScriptedDnsServer* const silent = dead ? this->*dead : nullptr;
        if (silent) {
            silent->set_default({.action = Action::NoReply});
        }
        const std::vector<std::string> tld_ns = ns_set("test", {"a.tld.test", "b.tld.test"});
        const auto tld_glue = glue({{"a.tld.test", "127.0.0.18"}, {"b.tld.test", "127.0.0.19"}});
        world.root.on(".", "DNSKEY", {.answer = sign(root_ksk, {root_ksk.dnskey()})});
        for (const std::string& name : {std::string("test"), ZONE}) {
            world.root.on(name, "NS",
                          {.authority = tld_ns, .additional = tld_glue, .authoritative = false});
        }
        world.root.on("test", "DS", {.answer = sign(root_ksk, {tld_ksk.ds()})});
        const std::vector<std::string> zone_ns = ns_set(ZONE, {"ns1." + ZONE, "ns2." + ZONE});
        const auto zone_glue = glue({{"ns1." + ZONE, "127.0.0.15"}, {"ns2." + ZONE, "127.0.0.16"}});
        for (ScriptedDnsServer* tld : {&tld_a, &tld_b}) {
            if (tld == silent) {
                continue;
            }
            tld->on("test", "DNSKEY",
                    {.answer = sign(tld_ksk, {tld_ksk.dnskey(), tld_zsk.dnskey()})});
            tld->on(ZONE, "NS",
                    {.authority = zone_ns, .additional = zone_glue, .authoritative = false});
            if (ds) {
                tld->on(ZONE, "DS", {.answer = sign(tld_zsk, {ksk.ds()})});
            }
        }
        const std::string mx = ZONE + ". 300 IN MX 10 mail." + ZONE + ".";
        for (ScriptedDnsServer* s : {&world.auth1, &world.auth2}) {
            if (s == silent) {
                continue;
            }
            s->on(ZONE, "SOA",
                  {.answer = sign(zsk, {ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE +
                                        ". 2026121601 7200 900 1209600 3600"})});
            s->on(ZONE, "NS", {.answer = sign(zsk, zone_ns)});
            s->on(ZONE, "DNSKEY", {.answer = sign(ksk, {ksk.dnskey(), zsk.dnskey()})});
            s->on(ZONE, "MX", {.answer = sign(zsk, {mx})});
            s->on("ns1." + ZONE, "A", {.answer = {zone_glue[0]}});
            s->on("ns2." + ZONE, "A", {.answer = {zone_glue[1]}});
            s->on("mail." + ZONE, "A", {.answer = {"mail." + ZONE + ". 300 IN A 192.0.2.25"}});
        }
        anchor = std::make_unique<TempFile>(TempFile::with(root_ksk.ds() + "\n"));
    }

    quorvane::dns::DNSCore core() const {
        auto options = world.options();
        options.trust_anchor = anchor->path();
        return quorvane::dns::DNSCore(options, world.session());
    }

    std::vector<ScriptedDnsServer*> all() {
        return {&world.root, &tld_a, &tld_b, &world.auth1, &world.auth2};
    }
};

} // namespace

// A dead server of a signed zone costs one probe limit over the whole
// report: every question it ever gets goes out in its first round, the
// chain of trust's included, and the report still reads the chain through
// the other servers. Dead here: the TLD server the walk asks first, or the
// zone's first server.
TEST(ZoneHealthRounds, ADeadServerOfASignedZoneCostsOneLimitOverTheWholeReport) {
    struct Case {
        const char* label;
        ScriptedDnsServer* SignedWorld::*dead;
        std::size_t questions; // that the dead server gets; 0: not counted
    };
    const std::vector<Case> cases = {
        // The walk's delegation and DS set, asked at once, and nothing more.
        {"the first TLD server", &SignedWorld::tld_a_, 2},
        {"the zone's first server", &SignedWorld::ns1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SignedWorld w(DnsTestWorld::SHORT, c.dead);
        const ScriptedDnsServer& dead = *(w.*c.dead);
        const auto health = check_zone_health(w.core(), ZONE);
        const auto queries = dead.queries();
        ASSERT_FALSE(queries.empty());
        if (c.questions != 0) {
            EXPECT_EQ(queries.size(), c.questions);
        }
        // The probe limit at this scale is 0.6 s: a question sent after any
        // other had timed out would come at least that long after the first.
        Clock::time_point first = queries.front().received_at, last = first;
        for (const auto& q : queries) {
            first = std::min(first, q.received_at);
            last = std::max(last, q.received_at);
        }
        EXPECT_LT(last - first, std::chrono::milliseconds(300)) << queries.size() << " questions";
        const Finding* ds = find(health.findings, "ds-match");
        ASSERT_NE(ds, nullptr);
        EXPECT_EQ(ds->level, Grade::Pass) << ds->message;
        if (c.dead == &SignedWorld::ns1) {
            const Finding* authoritative = find(health.findings, "authoritative");
            ASSERT_NE(authoritative, nullptr);
            EXPECT_EQ(authoritative->level, Grade::Fail);
            EXPECT_EQ(authoritative->server, "ns1." + ZONE);
        }
    }
}

// Rounds, counted at the servers with every reply 150 ms late: a round with
// more questions to each server than the cap of questions in flight (16)
// is still one round (after the one question that leads it to a server not
// heard from yet), and a zone reached through a TLD, with mail, signed or
// not, costs at most three rounds beyond the two of the walk down to its
// parent.
TEST(ZoneHealthRounds, EachRoundCostsOneRoundTripWhateverItsQuestions) {
    constexpr auto DELAY = std::chrono::milliseconds(150);
    constexpr auto GAP = std::chrono::milliseconds(75);
    {
        SCOPED_TRACE("three servers, all inside the zone, the root its parent");
        DnsTestWorld world;
        ScriptedDnsServer ns3{"127.0.0.18", world.auth1.port()};
        world.delegate(ZONE);
        const std::vector<std::string> ns =
            ns_set(ZONE, {"ns1." + ZONE, "ns2." + ZONE, "ns3." + ZONE});
        const auto addresses = glue({{"ns1." + ZONE, "127.0.0.15"},
                                     {"ns2." + ZONE, "127.0.0.16"},
                                     {"ns3." + ZONE, "127.0.0.18"}});
        world.root.on(ZONE, "NS", {.answer = ns, .additional = addresses});
        for (ScriptedDnsServer* s : {&world.auth1, &world.auth2, &ns3}) {
            s->on(ZONE, "SOA",
                  {.answer = {ZONE + ". 300 IN SOA ns1." + ZONE + ". hostmaster." + ZONE +
                              ". 1 7200 900 1209600 3600"}});
            s->on(ZONE, "NS", {.answer = ns});
            for (std::size_t i = 0; i < addresses.size(); ++i) {
                s->on("ns" + std::to_string(i + 1) + "." + ZONE, "A", {.answer = {addresses[i]}});
            }
            s->set_reply_delay(DELAY);
        }
        world.root.set_reply_delay(DELAY);
        const auto health = check_zone_health(world.core(), ZONE);
        const Finding* authoritative = find(health.findings, "authoritative");
        ASSERT_NE(authoritative, nullptr);
        EXPECT_EQ(authoritative->level, Grade::Pass) << authoritative->message;
        // The probes and the zone's three questions on each of its names.
        EXPECT_GT(ns3.queries().size(), 16u);
        // The leading question, then the rest at once.
        for (const ScriptedDnsServer* s : {&world.auth1, &world.auth2, &ns3}) {
            EXPECT_EQ(rounds({s}, GAP), 2u) << s->address();
        }
        EXPECT_EQ(rounds({&world.root, &world.auth1, &world.auth2, &ns3}, GAP), 3u);
    }
    // Under a TLD: two rounds down to it. Signed, the chain of trust takes
    // three more (the root's keys, the TLD's, the zone's); unsigned, the
    // other TLD server is asked while the zone's servers are sent their
    // leading question, then the rest of their probes, then the mail host:
    // three more.
    for (const bool ds : {true, false}) {
        SCOPED_TRACE(ds ? "signed, with mail, under a TLD" : "unsigned, with mail, under a TLD");
        SignedWorld w(DnsTestWorld::GENEROUS, nullptr, ds);
        const auto servers = w.all();
        for (ScriptedDnsServer* s : servers) {
            s->set_reply_delay(DELAY);
        }
        const auto health = check_zone_health(w.core(), ZONE);
        const Finding* found = find(health.findings, "ds-match");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->level, ds ? Grade::Pass : Grade::Info) << found->message;
        EXPECT_EQ(w.world.auth1.count("mail." + ZONE, "CNAME"), 1u); // the mail host was asked
        EXPECT_EQ(w.tld_b.count(ZONE, "NS"), 1u); // the other TLD server was asked too
        EXPECT_LE(rounds({servers.begin(), servers.end()}, GAP), 2u + 3u);
    }
}

// A second report in the same job reads what the first one read, a dead
// server's silence included (the timeouts the job remembers, not questions
// "not asked"), and sends nothing.
TEST(ZoneHealthRounds, ASecondReportInTheJobReadsTheDeadServerAsTheFirstDid) {
    SignedWorld w(DnsTestWorld::SHORT, &SignedWorld::ns1);
    auto options = w.world.options();
    options.trust_anchor = w.anchor->path();
    const quorvane::dns::DNSCore core(options, w.world.runtime.session()); // with a memory
    const auto first = collect_evidence(core, ZONE);
    std::size_t asked = 0;
    for (const ScriptedDnsServer* s : w.all()) {
        asked += s->queries().size();
    }
    const auto second = collect_evidence(core, ZONE);
    for (const ScriptedDnsServer* s : w.all()) {
        asked -= s->queries().size();
    }
    EXPECT_EQ(asked, 0u);
    ASSERT_EQ(first.servers.size(), second.servers.size());
    for (std::size_t i = 0; i < first.servers.size(); ++i) {
        SCOPED_TRACE(first.servers[i].name + " " + first.servers[i].address);
        for (const auto member :
             {&ServerProbes::udp, &ServerProbes::tcp, &ServerProbes::ns, &ServerProbes::dnskey}) {
            const ProbeReply& a = first.probes[i].*member;
            const ProbeReply& b = second.probes[i].*member;
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.error, b.error);
        }
    }
}
