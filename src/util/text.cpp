#include "util/text.h"

#include <cstdio>
#include <cstring>

namespace quorvane::util {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(byte));
            out += escaped;
        }
    }
    return out;
}

std::vector<std::string> split_whitespace(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > start) {
            fields.emplace_back(text.substr(start, i - start));
        }
    }
    return fields;
}

std::string strip_trailing_dots(std::string_view name) {
    while (!name.empty() && name.back() == '.') {
        name.remove_suffix(1);
    }
    return std::string(name);
}

std::string strip_outer_quotes(std::string_view text) {
    if (!text.empty() && text.front() == '"' && text.back() == '"') {
        return text.size() < 2 ? std::string() : std::string(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

std::string errno_text(int err) {
    // The GNU strerror_r returns the text, in buffer or in static storage.
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer);
}

} // namespace quorvane::util
