#pragma once
// DNSSEC validation of one record set: the chain of trust from a root trust
// anchor through every zone cut down to the zone that holds the name, then
// the set itself (or the proof that it does not exist), and the verdict with
// the link where it ends or breaks.
//
// The signatures, digests, validity windows and denial proofs are checked by
// ldns; this layer only decides which record sets to ask for, of which
// servers, and what their checks add up to. No ldns type appears here.
//
// Every question goes through the job's session (dns/session.h): its
// memory, so a walk asks nothing another walk of the same job already asked
// and reads the very reply that one read; its gate and stop; its executor,
// on which the questions of one round run side by side; and the run's
// delegation cache, which keeps the replies about the root and the top-level
// domains (their key sets, a top-level domain's NS and DS sets) for their
// TTL for every walk of the run (each walk still checks them).
//
// Thread safety: validate_chain keeps all of its state per call and may run
// on any number of threads at once. It never throws: every failure is part of
// the result.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace quorvane::dns {
struct Session;
} // namespace quorvane::dns

namespace quorvane::dns::dnssec {

// Where Debian's dns-root-data keeps the root's key-signing keys.
inline constexpr const char* SYSTEM_TRUST_ANCHOR = "/usr/share/dns/root.key";

// Why the trust-anchor file at path can't be used (it can't be read, a record
// in it does not parse, it holds no DS or DNSKEY record of the root); empty
// when it gives an anchor. For a front end to refuse the file up front.
std::string trust_anchor_problem(const std::string& path);

struct ChainSettings {
    // The root's servers ("ADDR", "ADDR:PORT", "[ADDR6]:PORT").
    std::vector<std::string> root_servers;
    // Recursive resolvers, asked only for the addresses of name servers a
    // referral gives without glue.
    std::vector<std::string> resolvers;
    // Port of the name servers found on the way down.
    uint16_t discovered_port = 53;
    // Time limit of one question to one server, in seconds.
    double timeout = 2.0;
    // Independent questions of the walk in flight at once (at least 1), on
    // the session's executor under its cap; without an executor the
    // questions go one after another.
    std::size_t max_in_flight = 8;
    // A file of root DS or DNSKEY records in master-file form. Empty: the
    // system's file, and when that can't be read, the keys built in. A file
    // named here that can't be used is a failure, not a reason to fall back.
    std::string trust_anchor;
    // The system's anchor file, read when trust_anchor is empty; only tests
    // point it elsewhere.
    std::string system_trust_anchor = SYSTEM_TRUST_ANCHOR;
    // The time signatures are checked against; default: the system clock.
    std::function<std::time_t()> clock;
};

enum class Verdict { Secure, Insecure, Bogus, Indeterminate };

// The verdict's name in lower case: "secure", "insecure", "bogus",
// "indeterminate".
const char* verdict_name(Verdict verdict);

// "2024-06-01 12:00:00 UTC".
std::string utc_text(std::time_t when);

struct DsFacts {
    uint16_t key_tag = 0;
    uint8_t algorithm = 0;
    uint8_t digest_type = 0;
    bool supported = false; // this build can check the digest and the algorithm
    bool checked = false;   // compared with the zone's DNSKEY set
    bool matched = false;   // a published DNSKEY has this digest
};

struct KeyFacts {
    uint16_t flags = 0;
    uint16_t key_tag = 0;
    uint8_t algorithm = 0;
    std::size_t bits = 0;
};

struct SignatureFacts {
    std::string covers; // "DNSKEY", "DS", "SOA", ...
    uint16_t key_tag = 0;
    uint8_t algorithm = 0;
    std::time_t inception = 0;
    std::time_t expiration = 0;
};

// One zone of the chain, as far as the walk got in it.
struct ZoneLink {
    std::string zone;         // absolute, lower case: ".", "test."
    bool from_anchor = false; // its DS set is the trust anchor
    std::vector<DsFacts> ds;  // the DS set (or the anchor's)
    std::vector<SignatureFacts> ds_signatures;
    std::vector<KeyFacts> keys; // the DNSKEY set
    std::vector<SignatureFacts> key_signatures;
    std::string ds_denial; // "NSEC" or "NSEC3" when the parent proved no DS
};

// Where the chain broke (bogus), where it provably ends (insecure), or which
// lookup failed (indeterminate).
struct ChainEnd {
    std::string zone;   // the zone the link belongs to
    std::string rrset;  // "example.test. DNSKEY", "example.test. DS", ...
    int key_tag = -1;   // the key concerned, when there is one
    std::string reason; // a sentence, without the zone and set
};

struct ChainResult {
    Verdict verdict = Verdict::Indeterminate;
    std::string domain; // absolute, lower case
    std::string anchor; // which trust anchor was used, for the user
    std::vector<ZoneLink> zones;
    // The end of the chain: the validated set ("example.test. MX"), or what
    // proves it absent, and its signatures.
    std::string end_rrset;
    std::vector<SignatureFacts> end_signatures;
    ChainEnd end;
};

// Validates the set of name and type (a mnemonic: "MX", "TLSA", "CDS", ...).
// No type: the name's SOA set when the name is the apex of its zone, else its
// A set, which proves the name's zone signed as far as it goes. A DS set is
// checked at every cut of the walk; asked for here it is looked up at the
// name's own servers like any other set.
ChainResult validate_chain(const Session& session, const ChainSettings& settings,
                           const std::string& name, const std::string& type = {});

} // namespace quorvane::dns::dnssec
