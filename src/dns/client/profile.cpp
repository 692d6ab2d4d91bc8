#include "dns/client/profile.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "util/text.h"

namespace quorvane::dns {

using util::errno_text;

namespace {

bool all_digits(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::optional<uint16_t> parse_port(const std::string& s) {
    if (s.empty() || s.size() > 5 || !all_digits(s)) {
        return std::nullopt;
    }
    const unsigned long value = std::stoul(s);
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

} // namespace

std::optional<SocketAddress> socket_address(const Server& server) {
    SocketAddress out;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, server.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(server.port);
        out.length = sizeof(sockaddr_in);
        return out;
    }
    // An IPv6 address may carry a zone, by interface name or index
    // (fe80::1%eth0), as link-local resolvers in resolv.conf do.
    const auto percent = server.address.find('%');
    const std::string bare = server.address.substr(0, percent);
    uint32_t scope = 0;
    if (percent != std::string::npos) {
        const std::string zone = server.address.substr(percent + 1);
        scope = if_nametoindex(zone.c_str());
        if (scope == 0 && !zone.empty() && zone.size() < 10 && all_digits(zone)) {
            scope = static_cast<uint32_t>(std::stoul(zone));
        }
        if (scope == 0) {
            return std::nullopt;
        }
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_scope_id = scope;
        v6->sin6_port = htons(server.port);
        out.length = sizeof(sockaddr_in6);
        return out;
    }
    return std::nullopt;
}

std::string Server::text() const {
    if (port == 53) {
        return address;
    }
    if (address.find(':') != std::string::npos) {
        return "[" + address + "]:" + std::to_string(port);
    }
    return address + ":" + std::to_string(port);
}

std::optional<Server> parse_server(const std::string& text, uint16_t default_port) {
    Server server{text, default_port};
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        server.address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return std::nullopt;
            }
            auto port = parse_port(text.substr(close + 2));
            if (!port) {
                return std::nullopt;
            }
            server.port = *port;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const auto colon = text.find(':');
        server.address = text.substr(0, colon);
        auto port = parse_port(text.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        server.port = *port;
    }
    if (!socket_address(server)) {
        return std::nullopt;
    }
    return server;
}

ResolverProfile ResolverProfile::from_servers(const std::vector<std::string>& servers,
                                              double timeout, double lifetime,
                                              uint16_t default_port) {
    ResolverProfile profile;
    profile.timeout = timeout;
    profile.lifetime = lifetime;
    for (const auto& text : servers) {
        if (auto server = parse_server(text, default_port)) {
            profile.servers.push_back(*server);
        }
    }
    return profile;
}

ResolverProfile ResolverProfile::from_system(const std::string& resolv_conf_path, double timeout,
                                             double lifetime, uint16_t port) {
    std::ifstream in(resolv_conf_path);
    if (!in) {
        throw ResolverConfigError("Could not read the resolver configuration " + resolv_conf_path +
                                  ": " + errno_text(errno));
    }
    ResolverProfile profile;
    profile.timeout = timeout;
    profile.lifetime = lifetime;
    std::vector<std::string> unusable;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        if (!(words >> keyword) || keyword != "nameserver" || !(words >> address)) {
            continue;
        }
        Server server{address, port};
        if (socket_address(server)) {
            profile.servers.push_back(server);
        } else {
            unusable.push_back(address);
        }
    }
    if (in.bad()) {
        throw ResolverConfigError("Could not read the resolver configuration " + resolv_conf_path);
    }
    if (profile.servers.empty() && !unusable.empty()) {
        std::string list;
        for (const auto& address : unusable) {
            list += (list.empty() ? "" : ", ") + address;
        }
        throw ResolverConfigError("The resolver configuration " + resolv_conf_path +
                                  " names no usable nameservers (not an address: " + list + ")");
    }
    if (profile.servers.empty()) {
        throw ResolverConfigError("The resolver configuration " + resolv_conf_path +
                                  " names no nameservers");
    }
    return profile;
}

} // namespace quorvane::dns
