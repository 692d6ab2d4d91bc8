#include "export/formats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "record/normalize.h"

namespace quorvane::exporting {

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr std::string_view INDENT = "    ";

// Appends text, writing every line feed in it as eol.
void append_translated(std::string& out, std::string_view text, std::string_view eol) {
    for (const char c : text) {
        if (c == '\n') {
            out += eol;
        } else {
            out += c;
        }
    }
}

// One step of UTF-8 decoding: the code point starting at text[pos] and the
// number of bytes it takes. A byte that does not start a well-formed sequence
// (per the Unicode table of well-formed byte sequences: no overlong forms, no
// encoded surrogates, nothing beyond U+10FFFF, no truncation) decodes as its
// own Latin-1 code point and takes one byte, so no input byte is ever lost.
struct Decoded {
    std::uint32_t code_point;
    std::size_t length;
};

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

Decoded decode_utf8(std::string_view text, std::size_t pos) {
    const auto byte_at = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i])
                               : static_cast<unsigned char>(0);
    };
    const unsigned char lead = byte_at(pos);
    const Decoded as_latin1{lead, 1};
    if (lead < 0x80) {
        return as_latin1;
    }

    std::size_t length = 0;
    // The allowed range of the second byte depends on the lead byte; the
    // third and fourth bytes are always plain continuation bytes.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xbf;
    std::uint32_t code_point = 0;
    if (in_range(lead, 0xc2, 0xdf)) {
        length = 2;
        code_point = lead & 0x1fu;
    } else if (in_range(lead, 0xe0, 0xef)) {
        length = 3;
        code_point = lead & 0x0fu;
        if (lead == 0xe0) {
            second_low = 0xa0; // below: overlong
        } else if (lead == 0xed) {
            second_high = 0x9f; // above: UTF-16 surrogates
        }
    } else if (in_range(lead, 0xf0, 0xf4)) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xf0) {
            second_low = 0x90; // below: overlong
        } else if (lead == 0xf4) {
            second_high = 0x8f; // above: beyond U+10FFFF
        }
    } else {
        return as_latin1; // stray continuation byte, C0, C1 or F5..FF
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= text.size()) {
            return as_latin1;
        }
        const unsigned char next = byte_at(pos + i);
        const bool ok =
            i == 1 ? in_range(next, second_low, second_high) : in_range(next, 0x80, 0xbf);
        if (!ok) {
            return as_latin1;
        }
        code_point = (code_point << 6) | (next & 0x3fu);
    }
    return Decoded{code_point, length};
}

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX_DIGITS[(unit >> shift) & 0x0fu];
    }
}

// Appends text as a JSON string literal holding ASCII only.
void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_utf8(text, pos);
        pos += d.length;
        const std::uint32_t cp = d.code_point;
        switch (cp) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (cp >= 0x20 && cp <= 0x7e) {
            out += static_cast<char>(cp);
        } else if (cp <= 0xffff) {
            append_u_escape(out, cp);
        } else {
            const std::uint32_t offset = cp - 0x10000;
            append_u_escape(out, 0xd800 + (offset >> 10));
            append_u_escape(out, 0xdc00 + (offset & 0x3ffu));
        }
    }
    out += '"';
}

// Appends one CSV field, quoted only when it must be.
void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

} // namespace

std::string zone_text(const record::ResultsRecord& results, const std::string& domain,
                      std::string_view eol) {
    std::string out;
    const auto line = [&](std::string_view text) {
        append_translated(out, text, eol);
        out += eol;
    };
    line("; Zone file for " + domain);
    line("; Generated by Quorvane Analysis Tool");
    line("");
    for (const auto& [key, value] : results) {
        for (const auto& entry : record::normalize_entries(value)) {
            line(domain + " IN " + key + " " + entry);
        }
    }
    return out;
}

namespace {

// The JSON object of a record with the given layout: `eol` after every line
// but the last, `indent` once per level, `colon` between a member's name and
// its value.
std::string json_object(const record::ResultsRecord& results, const std::string& domain,
                        std::string_view eol, std::string_view indent, std::string_view colon) {
    std::string out;
    const auto at = [&](int level) {
        for (int i = 0; i < level; ++i) {
            out += indent;
        }
    };
    out += '{';
    out += eol;

    at(1);
    append_json_string(out, "domain");
    out += colon;
    append_json_string(out, domain);
    out += ',';
    out += eol;

    at(1);
    append_json_string(out, "results");
    out += colon;
    if (results.empty()) {
        // A JSON writer prints an empty object on one line, like an empty array.
        out += "{}";
    } else {
        out += '{';
        for (std::size_t k = 0; k < results.size(); ++k) {
            out += eol;
            at(2);
            append_json_string(out, results[k].key);
            out += colon;
            const std::vector<std::string> entries = record::normalize_entries(results[k].value);
            if (entries.empty()) {
                out += "[]";
            } else {
                out += '[';
                for (std::size_t e = 0; e < entries.size(); ++e) {
                    out += eol;
                    at(3);
                    append_json_string(out, entries[e]);
                    if (e + 1 < entries.size()) {
                        out += ',';
                    }
                }
                out += eol;
                at(2);
                out += ']';
            }
            if (k + 1 < results.size()) {
                out += ',';
            }
        }
        out += eol;
        at(1);
        out += '}';
    }
    out += eol;
    out += '}';
    return out;
}

} // namespace

std::string json_text(const record::ResultsRecord& results, const std::string& domain,
                      std::string_view eol) {
    return json_object(results, domain, eol, INDENT, ": ");
}

std::string json_compact(const record::ResultsRecord& results, const std::string& domain) {
    return json_object(results, domain, "", "", ":");
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string csv_text(const record::ResultsRecord& results) {
    std::string out = "Record Type,Value\r\n";
    for (const auto& [key, value] : results) {
        for (const auto& entry : record::normalize_entries(value)) {
            append_csv_field(out, key);
            out += ',';
            append_csv_field(out, entry);
            out += "\r\n";
        }
    }
    return out;
}

std::string build_all_results_text(const record::ResultsRecord& results) {
    std::vector<std::string> lines;
    for (const auto& [key, value] : results) {
        lines.push_back(key + " Records:");
        for (const auto& entry : record::normalize_entries(value)) {
            lines.push_back("  " + entry);
        }
        lines.emplace_back();
    }

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0) {
            out += '\n';
        }
        out += lines[i];
    }
    return out;
}

} // namespace quorvane::exporting
