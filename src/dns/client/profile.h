#pragma once
// DNS servers and resolver profiles: which servers a resolution asks, with
// which time limits, and the reader of the system's resolv.conf. Plain values;
// nothing here touches the network.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::dns {

class QueryGate;

// One DNS server: an IPv4 or IPv6 address (an IPv6 address may carry a zone,
// "fe80::1%eth0") and a port.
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

// The socket address of a server.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// No value when the server's address is not an IPv4 or IPv6 address (or names
// a zone that does not exist on this machine).
std::optional<SocketAddress> socket_address(const Server& server);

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
    // When set, every query waits for its server's turn here first; the wait
    // does not count against the time limits (dns/client/query_gate.h).
    std::shared_ptr<QueryGate> gate;

    // A profile from the given servers (texts as parse_server takes them);
    // unparsable texts are left out. Never fails.
    static ResolverProfile from_servers(const std::vector<std::string>& servers, double timeout,
                                        double lifetime, uint16_t default_port = 53);
    // A profile whose servers are the "nameserver" lines of a resolv.conf-format
    // file, each on the given port. Only the server list is taken: no search
    // list or default domain is ever applied. Throws ResolverConfigError when
    // the file can't be read or names no usable server.
    static ResolverProfile from_system(const std::string& resolv_conf_path, double timeout,
                                       double lifetime, uint16_t port = 53);
};

} // namespace quorvane::dns
