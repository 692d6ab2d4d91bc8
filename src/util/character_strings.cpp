#include "util/character_strings.h"

#include <cstdio>

#include "util/text.h"

namespace quorvane::util {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::vector<std::string>> character_strings(std::string_view text) {
    std::vector<std::string> strings;
    std::size_t i = 0;
    const auto skip_space = [&] {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
    };
    skip_space();
    if (i == text.size()) {
        return std::nullopt; // no quoted string at all
    }
    while (i < text.size()) {
        if (text[i] != '"') {
            return std::nullopt;
        }
        ++i;
        std::string bytes;
        bool closed = false;
        while (i < text.size()) {
            const char c = text[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                bytes += c;
                continue;
            }
            if (i == text.size()) {
                return std::nullopt;
            }
            if (!is_digit(text[i])) {
                bytes += text[i++];
                continue;
            }
            if (i + 3 > text.size() || !is_digit(text[i + 1]) || !is_digit(text[i + 2])) {
                return std::nullopt;
            }
            const int value =
                (text[i] - '0') * 100 + (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
            if (value > 255) {
                return std::nullopt;
            }
            bytes += static_cast<char>(value);
            i += 3;
        }
        if (!closed) {
            return std::nullopt;
        }
        strings.push_back(std::move(bytes));
        skip_space();
    }
    return strings;
}

std::string joined_character_strings(std::string_view record_text) {
    const auto strings = character_strings(record_text);
    if (!strings) {
        return strip_outer_quotes(record_text);
    }
    std::string joined;
    for (const auto& s : *strings) {
        joined += s;
    }
    return joined;
}

std::string joined_presentation(std::string_view record_text) {
    const auto strings = character_strings(record_text);
    if (!strings) {
        return strip_outer_quotes(record_text);
    }
    std::string out;
    for (const auto& s : *strings) {
        for (const char c : s) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (byte >= 0x20 && byte < 0x7f) {
                out += c;
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(byte));
                out += escaped;
            }
        }
    }
    return out;
}

} // namespace quorvane::util
