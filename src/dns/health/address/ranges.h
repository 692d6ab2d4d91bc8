#pragma once
// The special-use address blocks of the IPv4 and IPv6 registries (RFC 6890
// and the blocks registered since) that a name server of a public zone can't
// be reached at from the Internet: which one an address falls in.

#include <optional>
#include <string>

namespace quorvane::dns::health::address {

struct SpecialRange {
    const char* kind;  // the tag's kind: "LOOPBACK", "PRIVATE", "DOCUMENTATION", ...
    const char* block; // "127.0.0.0/8"
    const char* name;  // "loopback"
    const char* rfc;   // "RFC 1122"
};

// The most specific special-use block an address (IPv4 or IPv6 text) falls
// in; no value for a globally reachable address, for one of the registered
// exceptions inside a special block (as 192.0.0.9), and for text that is no
// address.
std::optional<SpecialRange> special_range(const std::string& address);

} // namespace quorvane::dns::health::address
