#include "dns/health/address/ranges.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <vector>

namespace quorvane::dns::health::address {

namespace {

// Every block, longest prefixes winning. A kind of nullptr marks a block
// the registry calls globally reachable inside a larger special one.
constexpr SpecialRange RANGES[] = {
    {"RESERVED", "0.0.0.0/8", "\"this network\"", "RFC 791"},
    {"PRIVATE", "10.0.0.0/8", "private-use", "RFC 1918"},
    {"SHARED", "100.64.0.0/10", "shared address space", "RFC 6598"},
    {"LOOPBACK", "127.0.0.0/8", "loopback", "RFC 1122"},
    {"LINK_LOCAL", "169.254.0.0/16", "link-local", "RFC 3927"},
    {"PRIVATE", "172.16.0.0/12", "private-use", "RFC 1918"},
    {"RESERVED", "192.0.0.0/24", "IETF protocol assignments", "RFC 6890"},
    {nullptr, "192.0.0.9/32", "", ""},  // port control protocol anycast
    {nullptr, "192.0.0.10/32", "", ""}, // traversal using relays around NAT anycast
    {"DOCUMENTATION", "192.0.2.0/24", "documentation (TEST-NET-1)", "RFC 5737"},
    {"RESERVED", "192.88.99.0/24", "deprecated 6to4 relay anycast", "RFC 7526"},
    {"PRIVATE", "192.168.0.0/16", "private-use", "RFC 1918"},
    {"BENCHMARKING", "198.18.0.0/15", "benchmarking", "RFC 2544"},
    {"DOCUMENTATION", "198.51.100.0/24", "documentation (TEST-NET-2)", "RFC 5737"},
    {"DOCUMENTATION", "203.0.113.0/24", "documentation (TEST-NET-3)", "RFC 5737"},
    {"MULTICAST", "224.0.0.0/4", "multicast", "RFC 5771"},
    {"RESERVED", "240.0.0.0/4", "reserved for future use", "RFC 1112"},
    {"RESERVED", "255.255.255.255/32", "limited broadcast", "RFC 919"},

    {"RESERVED", "::/128", "unspecified", "RFC 4291"},
    {"LOOPBACK", "::1/128", "loopback", "RFC 4291"},
    {"RESERVED", "::ffff:0:0/96", "IPv4-mapped", "RFC 4291"},
    {"RESERVED", "64:ff9b:1::/48", "local-use IPv4/IPv6 translation", "RFC 8215"},
    {"RESERVED", "100::/64", "discard-only", "RFC 6666"},
    {"RESERVED", "2001::/23", "IETF protocol assignments", "RFC 2928"},
    {nullptr, "2001:1::1/128", "", ""},
    {nullptr, "2001:1::2/128", "", ""},
    {nullptr, "2001:1::3/128", "", ""},
    {"BENCHMARKING", "2001:2::/48", "benchmarking", "RFC 5180"},
    {nullptr, "2001:3::/32", "", ""},     // AMT
    {nullptr, "2001:4:112::/48", "", ""}, // AS112-v6
    {nullptr, "2001:20::/28", "", ""},    // ORCHIDv2
    {nullptr, "2001:30::/28", "", ""},    // drone remote ID
    {"DOCUMENTATION", "2001:db8::/32", "documentation", "RFC 3849"},
    {"DOCUMENTATION", "3fff::/20", "documentation", "RFC 9637"},
    {"RESERVED", "5f00::/16", "segment routing SIDs", "RFC 9602"},
    {"PRIVATE", "fc00::/7", "unique-local", "RFC 4193"},
    {"LINK_LOCAL", "fe80::/10", "link-local unicast", "RFC 4291"},
    {"RESERVED", "fec0::/10", "deprecated site-local", "RFC 3879"},
    {"MULTICAST", "ff00::/8", "multicast", "RFC 4291"},
};

struct Parsed {
    bool v6 = false;
    std::array<unsigned char, 16> bytes{};
};

bool parse(const std::string& text, Parsed& out) {
    if (inet_pton(AF_INET, text.c_str(), out.bytes.data()) == 1) {
        out.v6 = false;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), out.bytes.data()) == 1) {
        out.v6 = true;
        return true;
    }
    return false;
}

struct Block {
    Parsed network;
    int bits = 0;
    const SpecialRange* range = nullptr;
};

const std::vector<Block>& blocks() {
    static const auto& all = *new std::vector<Block>([] {
        std::vector<Block> out;
        for (const SpecialRange& range : RANGES) {
            const std::string text = range.block;
            const auto slash = text.find('/');
            Block block;
            parse(text.substr(0, slash), block.network);
            block.bits = std::stoi(text.substr(slash + 1));
            block.range = &range;
            out.push_back(block);
        }
        return out;
    }());
    return all;
}

bool within(const Parsed& address, const Block& block) {
    if (address.v6 != block.network.v6) {
        return false;
    }
    for (std::size_t bit = 0; bit < static_cast<std::size_t>(block.bits); ++bit) {
        const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
        if ((address.bytes[bit / 8] & mask) != (block.network.bytes[bit / 8] & mask)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<SpecialRange> special_range(const std::string& address) {
    Parsed parsed;
    if (!parse(address, parsed)) {
        return std::nullopt;
    }
    const Block* best = nullptr;
    for (const Block& block : blocks()) {
        if (within(parsed, block) && (!best || block.bits > best->bits)) {
            best = &block;
        }
    }
    if (!best || !best->range->kind) {
        return std::nullopt;
    }
    return *best->range;
}

} // namespace quorvane::dns::health::address
