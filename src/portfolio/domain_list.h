#pragma once
// The list of a portfolio run: one domain a line, read as a stream.
//
// Blank lines are skipped, and so is everything from a "#" that starts a line
// or follows a space or tab (a comment). A line ending in CR LF reads like one
// ending in LF. Each name is keyed by its lower-cased form without a trailing
// dot ("Example.COM." and "example.com" are one domain). Each name is checked
// as a single scan checks its DOMAIN (dns::check_domain_input): international
// names are keyed in their A-label form, whichever form is listed, and a URL
// or a mail address gives its host or its domain. The line is read as bytes:
// a NUL byte is part of it, never its end. A name listed again is handed out
// once. A line that holds no usable name (two words, a name the check refuses,
// a line over 1,024 bytes) is malformed: it is reported through the callback
// with its line number and its text made printable (util::printable), and
// counted, and reading goes on.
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

#include "dns/client/domain_input.h"

namespace quorvane::portfolio {

struct ListedDomain {
    std::string name; // the key: lower-cased, no trailing dot
    std::size_t line = 0;
};

struct MalformedLine {
    std::size_t line = 0;
    std::string text;   // the line as read, comment and spaces removed, printable
    std::string reason; // why it was skipped
};

// A line whose name was taken from a URL or a mail address.
struct TakenFromLine {
    std::size_t line = 0;
    std::string name;       // the key handed out
    std::string taken_from; // "the host of the URL '...'"
};

class DomainList {
public:
    // Reads from in, which must outlive the reader.
    explicit DomainList(std::istream& in);

    // The next name not handed out before; no value once the input has ended.
    std::optional<ListedDomain> next();

    // Called for each malformed line, as it is met.
    std::function<void(const MalformedLine&)> on_malformed;
    // Called for each name handed out that was taken from a URL or a mail
    // address, before it is handed out.
    std::function<void(const TakenFromLine&)> on_taken_from;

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

// The key of a name as listed (trimmed, without comment): the checked name
// (dns::check_domain_input) lower-cased. No value, and the reason in problem,
// when it is not a name a scan can ask about. With checked, the check's
// outcome is stored there when the name is usable.
std::optional<std::string> domain_key(std::string_view name, std::string& problem,
                                      dns::DomainInput* checked = nullptr);

} // namespace quorvane::portfolio
