#include "export/json.h"

#include <cstddef>

namespace quorvane::exporting {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 sequence starting at text[pos] (per
// the Unicode table of well-formed byte sequences: no overlong forms, no
// encoded surrogates, nothing beyond U+10FFFF, no truncation), or 0 when the
// byte there starts none.
std::size_t well_formed_length(std::string_view text, std::size_t pos) {
    const auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte_at(pos);
    if (lead < 0x80) {
        return 1;
    }

    std::size_t length = 0;
    // The allowed range of the second byte depends on the lead byte; the
    // third and fourth bytes are always plain continuation bytes.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xbf;
    if (in_range(lead, 0xc2, 0xdf)) {
        length = 2;
    } else if (in_range(lead, 0xe0, 0xef)) {
        length = 3;
        if (lead == 0xe0) {
            second_low = 0xa0; // below: overlong
        } else if (lead == 0xed) {
            second_high = 0x9f; // above: UTF-16 surrogates
        }
    } else if (in_range(lead, 0xf0, 0xf4)) {
        length = 4;
        if (lead == 0xf0) {
            second_low = 0x90; // below: overlong
        } else if (lead == 0xf4) {
            second_high = 0x8f; // above: beyond U+10FFFF
        }
    } else {
        return 0; // stray continuation byte, C0, C1 or F5..FF
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) {
            return 0;
        }
        const unsigned char next = byte_at(pos + i);
        const bool ok =
            i == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xbf);
        if (!ok) {
            return 0;
        }
    }
    return length;
}

} // namespace

Json text_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = well_formed_length(text, pos);
        if (length > 0) {
            out.append(text.substr(pos, length));
            pos += length;
            continue;
        }
        // A stray byte: its Latin-1 code point, in UTF-8.
        const auto byte = static_cast<unsigned char>(text[pos++]);
        out += static_cast<char>(0xc0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3f));
    }
    return Json(std::move(out));
}

std::string dump_ascii(const Json& value, int indent) {
    return value.dump(indent, ' ', true);
}

std::string object_text(const JsonMembers& members, int indent) {
    if (members.empty()) {
        return "{}";
    }
    const std::string margin =
        indent < 0 ? "" : "\n" + std::string(static_cast<std::size_t>(indent), ' ');
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        out += (i ? "," : "") + margin + dump_ascii(text_value(members[i].first));
        out += indent < 0 ? ":" : ": ";
        out += members[i].second;
    }
    return out + (indent < 0 ? "}" : "\n}");
}

std::string array_text(const std::vector<std::string>& items, int indent, int level) {
    if (items.empty()) {
        return "[]";
    }
    const auto spaces = [indent](int count) {
        return std::string(static_cast<std::size_t>(indent * count), ' ');
    };
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i ? ",\n" : "\n") + spaces(level + 1) + items[i];
    }
    return out + "\n" + spaces(level) + "]";
}

} // namespace quorvane::exporting
