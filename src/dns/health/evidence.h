#pragma once
// The evidence of a zone health report: what the parent, the resolvers and
// every name server of the zone answered, typed, before anything is judged.
//
// Each server is asked the same questions (the zone's SOA over UDP with and
// without EDNS and over TCP, its NS set, a recursive question outside its
// zones, a zone transfer, its DNSKEY set, its NSEC3PARAM set; the SOA and
// DNSKEY sets over UDP with their signatures; its CDS and CDNSKEY sets with
// theirs; the SOA with what EDNS may carry that the server does not know, and
// in mixed case; the apex's AAAA set, the root's NS set, its software
// version; a name it does not have, for the denial of its existence); each reply keeps its status
// (a reply, no answer in time, a failure), its header (RCODE, AA, TC, RA, EDNS and what the OPT
// record says, the question's name), where a UDP reply came from when not the server, and its
// record sets. The judges (one per check, in the family directories below this one) read only this.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dns/client/client.h"
#include "dns/dnssec/chain.h"
#include "dns/lookup_result.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::health {

// One name server address: the NS name it belongs to, and where it listens.
struct Server {
    std::string name;
    std::string address;
    std::uint16_t port = 0; // 0: the port of discovered servers
    std::string text() const { return name + " (" + address + ")"; }
};

// The fields of an SOA record.
struct Soa {
    std::string mname; // the primary's name, lower case, without the trailing dot
    std::string rname; // the mailbox, lower case, as presented ("first\\.last.example.test"), no
                       // trailing dot
    unsigned long serial = 0;
    unsigned long timers[4] = {}; // refresh, retry, expire, minimum
    std::uint32_t ttl = 0;        // the record's own TTL
};

// Every probe of one server, one reply per question and transport.
struct ServerProbes {
    ProbeReply udp;        // the zone's SOA, no recursion, EDNS, UDP
    ProbeReply plain;      // the zone's SOA, no recursion, no EDNS, UDP
    ProbeReply tcp;        // the zone's SOA over TCP, no EDNS
    ProbeReply outside;    // the root's SOA, recursion desired, EDNS, UDP
    ProbeReply transfer;   // AXFR over TCP, its first message
    ProbeReply ns;         // the zone's NS set, no recursion, EDNS, UDP
    ProbeReply dnskey;     // the zone's DNSKEY set and its signatures (DO), EDNS, UDP
    ProbeReply nsec3param; // the zone's NSEC3PARAM set, no recursion, EDNS, UDP
    // How the server treats what it does not know, and what it says of
    // itself; each a question no recursion, EDNS, UDP:
    ProbeReply edns_version;   // the zone's SOA with EDNS version 1
    ProbeReply edns_option;    // the zone's SOA with an unknown EDNS option
    ProbeReply edns_flags;     // the zone's SOA with an unassigned EDNS flag (a Z bit)
    ProbeReply aaaa;           // the apex's AAAA set
    ProbeReply root_ns;        // the root's NS set: a name outside its zones
    ProbeReply mixed_case;     // the zone's SOA, its name in mixed case (mixed_case_name)
    ProbeReply version_bind;   // CH TXT version.bind
    ProbeReply version_server; // CH TXT version.server
    // The DNSKEY set and its signatures (DO) offering 512 bytes, to see how
    // the server truncates: the TC reply (truncated_udp once asked again
    // over TCP) must carry EDNS.
    ProbeReply small_dnskey;
    ProbeReply cds;     // the zone's CDS set and its signatures (DO), EDNS, UDP
    ProbeReply cdnskey; // the zone's CDNSKEY set and its signatures (DO), EDNS, UDP
    // A name the zone does not have (NX_PROBE_LABEL under it), type A, with
    // DO, EDNS, UDP: a signed zone's denial of its existence.
    ProbeReply nx;
    // The PTR names of the server's address, looked up through the resolvers
    // in the same round as the probes.
    LookupResult reverse = LookupResult::list({});
};

// One server's answer to a question about one of the zone's own names: an
// NS name's addresses or alias, the apex's alias or MX set.
struct OwnAnswer {
    std::size_t server = 0; // its index in Evidence::servers
    std::string name;
    std::string type;
    ProbeReply reply;
};

// The zone's name as the mixed_case probe asks it: every other letter a
// capital, from the first ("Z.tEsT").
std::string mixed_case_name(const std::string& zone);

// The label of the name the nx probe asks under the zone, which no zone
// means to have.
inline constexpr const char* NX_PROBE_LABEL = "quorvane-nx-probe";

// What the edns_option and edns_flags probes carry, which a server must
// ignore (RFC 6891 6.1.2, 6.1.4): an option code no server knows (the first
// kept for local and experimental use), and the lowest of the unassigned
// EDNS flags (the one beside DO is proposed for use).
inline constexpr std::uint16_t UNKNOWN_EDNS_OPTION = 65001;
inline constexpr std::uint16_t UNASSIGNED_EDNS_FLAG = 0x0001;

// An NS name outside the zone, or without glue: what the lookups found.
struct NameFacts {
    std::string name;
    LookupResult alias;                // its CNAME lookup
    std::vector<std::string> failed{}; // address lookups that got no answer
};

struct Evidence {
    std::string domain;    // lower case, without the trailing dot
    std::time_t asked = 0; // when the servers were asked: signatures are judged then

    // The delegation, as the servers of the parent (found by walking down
    // from the root) give it.
    std::string parent_zone; // "" is the root
    std::vector<Server> parent_servers;
    // What each server of the parent answered to the delegation (the
    // domain's NS set): parent_replies[i] is parent_servers[i]'s.
    std::vector<ProbeReply> parent_replies;
    std::string parent_error; // why the delegation could not be read
    bool parent_nxdomain = false;
    bool ds_failed = false;                            // a server of the parent gave no DS set
    std::vector<std::string> parent_ns;                // sorted
    std::map<std::string, std::set<std::string>> glue; // per in-delegation name
    std::vector<std::string> parent_ds;                // the DS records, sorted
    LookupResult resolver_ns = LookupResult::list({}); // the NS set the resolvers give

    // Every NS name the parent, the resolvers or the zone's own servers give,
    // sorted; empty when none was found.
    std::vector<std::string> names;
    std::vector<NameFacts> looked_up; // names outside the zone or unglued
    // Every address of every NS name, and what each was asked: probes[i] is
    // servers[i]'s.
    std::vector<Server> servers;
    std::vector<ServerProbes> probes;

    // What the zone's own servers say (the first authoritative answer of
    // any): the addresses and alias of each NS name inside the zone, the
    // apex's alias, the apex's MX set.
    bool zone_answered = false;
    std::map<std::string, std::set<std::string>> zone_addresses;
    std::map<std::string, std::vector<std::string>> zone_aliases;
    std::vector<std::string> apex_alias;
    std::vector<std::string> mx;
    // Whether a server answered the MX question authoritatively (mx empty
    // then: the zone has none), and which server (index in servers).
    bool mx_answered = false;
    std::size_t mx_server = 0;
    // Every server's answer to each of those questions, each server apart.
    std::vector<OwnAnswer> own_answers;
    // The hosts the MX set names, whether each is an alias, and whether it
    // has an address (A or AAAA; no value: no answer), asked of the zone's
    // servers inside the zone, looked up outside it.
    std::vector<std::string> mx_hosts;
    std::vector<bool> mx_alias;
    std::vector<std::optional<bool>> mx_address;

    // The chain of trust, walked when the parent has a DS set.
    std::optional<dnssec::ChainResult> chain;

    // The domain does not exist, or its name servers could not be found:
    // nothing else was asked.
    bool nxdomain() const {
        return parent_nxdomain || (parent_ns.empty() && resolver_ns.is_error() &&
                                   resolver_ns.cause() == LookupResult::Cause::NxDomain);
    }
};

// Asks everything a report needs. domain: lower case, without the trailing dot.
Evidence collect_evidence(const DNSCore& core, const std::string& domain);

} // namespace quorvane::dns::health
