#include "util/text_case.h"

#include <unicase.h>
#include <unistr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quorvane::util {

namespace {

// Only the ASCII letters lower-cased; every other byte as it is.
std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string lower(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // The library would replace broken sequences with U+FFFD; they must stay.
    if (is_ascii(text) || u8_check(bytes, text.size()) != nullptr) {
        return ascii_lowered(text);
    }
    std::size_t length = 0;
    // No language-specific rules and no normalisation: the plain Unicode
    // mapping, whatever the user's locale.
    const std::unique_ptr<uint8_t, decltype(&std::free)> mapped(
        u8_tolower(bytes, text.size(), nullptr, nullptr, nullptr, &length), &std::free);
    if (!mapped) {
        return ascii_lowered(text);
    }
    return std::string(reinterpret_cast<const char*>(mapped.get()), length);
}

} // namespace quorvane::util
