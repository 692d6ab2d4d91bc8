#include "dns/client/names.h"
#include "dns/client/client.h"
#include "util/text.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorvane::dns {

namespace {

constexpr std::size_t MAX_LABEL = 63;
constexpr std::size_t MAX_NAME = 253;      // octets of labels and dots, no trailing dot
constexpr std::size_t MAX_NAME_WIRE = 255; // the same limit in wire form

bool has_non_ascii(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace

std::string label_problem(const std::string& name) {
    if (name.empty()) {
        return "the name is empty";
    }
    if (name == ".") {
        return {};
    }
    std::size_t label_len = 0;
    std::size_t octets = 0; // label octets and the dots between labels
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            if (label_len == 0) {
                return "empty label";
            }
            label_len = 0;
            if (i + 1 < name.size()) {
                ++octets;
            }
            continue;
        }
        if (c == '\\' && i + 1 < name.size()) {
            // \DDD or \c: one octet of the label.
            i += std::isdigit(static_cast<unsigned char>(name[i + 1])) != 0 ? 3u : 1u;
        }
        ++label_len;
        ++octets;
        if (label_len > MAX_LABEL) {
            return "a label is longer than 63 octets";
        }
    }
    if (octets > MAX_NAME) {
        return "the name is longer than 253 octets";
    }
    return {};
}

WireName make_wire_name(const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        // ldns reads a C string: the name would end at the NUL, and another
        // name would be asked.
        return {nullptr, "Invalid domain name '" + util::printable(name) + "': a NUL byte"};
    }
    std::string ascii = name;
    if (has_non_ascii(name)) {
        char* converted = nullptr;
        const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()),
                                      reinterpret_cast<uint8_t**>(&converted),
                                      IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        MallocPtr<char> owned(converted);
        if (rc != IDN2_OK || !owned) {
            return {nullptr, "Invalid international domain name '" + util::printable(name) +
                                 "': " + idn2_strerror(rc)};
        }
        ascii = owned.get();
    }
    if (auto problem = label_problem(ascii); !problem.empty()) {
        return {nullptr, ascii.empty()
                             ? "Invalid domain name: " + problem
                             : "Invalid domain name '" + util::printable(ascii) + "': " + problem};
    }
    RdfPtr rdf(ldns_dname_new_frm_str(ascii.c_str()));
    if (!rdf) {
        return {nullptr, "Invalid domain name '" + util::printable(name) + "'"};
    }
    if (ldns_rdf_size(rdf.get()) > MAX_NAME_WIRE) {
        return {nullptr, "Invalid domain name '" + util::printable(name) +
                             "': the name is longer than 253 octets"};
    }
    return {std::move(rdf), {}};
}

std::optional<std::string> reverse_name(const std::string& address) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
        std::string out;
        for (int i = 3; i >= 0; --i) {
            out += std::to_string(bytes[static_cast<std::size_t>(i)]);
            out += '.';
        }
        return out + "in-addr.arpa.";
    }
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
        std::string out;
        for (int i = 15; i >= 0; --i) {
            const unsigned char b = bytes[static_cast<std::size_t>(i)];
            out += HEX[b & 0x0f];
            out += '.';
            out += HEX[b >> 4];
            out += '.';
        }
        return out + "ip6.arpa.";
    }
    return std::nullopt;
}

} // namespace quorvane::dns
