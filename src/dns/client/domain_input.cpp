#include "dns/client/domain_input.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>

#include "dns/client/names.h"
#include "util/text.h"

namespace quorvane::dns {

namespace {

bool is_address(const std::string& text) {
    std::array<unsigned char, 16> bytes{};
    return inet_pton(AF_INET, text.c_str(), bytes.data()) == 1 ||
           inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// RFC 3986: a letter, then letters, digits, "+", "-" and ".".
bool is_scheme(std::string_view text) {
    if (text.empty() || !is_letter(text.front())) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// The host of "scheme://[user@]host[:port][/path][?query][#fragment]", or
// its bracketed IPv6 address without the brackets.
std::string url_host(std::string_view rest) {
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = rest.substr(colon + 1);
        if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            rest = rest.substr(0, colon);
        }
    }
    return std::string(rest);
}

bool has_non_ascii(std::string_view s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

DomainInput refused(DomainInput input, std::string problem) {
    input.name.clear();
    input.problem = std::move(problem);
    return input;
}

} // namespace

std::string DomainInput::taken_from() const {
    switch (from) {
    case From::Url:
        return "the host of the URL '" + shown + "'";
    case From::MailAddress:
        return "the domain of the mail address '" + shown + "'";
    case From::Name:
        break;
    }
    return {};
}

DomainInput check_domain_input(std::string_view text) {
    const std::string given = util::trim(text);
    DomainInput input;
    input.shown = util::printable(given);
    if (given.empty()) {
        return refused(std::move(input), "the name is empty");
    }
    for (const char c : given) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return refused(std::move(input), "it holds a control character");
        }
        if (c == ' ') {
            return refused(std::move(input), "it holds a space");
        }
    }

    std::string host = given;
    if (const auto scheme_end = given.find("://");
        scheme_end != std::string::npos &&
        is_scheme(std::string_view(given).substr(0, scheme_end))) {
        input.from = DomainInput::From::Url;
        host = url_host(std::string_view(given).substr(scheme_end + 3));
        if (host.empty()) {
            return refused(std::move(input), "the URL names no host");
        }
    } else if (const auto at = given.rfind('@'); at != std::string::npos) {
        input.from = DomainInput::From::MailAddress;
        host = given.substr(at + 1);
        host = host.substr(0, host.find('?')); // a mailto: URI's header fields
        if (host.empty()) {
            return refused(std::move(input), "the mail address names no domain");
        }
    }

    if (is_address(host)) {
        return refused(std::move(input), input.from == DomainInput::From::Name
                                             ? "it is an IP address, not a domain name"
                                             : "its host is an IP address, not a domain name");
    }
    if (host.find('\\') != std::string::npos) {
        return refused(std::move(input), "it holds a backslash");
    }
    if (host.size() > 1 && host.back() == '.') {
        host.pop_back();
    }
    if (host == ".") {
        return refused(std::move(input), "the root is not a domain to scan");
    }
    if (has_non_ascii(host)) {
        char* converted = nullptr;
        const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()),
                                      reinterpret_cast<uint8_t**>(&converted),
                                      IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        const MallocPtr<char> owned(converted);
        if (rc != IDN2_OK || !owned) {
            return refused(std::move(input),
                           std::string("it is not a valid international domain name (") +
                               idn2_strerror(rc) + ")");
        }
        host = owned.get();
    }
    if (std::string problem = label_problem(host); !problem.empty()) {
        // The client's own messages say "empty label" after the name.
        return refused(std::move(input),
                       problem == "empty label" ? "it has an empty label" : std::move(problem));
    }
    input.name = std::move(host);
    return input;
}

} // namespace quorvane::dns
