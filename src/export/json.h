#pragma once
// The one JSON library of the program (nlohmann's JSON for Modern C++, with
// members kept in the order they were added) and the two rules every JSON
// text the program writes follows:
//  - text_value turns any text into a string value, keeping every byte: text
//    is decoded as UTF-8, and a byte that does not belong to a well-formed
//    sequence (a stray continuation byte, a truncated or overlong sequence,
//    an encoded surrogate, a value beyond U+10FFFF) stands for the Latin-1
//    code point of that byte, one code point a byte, decoding resuming at the
//    next byte. DNS data can carry such bytes; replacing them with U+FFFD, or
//    dropping them, would lose them.
//  - dump_ascii writes a value as ASCII only: \" \\ \b \f \n \r \t, \uXXXX
//    (lower-case hex) for every other character outside space..tilde (the
//    other C0 controls, DEL and every non-ASCII code point), a code point
//    beyond U+FFFF as a UTF-16 surrogate pair; the solidus is not escaped.
//
// Pure functions; safe from any thread.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/value.h"

namespace quorvane::exporting {

using Json = nlohmann::ordered_json;

// text as a JSON string value whose code points are those described above:
// always well-formed UTF-8, so dump_ascii never fails on it.
Json text_value(std::string_view text);

// value as JSON text, ASCII only. indent < 0: on one line, no space after a
// colon or a comma; else members and elements one a line, indent spaces per
// level, ": " between a name and its value, "[]" and "{}" for empty ones.
// Every string in value must be well-formed UTF-8 (text_value gives such).
std::string dump_ascii(const Json& value, int indent = -1);

// The JSON export's object of a record: {"domain": domain, "results": {key:
// [entries...], ...}}, every string through text_value.
Json record_value(const record::ResultsRecord& results, const std::string& domain);

// ---- the layouts the library's dump does not give --------------------------
// The command line's report object writes the objects in an array inline,
// one an element line, and a portfolio line writes its duration with exactly
// three decimals ("1.200", which the library writes "1.2"). These two build
// an object or an array around values that are JSON text already: written by
// dump_ascii, or a number in a fixed form. They add brackets, names (through
// the library), separators and white space only.
using JsonMembers = std::vector<std::pair<std::string, std::string>>; // name, value's text

// indent < 0: {"name":value,...} on one line. Else one member a line,
// indented by indent spaces, ": " after the name, the closing brace on a
// line of its own; "{}" when there are no members.
std::string object_text(const JsonMembers& members, int indent = -1);
// "[]", or the items one a line indented by (level + 1) * indent spaces and
// the closing bracket by level * indent: an array laid out as the member of
// an object at that level.
std::string array_text(const std::vector<std::string>& items, int indent, int level);

} // namespace quorvane::exporting
