// The DNSSEC chain of trust against a scripted loopback server that plays the
// root, test. and example.test. at once. The answers are signed here with
// ldns's own signer (fresh ECDSA P-256 keys per test), so each test can break
// exactly one link, and the clock is fixed so validity windows are exact.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dns/client/query_gate.h"
#include "dns/delegation_cache.h"
#include "dns/dns_core.h"
#include "dns/dnssec/chain.h"
#include "dns/dnssec/chain_graph.h"
#include "dns/reports/reports.h"
#include "support/dnssec_signer.h"
#include "support/printers.h"
#include "support/scripted_server.h"

// LeakSanitizer (asan preset): ldns's NSEC3 denial check
// (ldns_dnssec_verify_denial_nsec3_match) loses the hashed name it builds for
// a matching record, a leak of the library's own that the validation cannot
// free. Only that function is suppressed; full allocation stacks let the
// suppression see it past ldns's frames, which carry no frame pointers.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:ldns_dnssec_verify_denial_nsec3_match\n";
}
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

using quorvane::dns::DNSCore;
using quorvane::dns::Session;
using quorvane::dns::dnssec::chain_graph;
using quorvane::dns::dnssec::chain_graph_dot;
using quorvane::dns::dnssec::ChainGraph;
using quorvane::dns::dnssec::ChainResult;
using quorvane::dns::dnssec::ChainSettings;
using quorvane::dns::dnssec::GraphLink;
using quorvane::dns::dnssec::GraphNode;
using quorvane::dns::dnssec::utc_text;
using quorvane::dns::dnssec::validate_chain;
using quorvane::dns::dnssec::Verdict;
using quorvane::testing::Action;
using quorvane::testing::nsec3_owner;
using quorvane::testing::Script;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::SigningKey;

namespace {

// 2025-06-01 00:00:00 UTC: the clock of every test.
constexpr std::time_t NOW = 1748736000;
constexpr std::time_t DAY = 86400;

// A signing key whose signatures are valid around NOW unless told otherwise.
class Key : public SigningKey {
public:
    using SigningKey::SigningKey;
    std::vector<std::string> sign(const std::vector<std::string>& records,
                                  std::time_t inception = NOW - DAY,
                                  std::time_t expiration = NOW + 30 * DAY) const {
        return SigningKey::sign(records, inception, expiration);
    }
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The hash label of an NSEC3 owner name.
std::string hash_label(const std::string& owner) {
    return owner.substr(0, owner.find('.'));
}

// The lowest and highest hash labels: an NSEC3 record from the one to the
// other covers (nearly) every name of its zone.
const std::string FIRST_HASH(32, '0');
const std::string LAST_HASH(32, 'v');

// An NSEC3 record (SHA-1, no salt, no extra iterations) from owner to the
// hash label next, opt-out when said, with the given types.
std::string nsec3(const std::string& owner, const std::string& next, const std::string& types,
                  bool opt_out = false) {
    return owner + " 3600 IN NSEC3 1 " + (opt_out ? "1" : "0") + " 0 - " + next + " " + types;
}

// An NSEC3 record of zone whose span neither holds nor covers the hash of
// name: it starts above or below it, away from it.
std::string nsec3_beside(const std::string& name, const std::string& zone,
                         const std::string& types) {
    const bool low = hash_label(nsec3_owner(name, zone))[0] <= 'f';
    const std::string from = std::string(1, low ? 'm' : '0') + std::string(31, '0');
    const std::string to = std::string(1, low ? 'n' : '1') + std::string(31, '0');
    return nsec3(from + "." + zone, to, types);
}

// A signed zone: a key-signing key the parent's DS names and a zone-signing
// key for everything else.
struct Zone {
    std::string name;
    Key ksk{name, 257};
    Key zsk{name, 256};
    std::vector<std::string> keys() const { return {ksk.dnskey(), zsk.dnskey()}; }
};

class DnssecChain : public ::testing::Test {
public:
    ScriptedDnsServer server{"127.0.0.1"};
    Zone root{"."};
    Zone tld{"test."};
    Zone leaf{"example.test."};
    std::filesystem::path anchor = std::filesystem::temp_directory_path() /
                                   ("quorvane-anchor-" + std::to_string(::getpid()) + ".key");

    void SetUp() override {
        std::ofstream(anchor) << root.ksk.ds() << "\n";
        publish_keys(root);
        publish_keys(tld);
        publish_keys(leaf);
        delegate(root, tld);
        delegate(tld, leaf);
        const std::vector<std::string> soa = {
            "example.test. 300 IN SOA ns.example.test. h.example.test. 1 7200 3600 1209600 300"};
        server.on("example.test.", "SOA", {.answer = soa + leaf.zsk.sign(soa)});
    }
    void TearDown() override { std::filesystem::remove(anchor); }

    void publish_keys(const Zone& zone) {
        server.on(zone.name, "DNSKEY", {.answer = zone.keys() + zone.ksk.sign(zone.keys())});
    }
    // The referral to child and its signed DS set, both from parent.
    void delegate(const Zone& parent, const Zone& child) {
        referral(child.name);
        const std::vector<std::string> ds = {child.ksk.ds()};
        server.on(child.name, "DS", {.answer = ds + parent.zsk.sign(ds)});
    }
    void referral(const std::string& child) {
        server.on(child, "NS",
                  {.authority = {child + " 3600 IN NS ns." + child},
                   .additional = {"ns." + child + " 3600 IN A 127.0.0.1"}});
    }

    // The DS question for example.test. answered with no DS and these
    // records of test. as the proof, each signed on its own.
    void deny_ds_with(const std::vector<std::string>& proof) {
        std::vector<std::string> authority;
        for (const std::string& record : proof) {
            authority = authority + std::vector<std::string>{record} + tld.zsk.sign({record});
        }
        server.on("example.test.", "DS", {.authority = authority});
    }
    // The NSEC3 record of test.'s apex: the closest encloser of its children.
    std::string nsec3_of_tld_apex() const {
        return nsec3(nsec3_owner("test.", "test."), LAST_HASH, "NS SOA RRSIG DNSKEY NSEC3PARAM");
    }

    // The program's runtime; each walk's session has neither the run's cache
    // nor a question memory unless a case gives it one, so every question of
    // a walk reaches the server.
    const quorvane::dns::Runtime runtime{8};
    Session session() const {
        Session s = runtime.session();
        s.delegations.reset();
        s.memory.reset();
        return s;
    }

    ChainSettings settings() const {
        ChainSettings s;
        s.root_servers = {server.endpoint()};
        s.resolvers = {server.endpoint()};
        s.discovered_port = server.port();
        // Far beyond any reply, however loaded the machine: only a question
        // a case leaves unanswered waits for it (see silent_settings).
        s.timeout = 30.0;
        s.trust_anchor = anchor.string();
        s.clock = [] { return NOW; };
        return s;
    }
    // For a case that leaves a question unanswered: its timeout ends the
    // wait, while the other questions are still answered at once.
    ChainSettings silent_settings() const {
        ChainSettings s = settings();
        s.timeout = 2.0;
        return s;
    }
    ChainResult validate(const std::string& name = "example.test") const {
        return validate_chain(session(), settings(), name);
    }
};

void expect_end(const ChainResult& r, Verdict verdict, const std::string& zone,
                const std::string& rrset, const std::string& reason_start, int key_tag = -2) {
    EXPECT_EQ(r.verdict, verdict) << r.end.reason;
    EXPECT_EQ(r.end.zone, zone);
    EXPECT_EQ(r.end.rrset, rrset);
    EXPECT_EQ(r.end.reason.substr(0, reason_start.size()), reason_start) << r.end.reason;
    if (key_tag != -2) {
        EXPECT_EQ(r.end.key_tag, key_tag);
    }
}

TEST_F(DnssecChain, SecureChainListsEveryZoneWithItsKeysAndSignatures) {
    const ChainResult r = validate("Example.Test");
    EXPECT_EQ(r.verdict, Verdict::Secure) << r.end.rrset << ": " << r.end.reason;
    EXPECT_EQ(r.domain, "example.test.");
    ASSERT_EQ(r.zones.size(), 3u);
    EXPECT_EQ(r.zones[0].zone, ".");
    EXPECT_TRUE(r.zones[0].from_anchor);
    EXPECT_EQ(r.zones[2].zone, "example.test.");
    ASSERT_EQ(r.zones[2].ds.size(), 1u);
    EXPECT_TRUE(r.zones[2].ds[0].matched);
    EXPECT_EQ(r.zones[2].ds[0].key_tag, leaf.ksk.tag());
    EXPECT_EQ(r.zones[2].ds[0].algorithm, 13);
    EXPECT_EQ(r.zones[2].ds[0].digest_type, 2);
    ASSERT_EQ(r.zones[2].keys.size(), 2u);
    EXPECT_EQ(r.zones[2].keys[0].flags, 257);
    EXPECT_EQ(r.zones[2].keys[0].bits, 256u);
    ASSERT_EQ(r.zones[2].ds_signatures.size(), 1u);
    EXPECT_EQ(r.zones[2].ds_signatures[0].key_tag, tld.zsk.tag());
    EXPECT_EQ(r.zones[2].key_signatures[0].expiration, NOW + 30 * DAY);
    EXPECT_EQ(r.end_rrset, "example.test. SOA");
    ASSERT_EQ(r.end_signatures.size(), 1u);

    // The report shows the same, in lines.
    const auto lines = quorvane::dns::dnssec_chain_report("Example.Test", r);
    EXPECT_EQ(lines.front(), "=== DNSSEC Validation for Example.Test ===");
    EXPECT_EQ(lines[1], "Trust anchor: " + anchor.string() + " (key tags " +
                            std::to_string(root.ksk.tag()) + ")");
    const std::string ds_line = "  DS: key tag " + std::to_string(leaf.ksk.tag()) +
                                ", algorithm 13, digest type 2: matches a DNSKEY";
    EXPECT_NE(std::find(lines.begin(), lines.end(), ds_line), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "  RRSIG DNSKEY: key tag " + std::to_string(leaf.ksk.tag()) +
                            ", algorithm 13, valid " + utc_text(NOW - DAY) + " \u2192 " +
                            utc_text(NOW + 30 * DAY)),
              lines.end());
    EXPECT_EQ(lines[lines.size() - 2], "\n=== Verdict ===");
    EXPECT_EQ(lines.back(), "Secure: the chain of trust holds from the root to example.test.");
}

TEST_F(DnssecChain, NameBelowTheLastCutEndsWithItsAddressSet) {
    server.on("www.example.test.", "NS", {}); // no cut: an empty answer
    const std::vector<std::string> a = {"www.example.test. 300 IN A 192.0.2.1"};
    server.on("www.example.test.", "A", {.answer = a + leaf.zsk.sign(a)});
    const ChainResult r = validate("www.example.test");
    EXPECT_EQ(r.verdict, Verdict::Secure) << r.end.reason;
    EXPECT_EQ(r.zones.size(), 3u);
    EXPECT_EQ(r.end_rrset, "www.example.test. A");
}

// A run's delegation cache keeps the replies about the top of the tree: a
// second walk under test. asks the root and test.'s servers nothing they
// already answered, and the verdicts and chains are the walk's own.
TEST_F(DnssecChain, TheRunsCacheAsksForTheRootsAndTheTldsSetsOnce) {
    server.on("www.example.test.", "NS", {});
    const std::vector<std::string> a = {"www.example.test. 300 IN A 192.0.2.1"};
    server.on("www.example.test.", "A", {.answer = a + leaf.zsk.sign(a)});
    Session cached = session();
    cached.delegations = std::make_shared<quorvane::dns::DelegationCache>();
    for (const char* name : {"example.test", "www.example.test"}) {
        SCOPED_TRACE(name);
        const ChainResult without = validate(name);
        const ChainResult with = validate_chain(cached, settings(), name);
        EXPECT_EQ(with.verdict, Verdict::Secure) << with.end.reason;
        EXPECT_EQ(quorvane::dns::dnssec_chain_report(name, with),
                  quorvane::dns::dnssec_chain_report(name, without));
    }
    server.clear_queries();
    validate_chain(cached, settings(), "example.test");
    for (const auto& [name, type] :
         {std::pair{".", "DNSKEY"}, {"test.", "NS"}, {"test.", "DS"}, {"test.", "DNSKEY"}}) {
        EXPECT_EQ(server.count(name, type), 0u) << name << " " << type;
    }
    EXPECT_EQ(server.count("example.test.", "DNSKEY"), 1u); // below the top: asked each time
}

// A kept reply lasts the smallest TTL in it on the cache's clock, and is
// asked for again once that runs out: the referral to test. for its glue's
// ten minutes, the other sets for their hour.
TEST_F(DnssecChain, AKeptReplyIsAskedForAgainWhenItsTtlRunsOut) {
    server.on("test.", "NS",
              {.authority = {"test. 3600 IN NS ns.test."},
               .additional = {"ns.test. 600 IN A 127.0.0.1"}});
    auto now = quorvane::dns::DelegationCache::Clock::now();
    Session cached = session();
    cached.delegations = std::make_shared<quorvane::dns::DelegationCache>([&now] { return now; });
    const auto asked_after = [&](std::chrono::seconds later) {
        now += later;
        server.clear_queries();
        EXPECT_EQ(validate_chain(cached, settings(), "example.test").verdict, Verdict::Secure);
        std::vector<std::size_t> asked;
        for (const auto& [name, type] :
             {std::pair{".", "DNSKEY"}, {"test.", "NS"}, {"test.", "DS"}, {"test.", "DNSKEY"}}) {
            asked.push_back(server.count(name, type));
        }
        return asked;
    };
    using Asked = std::vector<std::size_t>;
    EXPECT_EQ(asked_after(std::chrono::seconds(0)), (Asked{1, 1, 1, 1}));
    EXPECT_EQ(asked_after(std::chrono::seconds(599)), (Asked{0, 0, 0, 0}));
    EXPECT_EQ(asked_after(std::chrono::seconds(3000)), (Asked{0, 1, 0, 0})); // at 3599 s
    EXPECT_EQ(asked_after(std::chrono::seconds(1)), (Asked{1, 0, 1, 1}));
}

// Only a NOERROR reply is kept: an NXDOMAIN about a top-level domain is
// asked again by the next walk.
TEST_F(DnssecChain, AnNxDomainAboutATopLevelDomainIsNotKept) {
    // With the root's SOA, as a negative answer carries it: a TTL to keep it by.
    const Script nxdomain = {
        .action = Action::NxDomain,
        .authority = {". 86400 IN SOA a.root.test. h.test. 1 1800 900 604800 86400"}};
    server.on("nope.", "NS", nxdomain);
    server.on("nope.", "DS", nxdomain);
    Session cached = session();
    cached.delegations = std::make_shared<quorvane::dns::DelegationCache>();
    for (int walk = 0; walk < 2; ++walk) {
        (void)validate_chain(cached, settings(), "a.nope");
    }
    EXPECT_EQ(server.count("nope.", "NS"), 2u);
    EXPECT_EQ(server.count("nope.", "DS"), 2u);
    EXPECT_EQ(server.count(".", "DNSKEY"), 1u); // a NOERROR reply, kept
}

// The jobs of one run share the runtime's one cache: three names under one
// top-level domain, each walked by a job of its own with a question memory
// of its own, ask for the root's and test.'s sets once in all.
TEST_F(DnssecChain, TheJobsOfOneRunShareOneCache) {
    quorvane::dns::ResolverConfig config;
    config.root_servers = {server.endpoint()};
    config.primary = {server.endpoint()};
    config.discovered_port = server.port();
    config.trust_anchor = anchor.string();
    config.dnssec_clock = [] { return NOW; };
    for (const char* name : {"example.test", "www.example.test", "mail.example.test"}) {
        (void)quorvane::dns::validate_dnssec(DNSCore(config, runtime.session()), name);
    }
    for (const auto& [name, type] :
         {std::pair{".", "DNSKEY"}, {"test.", "NS"}, {"test.", "DS"}, {"test.", "DNSKEY"}}) {
        EXPECT_EQ(server.count(name, type), 1u) << name << " " << type;
    }
    EXPECT_EQ(server.count("example.test.", "DNSKEY"), 3u); // below the top: once a job
}

// Each case breaks one link of the chain that SetUp built.
struct BrokenLink {
    const char* name;
    void (*breaks)(DnssecChain&);
    const char* zone;
    const char* rrset;
    const char* reason;
    // The key the verdict names: the leaf's KSK, unless said otherwise.
    bool names_leaf_ksk = true;
};

void PrintTo(const BrokenLink& link, std::ostream* os) {
    *os << link.name;
}

class DnssecChainBroken : public DnssecChain, public ::testing::WithParamInterface<BrokenLink> {};

TEST_P(DnssecChainBroken, NamesTheBrokenLink) {
    GetParam().breaks(*this);
    const ChainResult r = validate();
    expect_end(r, Verdict::Bogus, GetParam().zone, GetParam().rrset, GetParam().reason,
               GetParam().names_leaf_ksk ? leaf.ksk.tag() : -2);
}

const BrokenLink BROKEN[] = {
    {"ExpiredKeySetSignature",
     [](DnssecChain& t) {
         t.server.on("example.test.", "DNSKEY",
                     {.answer = t.leaf.keys() +
                                t.leaf.ksk.sign(t.leaf.keys(), NOW - 40 * DAY, NOW - 10 * DAY)});
     },
     "example.test.", "example.test. DNSKEY", "signature expired (valid from 2025-04-22"},
    {"KeySetSignatureNotYetValid",
     [](DnssecChain& t) {
         t.server.on(
             "example.test.", "DNSKEY",
             {.answer = t.leaf.keys() + t.leaf.ksk.sign(t.leaf.keys(), NOW + DAY, NOW + 10 * DAY)});
     },
     "example.test.", "example.test. DNSKEY", "signature not yet valid (valid from 2025-06-02"},
    {"DsForAKeyThatIsNotPublished",
     [](DnssecChain& t) {
         const Key other("example.test.", 257);
         const std::vector<std::string> ds = {other.ds()};
         t.server.on("example.test.", "DS", {.answer = ds + t.tld.zsk.sign(ds)});
     },
     "example.test.", "example.test. DNSKEY", "no DS digest matches any DNSKEY", false},
    // The key's own tag and algorithm, another digest: a DS names a key by
    // all three.
    {"DsWithTheKeysTagAndAlgorithmButAnotherDigest",
     [](DnssecChain& t) {
         std::string ds = t.leaf.ksk.ds();
         ds.back() = ds.back() == '0' ? '1' : '0';
         const std::vector<std::string> set = {ds};
         t.server.on("example.test.", "DS", {.answer = set + t.tld.zsk.sign(set)});
     },
     "example.test.", "example.test. DNSKEY", "no DS digest matches any DNSKEY"},
    {"KeySetSignedOnlyByTheZoneSigningKey",
     [](DnssecChain& t) {
         t.server.on("example.test.", "DNSKEY",
                     {.answer = t.leaf.keys() + t.leaf.zsk.sign(t.leaf.keys())});
     },
     "example.test.", "example.test. DNSKEY",
     "no valid RRSIG over the DNSKEY set from a key the DS names"},
    {"DsSetSignedByAKeyTheParentDoesNotHave",
     [](DnssecChain& t) {
         const Key stranger("test.", 256);
         const std::vector<std::string> ds = {t.leaf.ksk.ds()};
         t.server.on("example.test.", "DS", {.answer = ds + stranger.sign(ds)});
     },
     "test.", "example.test. DS", "the DS set's signature failed at the parent", false},
    {"DsSetWithoutSignature",
     [](DnssecChain& t) { t.server.on("example.test.", "DS", {.answer = {t.leaf.ksk.ds()}}); },
     "test.", "example.test. DS", "the DS set's signature failed at the parent", false},
    {"UnsignedEndOfChain",
     [](DnssecChain& t) {
         t.server.on("example.test.", "SOA",
                     {.answer = {"example.test. 300 IN SOA ns.example.test. h.example.test. 1 "
                                 "7200 3600 1209600 300"}});
     },
     "example.test.", "example.test. SOA", "the set carries no signature", false},
    {"NoDsAndNoDenialProof", [](DnssecChain& t) { t.server.on("example.test.", "DS", {}); },
     "test.", "example.test. DS", "missing denial proof", false},
    {"DenialProofThatCoversTheDs",
     [](DnssecChain& t) {
         const std::vector<std::string> nsec = {
             "example.test. 3600 IN NSEC zz.test. NS DS RRSIG NSEC"};
         t.server.on("example.test.", "DS", {.authority = nsec + t.tld.zsk.sign(nsec)});
     },
     "test.", "example.test. DS", "bad denial proof", false},
    {"UnsignedDenialProof",
     [](DnssecChain& t) {
         t.server.on("example.test.", "DS",
                     {.authority = {"example.test. 3600 IN NSEC zz.test. NS RRSIG NSEC"}});
     },
     "test.", "example.test. DS", "bad denial proof", false},
    // NSEC3: every record of the proof signed, but what they say does not
    // prove the DS absent.
    {"Nsec3NeitherMatchingNorCoveringTheChild",
     [](DnssecChain& t) { t.deny_ds_with({nsec3_beside("example.test.", "test.", "NS")}); },
     "test.", "example.test. DS", "bad denial proof: the NSEC3 records do not prove it", false},
    {"Nsec3BesideTheChildNextToTheClosestEnclosersMatch",
     [](DnssecChain& t) {
         t.deny_ds_with({t.nsec3_of_tld_apex(), nsec3_beside("example.test.", "test.", "NS")});
     },
     "test.", "example.test. DS", "bad denial proof: the NSEC3 records do not prove it", false},
    {"Nsec3MatchingTheChildWithADs",
     [](DnssecChain& t) {
         t.deny_ds_with({nsec3(nsec3_owner("example.test.", "test."), LAST_HASH, "NS DS")});
     },
     "test.", "example.test. DS", "bad denial proof: the NSEC3 records do not prove it", false},
    {"Nsec3CoveringTheChildWithoutOptOut",
     [](DnssecChain& t) {
         t.deny_ds_with({t.nsec3_of_tld_apex(), nsec3(FIRST_HASH + ".test.", LAST_HASH, "NS")});
     },
     "test.", "example.test. DS", "bad denial proof: the NSEC3 records do not prove it", false},
    {"UnsignedNsec3",
     [](DnssecChain& t) {
         t.server.on(
             "example.test.", "DS",
             {.authority = {nsec3(nsec3_owner("example.test.", "test."), LAST_HASH, "NS")}});
     },
     "test.", "example.test. DS", "bad denial proof: the NSEC3 record", false},
};

INSTANTIATE_TEST_SUITE_P(Links, DnssecChainBroken, ::testing::ValuesIn(BROKEN),
                         [](const auto& link) { return std::string(link.param.name); });

TEST_F(DnssecChain, UnsignedChildProvenByNsecIsInsecure) {
    const std::vector<std::string> nsec = {"example.test. 3600 IN NSEC zz.test. NS RRSIG NSEC"};
    server.on("example.test.", "DS", {.authority = nsec + tld.zsk.sign(nsec)});
    const ChainResult r = validate();
    expect_end(r, Verdict::Insecure, "example.test.", "example.test. DS",
               "test. proves with NSEC that example.test. has no DS record");
    ASSERT_EQ(r.zones.size(), 3u);
    EXPECT_EQ(r.zones[2].ds_denial, "NSEC");
}

// Proofs that the child has no DS: an NSEC3 record at its hash without DS,
// or an opt-out NSEC3 record covering its hash next to the closest
// encloser's own.
TEST_F(DnssecChain, UnsignedChildProvenByNsec3IsInsecure) {
    const std::vector<std::vector<std::string>> proofs = {
        {nsec3(nsec3_owner("example.test.", "test."), LAST_HASH, "NS")},
        {nsec3_of_tld_apex(), nsec3(FIRST_HASH + ".test.", LAST_HASH, "NS", true)},
    };
    for (const auto& proof : proofs) {
        SCOPED_TRACE(proof.back());
        deny_ds_with(proof);
        const ChainResult r = validate();
        expect_end(r, Verdict::Insecure, "example.test.", "example.test. DS",
                   "test. proves with NSEC3 that example.test. has no DS record");
        ASSERT_EQ(r.zones.size(), 3u);
        EXPECT_EQ(r.zones[2].ds_denial, "NSEC3");
    }
}

// A name below the last cut that does not exist: the zone must prove it, or
// the answer is bogus, never secure.
TEST_F(DnssecChain, NameThatDoesNotExistNeedsASignedProofThatCoversIt) {
    const std::string apex_nsec =
        "example.test. 3600 IN NSEC www.example.test. NS SOA RRSIG NSEC DNSKEY";
    const auto signed_set = [this](const std::string& record) {
        return std::vector<std::string>{record} + leaf.zsk.sign({record});
    };
    struct Case {
        const char* name;
        std::vector<std::string> authority;
        Verdict verdict;
        const char* reason;
    };
    const Case cases[] = {
        {"NSEC covering the name and the wildcard", signed_set(apex_nsec), Verdict::Secure, ""},
        {"NSEC3 of the closest encloser and covering the rest",
         signed_set(nsec3(nsec3_owner("example.test.", "example.test."), LAST_HASH,
                          "NS SOA RRSIG DNSKEY NSEC3PARAM")) +
             signed_set(nsec3(FIRST_HASH + ".example.test.", LAST_HASH, "A")),
         Verdict::Secure, ""},
        {"no proof", {}, Verdict::Bogus, "missing denial proof"},
        {"unsigned proof", {apex_nsec}, Verdict::Bogus, "bad denial proof: the NSEC record"},
        {"NSEC that does not cover the name",
         signed_set("www.example.test. 3600 IN NSEC zz.example.test. A RRSIG NSEC"), Verdict::Bogus,
         "bad denial proof: the NSEC records do not prove it"},
        {"NSEC that covers the name but not the wildcard",
         signed_set("mail.example.test. 3600 IN NSEC www.example.test. A RRSIG NSEC"),
         Verdict::Bogus, "bad denial proof: the NSEC records do not prove it"},
        {"NSEC signed by the parent",
         std::vector<std::string>{apex_nsec} + tld.zsk.sign({apex_nsec}), Verdict::Bogus,
         "bad denial proof: the NSEC record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("nx.example.test.", "*", {.action = Action::NxDomain, .authority = c.authority});
        const ChainResult r = validate("nx.example.test");
        if (c.verdict == Verdict::Secure) {
            EXPECT_EQ(r.verdict, Verdict::Secure) << r.end.reason;
            EXPECT_TRUE(r.end_rrset.starts_with("nx.example.test. (does not exist, proven by "))
                << r.end_rrset;
        } else {
            expect_end(r, c.verdict, "example.test.", "nx.example.test. NS", c.reason);
        }
    }
}

TEST_F(DnssecChain, OnlyUnsupportedAlgorithmsMakeTheZoneInsecure) {
    // Algorithm 253 (private) with a SHA-256 digest: nothing this build checks.
    const std::vector<std::string> ds = {
        "example.test. 3600 IN DS 4711 253 2 "
        "0000000000000000000000000000000000000000000000000000000000000000"};
    server.on("example.test.", "DS", {.answer = ds + tld.zsk.sign(ds)});
    const ChainResult r = validate();
    expect_end(r, Verdict::Insecure, "example.test.", "example.test. DS",
               "the DS set names only algorithms or digest types this build cannot validate "
               "(algorithm/digest type 253/2)");
    // Beside a supported DS, an unsupported one is ignored.
    server.on("example.test.", "DS",
              {.answer = ds + std::vector<std::string>{leaf.ksk.ds()} +
                         tld.zsk.sign(ds + std::vector<std::string>{leaf.ksk.ds()})});
    EXPECT_EQ(validate().verdict, Verdict::Secure);
}

TEST_F(DnssecChain, FailedLookupsAreIndeterminateAndNameTheLookup) {
    struct Case {
        const char* name;
        const char* type;
        Script script;
        const char* zone;
        const char* rrset;
    };
    const Case cases[] = {
        {"example.test.", "NS", {.action = Action::NoReply}, "test.", "example.test. NS"},
        {"example.test.", "DS", {.action = Action::ServFail}, "test.", "example.test. DS"},
        {"example.test.",
         "DNSKEY",
         {.action = Action::ServFail},
         "example.test.",
         "example.test. DNSKEY"},
        {".", "DNSKEY", {.action = Action::Refused}, ".", ". DNSKEY"},
        {"example.test.", "SOA", {.action = Action::NoReply}, "example.test.", "example.test. SOA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type);
        SetUp();
        server.on(c.name, c.type, c.script);
        const bool silent = c.script.action == Action::NoReply;
        expect_end(
            validate_chain(session(), silent ? silent_settings() : settings(), "example.test"),
            Verdict::Indeterminate, c.zone, c.rrset, "no usable reply: ");
    }
    const auto lines = quorvane::dns::dnssec_chain_report(
        "example.test", validate_chain(session(), silent_settings(), "example.test"));
    EXPECT_EQ(lines.back().rfind("Indeterminate: the lookup of example.test. SOA failed: no "
                                 "usable reply: No reply from 127.0.0.1:",
                                 0),
              0u)
        << lines.back();
}

TEST_F(DnssecChain, ReferralWithoutGlueAsksTheResolversForTheAddress) {
    server.on("example.test.", "NS",
              {.authority = {"example.test. 3600 IN NS ns.elsewhere.test."}});
    server.on("ns.elsewhere.test.", "A", {.answer = {"ns.elsewhere.test. 300 IN A 127.0.0.1"}});
    EXPECT_EQ(validate().verdict, Verdict::Secure);
    EXPECT_EQ(server.count("ns.elsewhere.test.", "A"), 1u);
}

TEST_F(DnssecChain, TrustAnchors) {
    // A DNSKEY anchor serves as well as a DS one.
    std::ofstream(anchor) << "; the test root\n" << root.ksk.dnskey() << "\n";
    EXPECT_EQ(validate().verdict, Verdict::Secure);

    // A named file that can't be used is a failure, never a silent fall-back.
    ChainSettings s = settings();
    s.trust_anchor = "/nonexistent/anchor.key";
    ChainResult r = validate_chain(session(), s, "example.test");
    EXPECT_EQ(r.verdict, Verdict::Indeterminate);
    EXPECT_EQ(r.end.reason,
              "Trust anchor: cannot read /nonexistent/anchor.key: No such file or directory");
    // The same reason, for a front end to refuse the file before any walk.
    EXPECT_EQ(quorvane::dns::dnssec::trust_anchor_problem(s.trust_anchor),
              "cannot read /nonexistent/anchor.key: No such file or directory");
    EXPECT_EQ(quorvane::dns::dnssec::trust_anchor_problem(anchor.string()), "");

    // Without a file, the system's; without that, the IANA root keys built in,
    // which this test root's key is not.
    s.trust_anchor.clear();
    s.system_trust_anchor = anchor.string();
    EXPECT_EQ(validate_chain(session(), s, "example.test").verdict, Verdict::Secure);
    s.system_trust_anchor = "/nonexistent/root.key";
    r = validate_chain(session(), s, "example.test");
    EXPECT_EQ(r.anchor, "the built-in IANA root key-signing keys (key tags 20326, 38696), since "
                        "cannot read /nonexistent/root.key: No such file or directory");
    expect_end(r, Verdict::Bogus, ".", ". DNSKEY", "no DS digest matches any DNSKEY", 20326);
}

TEST_F(DnssecChain, IndependentQuestionsGoOutTogether) {
    server.set_reply_delay(std::chrono::milliseconds(100));
    const ChainResult r = validate();
    EXPECT_EQ(r.verdict, Verdict::Secure);
    // Each zone's keys are asked beside the next cut's NS and DS sets.
    EXPECT_GE(server.max_in_flight(), 3u);
}

TEST_F(DnssecChain, QuestionsWaitForTheirServersTurnAtTheGate) {
    // Every question goes to the one scripted address: paced at 4 a second,
    // they can no longer overlap as they do without the gate.
    server.set_reply_delay(std::chrono::milliseconds(100));
    Session paced = session();
    paced.gate = std::make_shared<quorvane::dns::QueryGate>(4.0);
    EXPECT_EQ(validate_chain(paced, settings(), "example.test").verdict, Verdict::Secure);
    EXPECT_LE(server.max_in_flight(), 2u);
}

// Any set of any name is validated, not only the name's SOA or A set: the
// zone's MX set and a TLSA set below it, through a core of the job, are
// secure, and bogus once the signature no longer covers what is served.
TEST_F(DnssecChain, AnySetOfAnyNameIsValidated) {
    quorvane::dns::ResolverConfig config;
    config.root_servers = {server.endpoint()};
    config.primary = {server.endpoint()};
    config.discovered_port = server.port();
    config.trust_anchor = anchor.string();
    config.dnssec_clock = [] { return NOW; };
    const struct {
        std::string name;
        std::string type;
        std::string record;
        std::string forged; // the same set, served with record's signature
    } cases[] = {
        {"example.test.", "MX", "example.test. 300 IN MX 10 mail.example.test.",
         "example.test. 300 IN MX 10 evil.example.test."},
        {"_25._tcp.mail.example.test.", "TLSA",
         "_25._tcp.mail.example.test. 300 IN TLSA 3 1 1 " + std::string(64, 'a'),
         "_25._tcp.mail.example.test. 300 IN TLSA 3 1 1 " + std::string(64, 'b')},
    };
    for (const auto& c : cases) {
        for (const bool forged : {false, true}) {
            SCOPED_TRACE(c.type + (forged ? " forged" : ""));
            server.on(c.name, c.type,
                      {.answer = std::vector<std::string>{forged ? c.forged : c.record} +
                                 leaf.zsk.sign({c.record})});
            const DNSCore core(config, session());
            const ChainResult r = quorvane::dns::validate_dnssec(core, c.name, c.type);
            EXPECT_EQ(r.end_rrset, c.name + " " + c.type);
            ASSERT_EQ(r.end_signatures.size(), 1u);
            EXPECT_EQ(r.end_signatures[0].covers, c.type);
            if (forged) {
                expect_end(r, Verdict::Bogus, "example.test.", c.name + " " + c.type, "",
                           leaf.zsk.tag());
            } else {
                EXPECT_EQ(r.verdict, Verdict::Secure) << r.end.reason;
                EXPECT_EQ(r.zones.size(), 3u);
            }
        }
    }
    // A type that is none is refused before anything is sent.
    server.clear_queries();
    const ChainResult none = validate_chain(session(), settings(), "example.test", "NOPE");
    EXPECT_EQ(none.verdict, Verdict::Indeterminate);
    EXPECT_EQ(none.end.reason, "not a record type: NOPE");
    EXPECT_EQ(server.queries().size(), 0u);
}

TEST_F(DnssecChain, NotADomainName) {
    const ChainResult r = validate("bad..name");
    EXPECT_EQ(r.verdict, Verdict::Indeterminate);
    EXPECT_EQ(r.end.reason, "not a valid domain name: bad..name");
    EXPECT_EQ(server.queries().size(), 0u);
}

} // namespace

namespace {

// The node of the graph in the band of zone with this label; nullptr when none.
const GraphNode* node_at(const ChainGraph& graph, const std::string& zone,
                         const std::string& label) {
    for (const auto& band : graph.bands) {
        for (const std::size_t n : band.nodes) {
            if (band.zone == zone && graph.nodes[n].label == label) {
                return &graph.nodes[n];
            }
        }
    }
    return nullptr;
}

std::string tag(const Key& key) {
    return std::to_string(key.tag());
}

} // namespace

// The graph of a whole chain: a band per zone from the root down, each DS
// record in its parent's band linked by its digest to the key it names and
// by a signature to the parent's key, and the end of the chain signed by the
// leaf's zone-signing key; the DOT text has a cluster per band and an edge
// per link.
TEST_F(DnssecChain, TheGraphOfASecureChainLinksEveryDsAndSignature) {
    const ChainGraph graph = chain_graph(validate());
    ASSERT_EQ(graph.bands.size(), 3u);
    EXPECT_EQ(graph.bands[0].zone, ".");
    EXPECT_EQ(graph.bands[2].zone, "example.test.");
    auto index = [&](const std::string& zone, const std::string& label) {
        const GraphNode* node = node_at(graph, zone, label);
        EXPECT_NE(node, nullptr) << zone << " " << label;
        return node ? static_cast<std::size_t>(node - graph.nodes.data()) : graph.nodes.size();
    };
    auto linked = [&](std::size_t from, std::size_t to, GraphLink::Kind kind) {
        return std::any_of(graph.links.begin(), graph.links.end(), [&](const GraphLink& l) {
            return l.from == from && l.to == to && l.kind == kind;
        });
    };
    using Kind = GraphLink::Kind;
    const std::size_t anchor_ds = index(".", "DS " + tag(root.ksk));
    const std::size_t leaf_ds = index("test.", "DS " + tag(leaf.ksk));
    const std::size_t leaf_ksk = index("example.test.", "KSK " + tag(leaf.ksk));
    const std::size_t leaf_zsk = index("example.test.", "ZSK " + tag(leaf.zsk));
    const std::size_t end = index("example.test.", "example.test. SOA");
    EXPECT_TRUE(linked(anchor_ds, index(".", "KSK " + tag(root.ksk)), Kind::Digest));
    EXPECT_TRUE(linked(index("test.", "ZSK " + tag(tld.zsk)), leaf_ds, Kind::Signature));
    EXPECT_TRUE(linked(leaf_ds, leaf_ksk, Kind::Digest));
    EXPECT_TRUE(linked(leaf_ksk, leaf_zsk, Kind::Signature));
    EXPECT_TRUE(linked(leaf_zsk, end, Kind::Signature));
    for (const auto& node : graph.nodes) {
        EXPECT_EQ(node.state, Verdict::Secure) << node.label << ": " << node.reason;
    }
    for (const auto& link : graph.links) {
        EXPECT_EQ(link.state, Verdict::Secure) << link.reason;
    }

    const std::string dot = chain_graph_dot(graph);
    EXPECT_TRUE(dot.starts_with("digraph chain_of_trust {\n"));
    EXPECT_TRUE(dot.ends_with("}\n"));
    std::size_t clusters = 0;
    std::size_t edges = 0;
    for (std::size_t at = 0; (at = dot.find("subgraph cluster_", at)) != std::string::npos; ++at) {
        ++clusters;
    }
    for (std::size_t at = 0; (at = dot.find(" -> n", at)) != std::string::npos; ++at) {
        ++edges;
    }
    EXPECT_EQ(clusters, graph.bands.size());
    EXPECT_EQ(edges, graph.links.size());
    EXPECT_NE(dot.find("n" + std::to_string(leaf_ds) + " -> n" + std::to_string(leaf_ksk) +
                       " [label=\"digest\""),
              std::string::npos);
}

// Where one link breaks, the graph colours that link and everything below it
// with the verdict, and what lies above it secure.
TEST_F(DnssecChain, TheGraphColoursTheBrokenLinkAndWhatHangsFromIt) {
    struct Case {
        const char* name;
        void (*breaks)(DnssecChain&);
        // The states of test.'s ZSK, the DS record of example.test., its
        // KSK and ZSK and the end of the chain ("" for a node not drawn).
        std::vector<std::string> states;
        bool ksk_concerned = false;
    };
    const Case cases[] = {
        {"secure", [](DnssecChain&) {}, {"secure", "secure", "secure", "secure", "secure"}},
        {"expired key set signature",
         [](DnssecChain& t) {
             t.server.on("example.test.", "DNSKEY",
                         {.answer = t.leaf.keys() + t.leaf.ksk.sign(t.leaf.keys(), NOW - 40 * DAY,
                                                                    NOW - 10 * DAY)});
         },
         {"secure", "secure", "bogus", "bogus", ""},
         true},
        {"unsigned DS set",
         [](DnssecChain& t) { t.server.on("example.test.", "DS", {.answer = {t.leaf.ksk.ds()}}); },
         {"secure", "bogus", "", "", ""}},
        {"unsigned end of chain",
         [](DnssecChain& t) {
             t.server.on("example.test.", "SOA",
                         {.answer = {"example.test. 300 IN SOA ns.example.test. h.example.test. "
                                     "1 7200 3600 1209600 300"}});
         },
         {"secure", "secure", "secure", "secure", "bogus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.breaks(*this);
        const ChainGraph graph = chain_graph(validate());
        const GraphNode* nodes[] = {
            node_at(graph, "test.", "ZSK " + tag(tld.zsk)),
            node_at(graph, "test.", "DS " + tag(leaf.ksk)),
            node_at(graph, "example.test.", "KSK " + tag(leaf.ksk)),
            node_at(graph, "example.test.", "ZSK " + tag(leaf.zsk)),
            node_at(graph, "example.test.", "example.test. SOA"),
        };
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(nodes[i] ? quorvane::dns::dnssec::link_state_name(nodes[i]->state) : "",
                      c.states[i])
                << (nodes[i] ? nodes[i]->reason : "");
        }
        if (nodes[2] != nullptr) {
            EXPECT_EQ(nodes[2]->concerned, c.ksk_concerned);
        }
        TearDown();
    }
}

// An unsigned child: the parent's proof stands where its DS would, insecure.
TEST_F(DnssecChain, TheGraphShowsTheProofOfNoDsAsInsecure) {
    const std::vector<std::string> nsec = {"example.test. 3600 IN NSEC zz.test. NS RRSIG NSEC"};
    server.on("example.test.", "DS", {.authority = nsec + tld.zsk.sign(nsec)});
    const ChainGraph graph = chain_graph(validate());
    const GraphNode* proof = node_at(graph, "test.", "no DS");
    ASSERT_NE(proof, nullptr);
    EXPECT_EQ(proof->state, Verdict::Insecure);
    EXPECT_EQ(proof->detail, "for example.test., proven by NSEC");
    EXPECT_EQ(node_at(graph, "test.", "ZSK " + tag(tld.zsk))->state, Verdict::Secure);
    EXPECT_EQ(graph.bands.back().state, Verdict::Insecure);
}
