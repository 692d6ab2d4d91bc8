#pragma once
// The "tag=value; tag=value" texts that TLS-RPT, MTA-STS and BIMI publish in
// TXT records, split into their fields. Pure; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dns::checks {

struct RecordField {
    std::string name;  // as written, before the first '='
    std::string value; // after the first '=', white space around it removed
    bool has_equals = false;
};

// text without the spaces and tabs at either end (the WSP of RFC 5234).
std::string_view trim_wsp(std::string_view text);

// The fields of text separated by ';' with optional white space (space or
// tab) around each separator; a trailing ';' is allowed. An empty field
// between two separators comes back with an empty name and no '='.
std::vector<RecordField> record_fields(std::string_view text);

// Whether text begins with version (case-sensitive) followed by the end, a
// ';' or white space: how receivers pick the records of one kind from a
// name's TXT records ("v=STSv1" does not pick "v=STSv10").
bool begins_with_version(std::string_view text, std::string_view version);

// RFC 8461's and RFC 8460's extension names: a letter or digit, then up to 31
// letters, digits, '_', '-' or '.'.
bool is_extension_name(std::string_view name);
// Their extension values: one or more printable ASCII characters but ';', '='
// and space.
bool is_extension_value(std::string_view value);

// A host name of letters, digits and hyphens in dot-separated labels of 1 to
// 63 characters, no label starting or ending with a hyphen, with at least
// two labels when require_dot is set; a trailing dot is not allowed.
bool is_host_name(std::string_view name, bool require_dot = true);

// Why text is not a URI of one of the given schemes ("mailto", "https"), or
// the empty text when it is one: the scheme (any letter case) and ':', then
// printable ASCII without white space, quotes, angle brackets, braces,
// backslash, '^', '`', '|' or ';'. A mailto: URI needs local@host and an
// https: URI "//" and a host name (a port and a path may follow).
std::string uri_problem(std::string_view text, const std::vector<std::string_view>& schemes);
// Whether text begins with one of those schemes and ':' (any letter case):
// when it does not, uri_problem says "not a ... URI".
bool has_uri_scheme(std::string_view text, const std::vector<std::string_view>& schemes);

} // namespace quorvane::dns::checks
