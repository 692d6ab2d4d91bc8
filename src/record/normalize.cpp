#include "record/normalize.h"

namespace quorvane::record {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_joined(std::string& out, const List& items) {
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += quoted_form(item);
    }
}

} // namespace

std::string quoted_form(const std::string& text) {
    const bool has_single = text.find('\'') != std::string::npos;
    const bool has_double = text.find('"') != std::string::npos;
    const char quote = (has_single && !has_double) ? '"' : '\'';

    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0x0f];
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

std::string quoted_form(const Value& value) {
    return value.is_text() ? quoted_form(value.as_text()) : text_of(value);
}

std::string text_of(const Value& value) {
    if (value.is_none()) {
        return "None";
    }
    if (value.is_bool()) {
        return value.as_bool() ? "True" : "False";
    }
    if (value.is_text()) {
        return value.as_text();
    }
    std::string out;
    if (value.is_list()) {
        out += '[';
        append_joined(out, value.as_list());
        out += ']';
        return out;
    }
    out += '{';
    bool first = true;
    for (const auto& entry : value.as_map()) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += quoted_form(entry.key);
        out += ": ";
        out += quoted_form(entry.value);
    }
    out += '}';
    return out;
}

std::vector<std::string> normalize_entries(const Value& value) {
    if (value.is_none()) {
        return {};
    }
    if (value.is_list()) {
        return value.as_list();
    }
    if (value.is_map()) {
        std::vector<std::string> lines;
        lines.reserve(value.as_map().size());
        for (const auto& entry : value.as_map()) {
            lines.push_back(entry.key + ": " + text_of(entry.value));
        }
        return lines;
    }
    return {text_of(value)};
}

} // namespace quorvane::record
