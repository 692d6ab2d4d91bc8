#pragma once
// The tag=value lists of DKIM key records and DMARC policy records (RFC 6376
// 3.2, which RFC 7489 6.4 reuses): tags separated by ';', an optional ';' at
// the end, white space allowed around names, '=' and values. Internal to the
// reports; pure functions, safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dns::tags {

struct Tag {
    std::string name;  // as written
    std::string value; // without the white space around it
};

struct TagList {
    // The well-formed tags in record order, each name once (the first
    // occurrence when a name repeats).
    std::vector<Tag> tags;
    // One message per part that breaks the grammar, naming it and the rule:
    // no '=', a bad name, a byte a value may not hold, a repeated name.
    std::vector<std::string> errors;
    bool has_duplicate = false;
    // The names given more than once, each once, in record order.
    std::vector<std::string> repeated;
    // A part that holds nothing stands before another ';' ("a=1;; b=2", or
    // a ';' first): RFC 6376 3.2 allows one ';' at the end only. Such parts
    // are skipped, and no error names them (DMARC receivers skip them too).
    bool empty_part = false;

    // The tag named name (compared as given), or nullptr.
    const Tag* find(std::string_view name) const;
};

// Reads a record's bytes. Empty parts (";;", a ';' at the end) are skipped;
// empty_part says whether one stood anywhere but at the end.
// With fold_case, names compare and come back lower-cased (DMARC); without,
// they compare exactly (DKIM).
TagList parse(std::string_view bytes, bool fold_case);

// The fields of a value between sep, each without the white space around it
// (an empty field stays, so "a::b" gives three).
std::vector<std::string> split_list(std::string_view value, char sep);

// The bytes with every byte outside printable ASCII written as \DDD, for
// report lines.
std::string printable(std::string_view bytes);

} // namespace quorvane::dns::tags
