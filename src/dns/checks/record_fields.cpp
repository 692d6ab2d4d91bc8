#include "dns/checks/record_fields.h"

#include <algorithm>
#include <cctype>

#include "util/text_case.h"

namespace quorvane::dns::checks {

namespace {

bool is_wsp(char c) {
    return c == ' ' || c == '\t';
}

bool is_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string_view trim_wsp(std::string_view text) {
    while (!text.empty() && is_wsp(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_wsp(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<RecordField> record_fields(std::string_view text) {
    std::vector<RecordField> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        const std::string_view part =
            trim_wsp(text.substr(start, end == std::string_view::npos ? end : end - start));
        const bool last = end == std::string_view::npos;
        // A trailing separator ends the list without an empty field.
        if (!(last && part.empty() && !fields.empty())) {
            RecordField field;
            const std::size_t eq = part.find('=');
            field.has_equals = eq != std::string_view::npos;
            field.name = std::string(trim_wsp(part.substr(0, eq)));
            if (field.has_equals) {
                field.value = std::string(trim_wsp(part.substr(eq + 1)));
            }
            fields.push_back(std::move(field));
        }
        if (last) {
            return fields;
        }
        start = end + 1;
    }
}

bool begins_with_version(std::string_view text, std::string_view version) {
    if (!text.starts_with(version)) {
        return false;
    }
    return text.size() == version.size() || text[version.size()] == ';' ||
           is_wsp(text[version.size()]);
}

bool is_extension_name(std::string_view name) {
    if (name.empty() || name.size() > 32 || !is_alnum(name.front())) {
        return false;
    }
    for (const char c : name) {
        if (!is_alnum(c) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool is_extension_value(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7e || c == ';' || c == '=') {
            return false;
        }
    }
    return true;
}

bool is_host_name(std::string_view name, bool require_dot) {
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::size_t labels = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label =
            name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (const char c : label) {
            if (!is_alnum(c) && c != '-') {
                return false;
            }
        }
        ++labels;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return !require_dot || labels >= 2;
}

bool has_uri_scheme(std::string_view text, const std::vector<std::string_view>& schemes) {
    const std::size_t colon = text.find(':');
    const std::string scheme =
        colon == std::string_view::npos ? std::string() : util::lower(text.substr(0, colon));
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

std::string uri_problem(std::string_view text, const std::vector<std::string_view>& schemes) {
    const std::size_t colon = text.find(':');
    const std::string scheme =
        colon == std::string_view::npos ? std::string() : util::lower(text.substr(0, colon));
    std::string names;
    for (const auto& s : schemes) {
        names += (names.empty() ? "" : " or ") + std::string(s) + ":";
    }
    if (!has_uri_scheme(text, schemes)) {
        return "not a " + names + " URI";
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u > 0x7e ||
            std::string_view("\"<>\\^`{|};").find(c) != std::string_view::npos) {
            return "holds a character a URI may not hold";
        }
    }
    const std::string_view rest = text.substr(colon + 1);
    if (scheme == "mailto") {
        const std::string_view address = rest.substr(0, rest.find('?'));
        const std::size_t at = address.rfind('@');
        if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) {
            return "mailto: needs an address local@domain";
        }
        return {};
    }
    if (!rest.starts_with("//")) {
        return scheme + ": needs //host";
    }
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    const std::string_view host = authority.substr(0, authority.find(':'));
    if (!is_host_name(host)) {
        return scheme + ": needs a host name";
    }
    return {};
}

} // namespace quorvane::dns::checks
