#pragma once
// The one check of a domain as a user gives it: the command line's DOMAIN,
// each line of a list, every report's domain and the desktop's domain field
// all go through check_domain_input, so each way in takes and refuses the
// same names, for the same reasons, before any question is sent. Pure;
// safe from any thread.

#include <string>
#include <string_view>

namespace quorvane::dns {

struct DomainInput {
    // What the name was taken from.
    enum class From {
        Name,        // the text itself
        Url,         // the host of a URL ("https://www.example.com/login")
        MailAddress, // the domain of a mail address ("user@example.com")
    };
    // The domain to scan, when the text gives one: ASCII, without a trailing
    // dot. A name with non-ASCII characters is converted whole to its A-label
    // form (UTS #46, non-transitional, which lower-cases it); any other keeps
    // the letter case given. Empty when refused.
    std::string name;
    From from = From::Name;
    // The text as given, trimmed, with every byte outside printable ASCII
    // written as \DDD (util::printable): how a message shows it.
    std::string shown;
    // Why the text is no domain to scan, as a phrase ("it holds a space",
    // "it is an IP address, not a domain name"); empty when it is one.
    std::string problem;

    bool ok() const { return problem.empty(); }
    // For a name taken from a URL or a mail address, what it was taken from
    // ("the host of the URL 'https://www.example.com/login'"); else empty.
    std::string taken_from() const;
};

// Checks text (white space at both ends ignored). Refused, each with its
// reason: an empty text, a control byte (a NUL included), a space, a
// backslash (names are plain text, not presentation escapes), an IPv4 or
// IPv6 address, the root, an empty label, a label over 63 octets, a name over
// 253, and a name the international-name rules refuse. A URL with a scheme
// ("scheme://host...") gives its host, a mail address (with or without
// "mailto:") its domain, each then checked as a name.
DomainInput check_domain_input(std::string_view text);

} // namespace quorvane::dns
