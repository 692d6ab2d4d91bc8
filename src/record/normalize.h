#pragma once
// Entry normalisation: the one rule by which any value of a scan results record
// becomes the display lines that the results view shows and the exports write.
// Pure functions; safe from any thread.

#include <string>
#include <vector>

#include "record/value.h"

namespace quorvane::record {

// How a value prints standing alone: a text as itself, true/false as
// "True"/"False", no value as "None", a list as "['a', 'b']", a map as
// "{'k': 'v'}" (elements, keys and values in their quoted form).
std::string text_of(const Value& value);

// How a text prints inside a list or map: single quotes, or double quotes
// when it holds a single quote and no double quote; backslash, the chosen quote,
// tab, line feed, carriage return and the other control characters escaped.
// A value that is not a text prints as its text_of().
std::string quoted_form(const Value& value);
std::string quoted_form(const std::string& text);

// The display lines of one value, in the value's own order: no value gives no
// lines; a list one line per element; a map one "key: text_of(value)" line per
// pair; anything else one line, its text.
std::vector<std::string> normalize_entries(const Value& value);

} // namespace quorvane::record
