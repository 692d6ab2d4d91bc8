#pragma once
// The grammar of an SPF record: the version, then terms separated by spaces,
// each a mechanism with its qualifier and argument, a modifier, or an error
// that names the term and the rule it breaks. Internal to the reports; pure
// functions, safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dns::spf {

enum class Mechanism { All, Include, A, Mx, Ptr, Ip4, Ip6, Exists };

struct Term {
    enum class Kind { Directive, Redirect, Explanation, UnknownModifier, Invalid };

    Kind kind = Kind::Invalid;
    std::string text; // as written
    // Directives: '+', '-', '~' or '?'; '+' when none is written.
    char qualifier = '+';
    Mechanism mechanism = Mechanism::All;
    // The domain argument of include, exists, redirect and exp, and of a, mx and
    // ptr when one is written (empty: the name whose record this is).
    std::string domain;
    // Invalid: one message naming the term and the rule it breaks.
    std::string error;

    // include, a, mx, ptr and exists each cost receivers a DNS query.
    bool queries_dns() const;
};

struct Record {
    // The first term is "v=spf1" in any letter case; nothing else is read
    // when it is not.
    bool version_ok = false;
    std::string version; // the first term as written
    std::vector<Term> terms;
};

// Whether a TXT record's bytes are an SPF record: "v=spf1" in any letter
// case, followed by a space or the end.
bool is_spf_record(std::string_view bytes);

// The terms of a record's bytes: the fields between runs of spaces. Only a
// space separates; any other byte belongs to the term that holds it.
std::vector<std::string_view> split_terms(std::string_view bytes);

// Reads a record's bytes (the caller trims them). A second redirect= or exp=
// is Invalid. Terms are separated by runs of spaces only: any other byte
// outside printable ASCII is an error in the term that holds it.
Record parse_record(std::string_view bytes);

// Whether a domain argument holds a macro.
bool has_macro(std::string_view domain);

// A domain argument with its macros expanded, when each needs nothing from a
// message (RFC 7208 7.2, 7.3): %{d}, the name whose record holds the term
// (domain), with its count of right-hand parts, r (reversed) and delimiters,
// URL-escaped when the letter is upper case; and %%, %_ and %-. A result over
// 253 octets loses labels on its left until it fits. No value when a macro
// needs the sender, the client's address or the message (every other
// letter), or the argument is no macro-string.
std::optional<std::string> expand_domain_macros(std::string_view spec, std::string_view domain);

} // namespace quorvane::dns::spf
