#pragma once
// Small text helpers shared by every layer. Pure functions; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::util {

// White space as DNS texts and user input know it: space, tab, line feed,
// vertical tab, form feed and carriage return (ASCII only, never the locale's).
bool is_space(char c);

// The text without white space at either end.
std::string trim(std::string_view text);

// The fields between runs of white space; no empty fields.
std::vector<std::string> split_whitespace(std::string_view text);

// The name without any trailing dots ("mail.example.com." -> "mail.example.com").
std::string strip_trailing_dots(std::string_view name);

// The text without its first and last character when it both begins and ends
// with a double quote; a lone double quote gives the empty text.
std::string strip_outer_quotes(std::string_view text);

// The bytes as the program shows text it did not make (a name it refused, a
// line of a list): printable ASCII as itself, every other byte as \DDD (three
// decimal digits), so a terminal escape or a NUL byte reaches no screen.
std::string printable(std::string_view bytes);

// The system's text for an errno value ("Connection refused"). Unlike
// strerror, safe from any thread.
std::string errno_text(int err);

} // namespace quorvane::util
