#pragma once
// The DNS client: recursive resolution through a resolver profile's servers,
// and the single raw query used for DNSSEC facts.
//
// These are the senders underneath a job's Session (dns/session.h), which is
// the engine's one way to ask: engine code asks through the session's
// resolve, exchange, query and probe, so that the job's question memory, gate
// and stop apply to every question; only the session and its memory call
// these.
//
// Every resolution opens its own sockets and keeps all of its state on the
// stack, so any number of threads may resolve at once, through the same
// profile or different ones. Outcomes are values; nothing here throws.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dns/client/message.h"
#include "dns/client/profile.h"

namespace quorvane::dns {

class QueryGate;

// Resolves name/type (a mnemonic such as "A", "PTR") through the profile with
// recursion desired. The name is always absolute. Servers are asked in list
// order; a server that fails fast (an error reply other than NXDOMAIN, a
// network error, a malformed reply) passes the question to the next, while one
// that stays silent uses up its per-try timeout; the lifetime bounds it all.
// A truncated reply is asked again over TCP within the lifetime. Only replies
// whose ID, question and source match the query are accepted.
//
// With a stop token, a stop request ends the resolution early as Stopped: no
// query is sent once it is requested, and a wait for a reply ends within
// STOP_SLICE (dns/client/transport.h). Without one, nothing changes.
Outcome resolve(const ResolverProfile& profile, const std::string& name, const std::string& type,
                const std::stop_token& stop = {});

// The in-addr.arpa or ip6.arpa name of an address text, absolute with its
// trailing dot; no value when the text is neither an IPv4 nor an IPv6 address.
std::optional<std::string> reverse_name(const std::string& address);

struct RawOutcome {
    bool ok = false;
    std::vector<RecordSet> answer; // ok: the answer section, possibly empty
    std::string error;             // !ok: what happened
};

// Sends one query for name/type with recursion desired and EDNS0 with the DO
// bit (advertising 4,096 bytes), once, over UDP, to server, and waits up to
// timeout seconds for the matching reply; when that reply is truncated, asks
// the same server once more over TCP within the same timeout. No other retry
// and no other server. Only a reply that names the question is taken. A stop
// request (as for resolve) ends it as a failure. With a gate, each query
// waits for the server's turn there first (dns/client/query_gate.h).
RawOutcome raw_query(const Server& server, const std::string& name, const std::string& type,
                     double timeout, const std::stop_token& stop = {}, QueryGate* gate = nullptr);

struct RawReply {
    bool ok = false;
    std::vector<uint8_t> message; // ok: the whole reply, whatever its RCODE
    std::string error;            // !ok: what happened
    // !ok: no reply came in time (over TCP, when tcp: the retry of a
    // truncated reply), or the question was not asked, its server having
    // given no answer in time before.
    bool timed_out = false;
    bool tcp = false;
};

// The exchange behind raw_query, giving back the whole reply (every section,
// the header with its RCODE) for a caller that reads more than the answer:
// the DNSSEC validation reads signatures and denial proofs from the authority
// section. The same rules apply: UDP, then TCP once on truncation, within
// timeout seconds; only a reply that names the question is taken.
RawReply raw_exchange(const Server& server, const std::string& name, const std::string& type,
                      double timeout, const std::stop_token& stop = {}, QueryGate* gate = nullptr);

// What raw_query gives for the reply raw_exchange got: its answer section, or
// the failure.
RawOutcome answer_of(RawReply reply);

// How one probe of a single server is put: recursion desired or not, EDNS
// (a 1,232-byte buffer) or none, over UDP or over TCP alone, and with EDNS
// the DO bit, which asks for the signatures beside each set. With EDNS, a
// probe of how a server treats what it does not know may also carry another
// EDNS version, flags beyond DO and an option of no data (its code; 0 for
// none); chaos asks in class CH (a server's names about itself). payload
// offers another EDNS buffer size than 1,232 bytes when not 0.
struct ProbeOptions {
    bool recursion_desired = false;
    bool edns = true;
    bool tcp = false;
    bool dnssec_ok = false;
    uint8_t edns_version = 0;
    uint16_t edns_flags = 0;
    uint16_t edns_option = 0;
    bool chaos = false;
    uint16_t payload = 0;
};

struct ProbeReply {
    enum class Status { Reply, Timeout, Failed, Stopped };
    Status status = Status::Failed;
    std::string error;                   // Failed: what happened (the server's text first)
    Question::Header header;             // Reply
    std::vector<RecordSet> answer;       // Reply: the answer section, in order
    std::vector<RecordSet> authority{};  // Reply: the authority section (a referral's NS set)
    std::vector<RecordSet> additional{}; // Reply: the additional section (a referral's glue)
    bool truncated = false;              // Reply: TC was set
    // Reply over UDP: the address the reply came from when it is not the
    // server's (a probe takes a reply from any address, and says so here).
    std::string source{};
    // Set by an asker that puts a truncated UDP reply's question again over
    // TCP (zone health does): the UDP reply with TC set that this TCP reply
    // follows; null for a reply asked once.
    std::shared_ptr<const ProbeReply> truncated_udp{};
};

// Sends one question for name/type to server alone, once, as options say,
// and waits up to timeout seconds for the reply that names it (a reply of an
// error code without a question section counts, as servers answer what they
// can't parse). No retry and no other server: a truncated UDP reply is given
// back as it is. Over UDP the reply is taken from whichever address sends it,
// and source names that address when it is not the server's. For a zone
// transfer (type AXFR, over TCP) only the first message is read, then the
// connection is closed. A stop request ends it as Stopped; with a gate, the
// query waits for the server's turn first.
ProbeReply probe(const Server& server, const std::string& name, const std::string& type,
                 const ProbeOptions& options, double timeout, const std::stop_token& stop = {},
                 QueryGate* gate = nullptr);

// One question of a probe_all: name, type and how it is put.
struct Probe {
    std::string name;
    std::string type;
    ProbeOptions options{};
};

// Every probe of server at once, as probe puts each: all go out together
// (each in its turn when a gate paces the server, with its whole time limit
// from its turn on) and their replies are awaited together, so a round of
// questions costs one round trip, and a silent server one time limit, however
// many there are. When a gate holds questions back and one over UDP runs out
// of time meanwhile, the rest are not sent: each is a Timeout that says so
// (not_asked_error). The replies are in the order of probes. probe is the
// same for one question.
std::vector<ProbeReply> probe_all(const Server& server, const std::vector<Probe>& probes,
                                  double timeout, const std::stop_token& stop = {},
                                  QueryGate* gate = nullptr);

// The error of a question not put because its server gave no answer in time
// to an earlier one.
std::string not_asked_error(const Server& server);

// Why a name as typed can't be asked about (an empty label, a label over 63
// octets, a name over 253, a failed international-name conversion); empty
// when it can. Never throws.
std::string name_problem(const std::string& name);

} // namespace quorvane::dns
