#include "dns/health/judge.h"

#include <stdexcept>

namespace quorvane::dns::health {

Args about(const Server& server) {
    return {{"server", server.name}, {"address", server.address}};
}

const TagSpec& spec_in(const std::vector<TagSpec>& family, std::string_view tag) {
    for (const TagSpec& spec : family) {
        if (spec.tag == tag) {
            return spec;
        }
    }
    throw std::logic_error("no zone health tag " + std::string(tag));
}

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

std::string text(const Args& args, std::string_view name) {
    return findings::arg_string(args, name);
}

std::size_t count(const Args& args, std::string_view name) {
    return static_cast<std::size_t>(findings::arg_number(args, name));
}

std::string server_text(const Args& args) {
    return text(args, "server") + " (" + text(args, "address") + ")";
}

std::string parent_name(const Evidence& evidence) {
    return evidence.parent_zone.empty() ? "the root" : evidence.parent_zone;
}

} // namespace quorvane::dns::health
