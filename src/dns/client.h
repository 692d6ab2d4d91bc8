#pragma once
// The DNS client: resolver profiles, recursive resolution through a profile's
// servers, and the single raw query used for DNSSEC facts.
//
// The client owns its transport: every resolution opens its own sockets and
// keeps all of its state on the stack, so any number of threads may resolve at
// once, through the same profile or different ones. Outcomes are values;
// nothing here throws except ResolverProfile::from_system.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::dns {

// One DNS server: an IPv4 or IPv6 address and a port.
struct Server {
    std::string address;
    uint16_t port = 53;

    // "192.0.2.1" for port 53, else "192.0.2.1:5353" or "[2001:db8::1]:5353".
    std::string text() const;
    bool operator==(const Server&) const = default;
};

// Parses "192.0.2.1", "192.0.2.1:5353", "2001:db8::1" or "[2001:db8::1]:5353";
// default_port applies when none is written. No value for anything else.
std::optional<Server> parse_server(const std::string& text, uint16_t default_port = 53);

// The system resolver configuration could not be read or names no server.
class ResolverConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An ordered server list with a per-try timeout and a lifetime for the whole
// resolution, both in seconds. A plain value: copy it freely.
struct ResolverProfile {
    std::vector<Server> servers;
    double timeout = 2.0;
    double lifetime = 2.0;

    // A profile from the given servers (texts as parse_server takes them);
    // unparsable texts are left out. Never fails.
    static ResolverProfile from_servers(const std::vector<std::string>& servers, double timeout,
                                        double lifetime, uint16_t default_port = 53);
    // A profile whose servers are the "nameserver" lines of a resolv.conf-format
    // file (port 53). Only the server list is taken: no search list or default
    // domain is ever applied. Throws ResolverConfigError when the file can't be
    // read or names no usable server.
    static ResolverProfile from_system(const std::string& resolv_conf_path, double timeout,
                                       double lifetime);
};

// The outcome of one resolution.
struct Outcome {
    // NotAsked: the question could not be put (an invalid name, an unknown
    // type) and nothing was sent; message says why.
    enum class Status { Answer, NxDomain, Timeout, Failure, NotAsked };
    Status status = Status::Failure;
    // Answer: the record texts of the requested type at the queried name (after
    // following any CNAME chain in the answer section), in answer order;
    // possibly empty.
    std::vector<std::string> records;
    // Failure and NotAsked: what happened, for the user.
    std::string message;
};

// Resolves name/type (a mnemonic such as "A", "PTR") through the profile with
// recursion desired. The name is always absolute. Servers are asked in list
// order; a server that fails fast (an error reply other than NXDOMAIN, a
// network error, a malformed reply) passes the question to the next, while one
// that stays silent uses up its per-try timeout; the lifetime bounds it all.
// A truncated reply is asked again over TCP within the lifetime. Only replies
// whose ID, question and source match the query are accepted.
Outcome resolve(const ResolverProfile& profile, const std::string& name, const std::string& type);

// Interprets the bytes of a reply to name/type the way resolve() does once a
// reply's ID has matched: its question must match, then it is an answer,
// NXDOMAIN or a failure with a message. Never throws; bytes may be anything.
Outcome interpret_reply(const std::vector<uint8_t>& bytes, const std::string& name,
                        const std::string& type);

// One record set of a raw answer: records of one owner, type (and, for RRSIG,
// covered type), in order of first appearance.
struct RecordSet {
    std::string owner;
    std::string type;
    std::vector<std::string> records;
};

struct RawOutcome {
    bool ok = false;
    std::vector<RecordSet> answer; // ok: the answer section, possibly empty
    std::string error;             // !ok: what happened
};

// Sends one query for name/type with recursion desired and EDNS0 with the DO
// bit, once, over UDP, to server, and waits up to timeout seconds for the
// matching reply. No retry, no other server, no TCP: a truncated reply is a
// failure.
RawOutcome raw_query(const Server& server, const std::string& name, const std::string& type,
                     double timeout);

} // namespace quorvane::dns
