#include "dns/reports/spf_syntax.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "dns/reports/spf_terms.h"

namespace quorvane::dns::spf {

namespace {

constexpr std::array<std::string_view, 10> KNOWN_NAMES = {
    "a", "mx", "all", "exp", "ip4", "ip6", "ptr", "exists", "include", "redirect"};

constexpr std::size_t IP4_MAX_PREFIX = 32;
constexpr std::size_t IP6_MAX_PREFIX = 128;

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
    return is_alpha(c) || is_digit(c);
}
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}
bool all_digits(std::string_view s) {
    for (const char c : s) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return !s.empty();
}
bool is_printable(char c) {
    return c > ' ' && c < 0x7f;
}

// A prefix length: decimal without leading zeros, at most max.
bool valid_prefix(std::string_view digits, std::size_t max) {
    if (!all_digits(digits) || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
        return false;
    }
    std::size_t value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value <= max;
}

// Four decimal numbers 0 to 255 without leading zeros, separated by dots.
bool valid_ip4(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos || !valid_prefix(text.substr(0, dot), 255)) {
            return false;
        }
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return true;
}

// RFC 4291 text form, an embedded IPv4 address in the last 32 bits allowed.
bool valid_ip6(std::string_view text) {
    std::size_t groups = 0; // 16-bit groups written out
    bool compressed = false;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        compressed = true;
        i = 2;
    } else if (text.starts_with(":")) {
        return false;
    }
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && j - i < 5 &&
               std::string_view("0123456789abcdefABCDEF").find(text[j]) != std::string_view::npos) {
            ++j;
        }
        if (j < text.size() && text[j] == '.') {
            // The embedded IPv4 address ends the text.
            if (!valid_ip4(text.substr(i))) {
                return false;
            }
            groups += 2;
            i = text.size();
            break;
        }
        if (j == i || j - i > 4) {
            return false;
        }
        ++groups;
        i = j;
        if (i == text.size()) {
            break;
        }
        if (text[i] != ':') {
            return false;
        }
        if (i + 1 < text.size() && text[i + 1] == ':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            i += 2;
        } else if (i + 1 == text.size()) {
            return false; // a single trailing colon
        } else {
            ++i;
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

// What is wrong with a macro-string, if anything, and whether it ends with a
// macro. The letters c, r and t expand only in explanation texts.
struct MacroScan {
    std::optional<std::string> problem;
    bool bad_character = false; // the problem is a byte outside printable ASCII
    bool ends_in_macro = false;
};

MacroScan scan_macro_string(std::string_view s, bool every_letter) {
    MacroScan scan;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '%') {
            if (!is_printable(s[i])) {
                scan.problem = "SPF records hold printable ASCII only";
                scan.bad_character = true;
                return scan;
            }
            scan.ends_in_macro = false;
            ++i;
            continue;
        }
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (next == '%' || next == '_' || next == '-') {
            scan.ends_in_macro = true;
            i += 2;
            continue;
        }
        if (next != '{') {
            scan.problem = "a '%' must be followed by '{', '%', '_' or '-'";
            return scan;
        }
        std::size_t j = i + 2;
        const char letter = j < s.size() ? ascii_lower(s[j]) : '\0';
        if (letter == '\0' ||
            std::string_view("slodiphcrtv").find(letter) == std::string_view::npos) {
            scan.problem = "a macro begins with one of the letters s, l, o, d, i, p, h, v";
            return scan;
        }
        if (!every_letter && std::string_view("crt").find(letter) != std::string_view::npos) {
            scan.problem = std::string("%{") + letter + "} expands only in explanation texts";
            return scan;
        }
        ++j;
        const std::size_t digits = j;
        while (j < s.size() && is_digit(s[j])) {
            ++j;
        }
        if (j > digits &&
            s.substr(digits, j - digits).find_first_not_of('0') == std::string_view::npos) {
            scan.problem = "a macro's count of labels must not be zero";
            return scan;
        }
        if (j < s.size() && ascii_lower(s[j]) == 'r') {
            ++j;
        }
        while (j < s.size() && std::string_view(".-+,/_=").find(s[j]) != std::string_view::npos) {
            ++j;
        }
        if (j >= s.size() || s[j] != '}') {
            scan.problem = "a macro is a letter, an optional count, an optional r and delimiters "
                           "between '%{' and '}'";
            return scan;
        }
        scan.ends_in_macro = true;
        i = j + 1;
    }
    return scan;
}

// A top label: letters, digits and hyphens inside, not all digits.
bool valid_top_label(std::string_view label) {
    if (label.empty() || !is_alnum(label.front()) || !is_alnum(label.back())) {
        return false;
    }
    bool alpha = false;
    bool hyphen = false;
    for (const char c : label) {
        if (c == '-') {
            hyphen = true;
        } else if (is_alpha(c)) {
            alpha = true;
        } else if (!is_digit(c)) {
            return false;
        }
    }
    return alpha || hyphen;
}

class TermReader {
public:
    explicit TermReader(std::string_view text) : text_(text), shown_(printable(text)) {
        term_.text = std::string(text);
    }

    Term read(bool& seen_redirect, bool& seen_exp) {
        std::string_view body = text_;
        bool qualified = false;
        if (!body.empty() &&
            std::string_view("+-~?").find(body.front()) != std::string_view::npos) {
            term_.qualifier = body.front();
            body.remove_prefix(1);
            qualified = true;
        }
        if (!qualified) {
            if (const auto name_end = modifier_name_end(body)) {
                return read_modifier(body.substr(0, *name_end), body.substr(*name_end + 1),
                                     seen_redirect, seen_exp);
            }
        }
        // Names outside the table read as invalid mechanisms, whatever else is wrong.
        if (!is_known_name(mechanism_name(body))) {
            return invalid("Invalid mechanism detected: " + shown_);
        }
        for (const char c : text_) {
            if (!is_printable(c)) {
                return invalid("Invalid character in '" + shown_ +
                               "': SPF records hold printable ASCII only");
            }
        }
        const std::size_t name_end = body.find_first_of(":/=");
        const std::string_view name = body.substr(0, name_end);
        const std::string_view rest =
            name_end == std::string_view::npos ? std::string_view() : body.substr(name_end);
        if (iequals(name, "redirect") || iequals(name, "exp")) {
            if (rest.starts_with("=")) {
                return invalid("Invalid term '" + shown_ + "': a modifier takes no qualifier");
            }
            const std::string lowered = iequals(name, "exp") ? "exp" : "redirect";
            return invalid("Invalid term '" + shown_ + "': " + lowered +
                           " is a modifier, written " + lowered + "=<domain>");
        }
        if (rest.starts_with("=")) {
            return invalid("Invalid term '" + shown_ +
                           "': a modifier (name=value) takes no qualifier");
        }
        term_.kind = Term::Kind::Directive;
        if (iequals(name, "all")) {
            term_.mechanism = Mechanism::All;
            if (!rest.empty()) {
                return invalid("Invalid term '" + shown_ + "': all takes no argument");
            }
        } else if (iequals(name, "include") || iequals(name, "exists")) {
            term_.mechanism = iequals(name, "include") ? Mechanism::Include : Mechanism::Exists;
            const std::string lowered = iequals(name, "include") ? "include" : "exists";
            if (rest.empty()) {
                return invalid("Missing domain in '" + shown_ + "': " + lowered + " is written " +
                               lowered + ":<domain>");
            }
            return with_domain(rest.substr(1), ':');
        } else if (iequals(name, "ptr")) {
            term_.mechanism = Mechanism::Ptr;
            if (!rest.empty()) {
                return with_domain(rest.substr(1), ':');
            }
        } else if (iequals(name, "a") || iequals(name, "mx")) {
            term_.mechanism = iequals(name, "a") ? Mechanism::A : Mechanism::Mx;
            return read_a_or_mx(rest);
        } else {
            term_.mechanism = iequals(name, "ip4") ? Mechanism::Ip4 : Mechanism::Ip6;
            return read_ip(rest);
        }
        return std::move(term_);
    }

private:
    static bool is_known_name(std::string_view name) {
        for (const auto known : KNOWN_NAMES) {
            if (iequals(name, known)) {
                return true;
            }
        }
        return false;
    }

    // Where the '=' of a modifier stands: right after a name made of a letter,
    // then letters, digits, '-', '_' and '.'.
    static std::optional<std::size_t> modifier_name_end(std::string_view body) {
        if (body.empty() || !is_alpha(body.front())) {
            return std::nullopt;
        }
        std::size_t i = 1;
        while (i < body.size() &&
               (is_alnum(body[i]) || body[i] == '-' || body[i] == '_' || body[i] == '.')) {
            ++i;
        }
        if (i < body.size() && body[i] == '=') {
            return i;
        }
        return std::nullopt;
    }

    Term invalid(std::string message) {
        term_.kind = Term::Kind::Invalid;
        term_.error = std::move(message);
        return std::move(term_);
    }

    Term read_modifier(std::string_view name, std::string_view value, bool& seen_redirect,
                       bool& seen_exp) {
        const bool redirect = iequals(name, "redirect");
        const bool exp = iequals(name, "exp");
        if (!redirect && !exp) {
            const MacroScan scan = scan_macro_string(value, true);
            if (scan.problem) {
                return macro_problem(scan);
            }
            term_.kind = Term::Kind::UnknownModifier;
            return std::move(term_);
        }
        bool& seen = redirect ? seen_redirect : seen_exp;
        if (seen) {
            return invalid("Duplicate modifier '" + shown_ +
                           "': " + (redirect ? "redirect" : "exp") + "= may appear only once");
        }
        seen = true;
        term_.kind = redirect ? Term::Kind::Redirect : Term::Kind::Explanation;
        return with_domain(value, '=');
    }

    Term macro_problem(const MacroScan& scan) {
        return invalid((scan.bad_character ? "Invalid character in '" : "Invalid macro in '") +
                       shown_ + "': " + *scan.problem);
    }

    // Checks a domain argument: a macro-string that ends in a dot and a top label
    // (a trailing dot allowed) or in a macro.
    Term with_domain(std::string_view domain, char separator) {
        if (domain.empty()) {
            return invalid("Missing domain in '" + shown_ + "': nothing follows the '" +
                           std::string(1, separator) + "'");
        }
        const MacroScan scan = scan_macro_string(domain, false);
        if (scan.problem) {
            return macro_problem(scan);
        }
        term_.domain = std::string(domain);
        if (scan.ends_in_macro) {
            return std::move(term_);
        }
        std::string_view rest = domain;
        if (rest.ends_with('.')) {
            rest.remove_suffix(1);
        }
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string_view::npos) {
            return invalid("Invalid domain in '" + shown_ +
                           "': a domain ends in a dot and a top label (as in example.com) or "
                           "in a macro");
        }
        const std::string_view label = rest.substr(dot + 1);
        if (all_digits(label)) {
            return invalid("Invalid domain in '" + shown_ + "': its top label '" +
                           std::string(label) +
                           "' is all digits (an address belongs in ip4: or ip6:)");
        }
        if (!valid_top_label(label)) {
            return invalid("Invalid domain in '" + shown_ + "': '" + std::string(label) +
                           "' is no top label (letters, digits and inner hyphens)");
        }
        return std::move(term_);
    }

    // a and mx: [":" domain] ["/" ip4-prefix] ["//" ip6-prefix].
    Term read_a_or_mx(std::string_view rest) {
        std::optional<std::string_view> prefix4;
        std::optional<std::string_view> prefix6;
        std::size_t slash = rest.rfind('/');
        if (slash != std::string_view::npos && slash > 0 && rest[slash - 1] == '/' &&
            all_digits(rest.substr(slash + 1))) {
            prefix6 = rest.substr(slash + 1);
            rest = rest.substr(0, slash - 1);
        }
        slash = rest.rfind('/');
        if (slash != std::string_view::npos && all_digits(rest.substr(slash + 1))) {
            prefix4 = rest.substr(slash + 1);
            rest = rest.substr(0, slash);
        }
        if (!rest.empty() && !rest.starts_with(":")) {
            return invalid("Invalid prefix length in '" + shown_ +
                           "': a and mx take /<0-32> and //<0-128>, as in a/24//64");
        }
        if (prefix4 && !valid_prefix(*prefix4, IP4_MAX_PREFIX)) {
            return invalid("Invalid prefix length in '" + shown_ +
                           "': IPv4 prefixes run from /0 to /32 without leading zeros "
                           "(an IPv6 prefix follows '//')");
        }
        if (prefix6 && !valid_prefix(*prefix6, IP6_MAX_PREFIX)) {
            return invalid("Invalid prefix length in '" + shown_ +
                           "': IPv6 prefixes run from //0 to //128 without leading zeros");
        }
        if (rest.empty()) {
            return std::move(term_);
        }
        return with_domain(rest.substr(1), ':');
    }

    // ip4:<address>[/<prefix>] and ip6:<address>[/<prefix>].
    Term read_ip(std::string_view rest) {
        const bool v4 = term_.mechanism == Mechanism::Ip4;
        const std::string name = v4 ? "ip4" : "ip6";
        if (!rest.starts_with(":")) {
            return invalid("Missing address in '" + shown_ + "': " + name + " is written " + name +
                           ":<address>[/<prefix>]");
        }
        rest.remove_prefix(1);
        const std::size_t slash = rest.find('/');
        const std::string_view address = rest.substr(0, slash);
        if (v4 ? !valid_ip4(address) : !valid_ip6(address)) {
            return invalid(v4 ? "Invalid IPv4 address in '" + shown_ +
                                    "': four numbers 0 to 255 without leading zeros, as in "
                                    "ip4:192.0.2.1"
                              : "Invalid IPv6 address in '" + shown_ +
                                    "': eight groups of hex digits, '::' for a run of zeros, "
                                    "as in ip6:2001:db8::1");
        }
        if (slash != std::string_view::npos &&
            !valid_prefix(rest.substr(slash + 1), v4 ? IP4_MAX_PREFIX : IP6_MAX_PREFIX)) {
            return invalid("Invalid prefix length in '" + shown_ + "': " + name +
                           (v4 ? " prefixes run from /0 to /32" : " prefixes run from /0 to /128") +
                           " without leading zeros");
        }
        return std::move(term_);
    }

    std::string_view text_;
    std::string shown_;
    Term term_;
};

} // namespace

bool Term::queries_dns() const {
    return kind == Kind::Directive &&
           (mechanism == Mechanism::Include || mechanism == Mechanism::A ||
            mechanism == Mechanism::Mx || mechanism == Mechanism::Ptr ||
            mechanism == Mechanism::Exists);
}

bool is_spf_record(std::string_view bytes) {
    return bytes.size() >= 6 && iequals(bytes.substr(0, 6), "v=spf1") &&
           (bytes.size() == 6 || bytes[6] == ' ');
}

std::vector<std::string_view> split_terms(std::string_view bytes) {
    std::vector<std::string_view> terms;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = bytes.find_first_not_of(' ', i);
        if (start == std::string_view::npos) {
            break;
        }
        i = std::min(bytes.find(' ', start), bytes.size());
        terms.push_back(bytes.substr(start, i - start));
    }
    return terms;
}

Record parse_record(std::string_view bytes) {
    Record record;
    const std::vector<std::string_view> fields = split_terms(bytes);
    if (fields.empty()) {
        return record;
    }
    record.version = std::string(fields.front());
    record.version_ok = iequals(fields.front(), "v=spf1");
    if (!record.version_ok) {
        return record;
    }
    bool seen_redirect = false;
    bool seen_exp = false;
    for (std::size_t f = 1; f < fields.size(); ++f) {
        record.terms.push_back(TermReader(fields[f]).read(seen_redirect, seen_exp));
    }
    return record;
}

bool has_macro(std::string_view domain) {
    return domain.find('%') != std::string_view::npos;
}

namespace {

// The longest name a query can carry, in text without the final dot.
constexpr std::size_t MAX_NAME_OCTETS = 253;

// RFC 3986 unreserved characters stay; every other byte becomes %XX.
std::string url_escaped(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        }
    }
    return out;
}

// The value split at every delimiter, reversed when asked, its right-hand
// `keep` parts (all when keep is 0 or more than there are) joined by dots.
std::string transformed(std::string_view value, std::string_view delimiters, std::size_t keep,
                        bool reverse) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = value.find_first_of(delimiters, start);
        parts.push_back(value.substr(start, at - start));
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    if (reverse) {
        std::reverse(parts.begin(), parts.end());
    }
    const std::size_t first = keep == 0 || keep >= parts.size() ? 0 : parts.size() - keep;
    std::string out;
    for (std::size_t i = first; i < parts.size(); ++i) {
        out += (i == first ? "" : ".") + std::string(parts[i]);
    }
    return out;
}

} // namespace

std::optional<std::string> expand_domain_macros(std::string_view spec, std::string_view domain) {
    while (domain.ends_with('.')) {
        domain.remove_suffix(1);
    }
    std::string out;
    std::size_t i = 0;
    while (i < spec.size()) {
        if (spec[i] != '%') {
            out += spec[i++];
            continue;
        }
        const char next = i + 1 < spec.size() ? spec[i + 1] : '\0';
        if (next == '%' || next == '_' || next == '-') {
            out += next == '%' ? "%" : next == '_' ? " " : "%20";
            i += 2;
            continue;
        }
        if (next != '{' || i + 2 >= spec.size() || ascii_lower(spec[i + 2]) != 'd') {
            return std::nullopt;
        }
        const bool upper = spec[i + 2] == 'D';
        std::size_t j = i + 3;
        std::size_t keep = 0;
        const std::size_t digits = j;
        while (j < spec.size() && is_digit(spec[j])) {
            // Any count above the labels a name can have keeps them all.
            keep = std::min<std::size_t>(keep * 10 + static_cast<std::size_t>(spec[j] - '0'),
                                         MAX_NAME_OCTETS);
            ++j;
        }
        if (j > digits && keep == 0) {
            return std::nullopt;
        }
        const bool reverse = j < spec.size() && ascii_lower(spec[j]) == 'r';
        j += reverse ? 1 : 0;
        const std::size_t delimiters = j;
        while (j < spec.size() &&
               std::string_view(".-+,/_=").find(spec[j]) != std::string_view::npos) {
            ++j;
        }
        if (j >= spec.size() || spec[j] != '}') {
            return std::nullopt;
        }
        const std::string_view split_at =
            j > delimiters ? spec.substr(delimiters, j - delimiters) : std::string_view(".");
        const std::string value = transformed(domain, split_at, keep, reverse);
        out += upper ? url_escaped(value) : value;
        i = j + 1;
    }
    // RFC 7208 7.3: labels (and their dots) go from the left until it fits.
    const auto octets = [&] { return out.size() - (out.ends_with('.') ? 1 : 0); };
    while (octets() > MAX_NAME_OCTETS && out.find('.') != std::string::npos) {
        out.erase(0, out.find('.') + 1);
    }
    return out;
}

} // namespace quorvane::dns::spf
