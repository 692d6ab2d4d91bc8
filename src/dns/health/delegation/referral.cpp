// The referral's size: names packed as RFC 1035 4.1.4 compresses them.

#include "dns/health/delegation/referral.h"

#include <algorithm>
#include <set>

namespace quorvane::dns::health::delegation {

namespace {

// The octets of one name's labels, from the root up: "ns1.z.test" is
// {"test", "z", "ns1"}.
std::vector<std::string> labels_up(const std::string& name) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        if (dot > start) {
            out.push_back(name.substr(start, dot - start));
        }
        start = dot + 1;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// A message's names as they are packed: each name written as its labels
// until a suffix already in the message, then a pointer to it (RFC 1035
// 4.1.4). Keeps every suffix written.
class Packer {
public:
    std::size_t name(const std::string& text) {
        const std::vector<std::string> up = labels_up(text);
        // The longest suffix already written.
        std::size_t shared = up.size();
        while (shared > 0 &&
               written_.count({up.begin(), up.begin() + static_cast<long>(shared)}) == 0) {
            --shared;
        }
        std::size_t octets = shared > 0 ? 2 : 1; // the pointer, or the root's empty label
        for (std::size_t k = up.size(); k > shared; --k) {
            octets += up[k - 1].size() + 1;
            written_.insert({up.begin(), up.begin() + static_cast<long>(k)});
        }
        return octets;
    }

private:
    std::set<std::vector<std::string>> written_;
};

} // namespace

std::string longest_name_below(const std::string& domain) {
    constexpr std::size_t MOST = 255; // octets on the wire, the root's label included
    std::size_t used = 1;
    for (const auto& label : labels_up(domain)) {
        used += label.size() + 1;
    }
    std::vector<std::size_t> sizes; // the new labels' lengths
    while (MOST - used >= 2) {
        const std::size_t room = MOST - used;
        // A label of 63 octets, unless what would be left is one octet,
        // which no label fits.
        std::size_t length = std::min<std::size_t>(63, room - 1);
        if (room - (length + 1) == 1) {
            --length;
        }
        sizes.push_back(length);
        used += length + 1;
    }
    std::string out;
    for (const std::size_t length : sizes) {
        out += std::string(length, 'a') + ".";
    }
    return out + domain;
}

std::size_t referral_size(const std::string& question, const std::string& domain,
                          const std::vector<std::string>& ns,
                          const std::vector<std::pair<std::string, std::string>>& glue) {
    constexpr std::size_t HEADER = 12, QUESTION_FIELDS = 4, RECORD_FIELDS = 10;
    Packer packer;
    std::size_t size = HEADER + packer.name(question) + QUESTION_FIELDS;
    for (const auto& name : ns) {
        size += packer.name(domain) + RECORD_FIELDS;
        size += packer.name(name);
    }
    for (const auto& [name, address] : glue) {
        size +=
            packer.name(name) + RECORD_FIELDS + (address.find(':') == std::string::npos ? 4 : 16);
    }
    return size;
}

} // namespace quorvane::dns::health::delegation
