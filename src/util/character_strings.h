#pragma once
// TXT record texts read back into the bytes they stand for. A record text
// writes each character-string in double quotes, separated by a space, with
// '"' and '\' escaped by a backslash and other bytes as \DDD (three decimal
// digits). Pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::util {

// The character-strings of a record text, unescaped, in order. White space
// may stand around and between the quoted strings. No value when the text is
// not such a sequence: unquoted text, an unterminated quote, text between the
// strings, a backslash at the end or a \DDD above 255.
std::optional<std::vector<std::string>> character_strings(std::string_view record_text);

// The record as one text: its character-strings joined without a separator,
// as policies published in TXT records (SPF among them) are read when they
// are split into several strings. A text that is no sequence of quoted
// strings stands for itself, less its outer quotes when it has both.
std::string joined_character_strings(std::string_view record_text);

// The record's character-strings joined and written back as the text of one
// string without its quotes: '"' and '\' escaped by a backslash, bytes outside
// printable ASCII as \DDD. A record of one string reads exactly as its text
// less the outer quotes; a record split into several strings reads as one
// piece that can be copied whole. A text that is no sequence of quoted
// strings stands for itself, less its outer quotes when it has both.
std::string joined_presentation(std::string_view record_text);

} // namespace quorvane::util
