#include "portfolio/domain_list.h"

#include "dns/client/domain_input.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::portfolio {

namespace {

// Longer than any domain name with room for a comment; what is longer is not
// a list of names, and is not kept in memory to find out.
constexpr std::size_t MAX_LINE = 1024;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The line without its comment and the blanks around what is left.
std::string_view strip(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || is_blank(line[i - 1]))) {
            line = line.substr(0, i);
            break;
        }
    }
    while (!line.empty() && is_blank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && is_blank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

std::optional<std::string> domain_key(std::string_view name, std::string& problem,
                                      dns::DomainInput* checked) {
    for (const char c : name) {
        if (is_blank(c)) {
            problem = "more than one name on the line";
            return std::nullopt;
        }
    }
    dns::DomainInput input = dns::check_domain_input(name);
    if (!input.ok()) {
        problem = input.problem;
        return std::nullopt;
    }
    std::string key = util::lower(input.name);
    if (checked != nullptr) {
        *checked = std::move(input);
    }
    return key;
}

DomainList::DomainList(std::istream& in) : in_(in) {}

bool DomainList::_read_line(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    std::streambuf* buf = in_.rdbuf();
    if (buf == nullptr) {
        return false;
    }
    bool any = false;
    try {
        for (;;) {
            const auto c = buf->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                return any;
            }
            any = true;
            if (c == '\n') {
                return true;
            }
            if (line.size() < MAX_LINE) {
                line += static_cast<char>(c);
            } else {
                too_long = true;
            }
        }
    } catch (...) {
        // A failing read (an I/O error under the stream) ends the list.
        read_failed_ = true;
        return false;
    }
}

std::optional<ListedDomain> DomainList::next() {
    std::string raw;
    bool too_long = false;
    while (_read_line(raw, too_long)) {
        ++line_;
        const std::string_view text = strip(raw);
        if (text.empty() && !too_long) {
            continue;
        }
        std::string problem;
        std::optional<std::string> key;
        dns::DomainInput checked;
        if (too_long) {
            problem = "line longer than " + std::to_string(MAX_LINE) + " bytes";
        } else {
            key = domain_key(text, problem, &checked);
        }
        if (!key) {
            ++malformed_;
            if (on_malformed) {
                on_malformed(MalformedLine{line_, util::printable(text), problem});
            }
            continue;
        }
        if (!seen_.insert(*key).second) {
            ++repeated_;
            continue;
        }
        if (on_taken_from && checked.from != dns::DomainInput::From::Name) {
            on_taken_from(TakenFromLine{line_, *key, checked.taken_from()});
        }
        return ListedDomain{std::move(*key), line_};
    }
    return std::nullopt;
}

} // namespace quorvane::portfolio
