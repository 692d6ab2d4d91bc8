#pragma once
// The list of a portfolio run: one domain a line, read as a stream.
//
// Blank lines are skipped, and so is everything from a "#" that starts a line
// or follows a space or tab (a comment). A line ending in CR LF reads like one
// ending in LF. Each name is keyed by its lower-cased form without a trailing
// dot ("Example.COM." and "example.com" are one domain); international names
// are taken as typed, in either form, as a single scan takes them. A name
// listed again is handed out once. A line that holds no usable name (two
// words, an empty label, a label over 63 octets, a line over 1,024 bytes, a
// name the international-name rules refuse) is malformed: it is reported
// through the callback with its line number and counted, and reading goes on.
//
// Memory: the reader keeps only the keys of the names handed out (to drop
// repeats), never the list.
//
// Not thread-safe: one thread reads at a time.

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorvane::portfolio {

struct ListedDomain {
    std::string name; // the key: lower-cased, no trailing dot
    std::size_t line = 0;
};

struct MalformedLine {
    std::size_t line = 0;
    std::string text;   // the line as read, comment and spaces removed
    std::string reason; // why it was skipped
};

class DomainList {
public:
    // Reads from in, which must outlive the reader.
    explicit DomainList(std::istream& in);

    // The next name not handed out before; no value once the input has ended.
    std::optional<ListedDomain> next();

    // Called for each malformed line, as it is met.
    std::function<void(const MalformedLine&)> on_malformed;

    std::size_t malformed() const { return malformed_; }
    std::size_t repeated() const { return repeated_; }
    // The input ended with a read error rather than at its end.
    bool read_failed() const { return read_failed_; }

private:
    // Reads one line, at most MAX_LINE bytes of it; false at the end.
    bool _read_line(std::string& line, bool& too_long);

    std::istream& in_;
    std::size_t line_ = 0;
    std::size_t malformed_ = 0;
    std::size_t repeated_ = 0;
    bool read_failed_ = false;
    std::unordered_set<std::string> seen_;
};

// The key of a name as listed (trimmed, without comment): lower-cased, one
// trailing dot dropped. No value, and the reason in problem, when it is not a
// name a scan can ask about.
std::optional<std::string> domain_key(std::string_view name, std::string& problem);

} // namespace quorvane::portfolio
