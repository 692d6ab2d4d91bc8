#include "dns/reports/tag_list.h"

#include <algorithm>

#include "dns/reports/spf_terms.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::tags {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// tag-name = ALPHA *ALNUMPUNC, ALNUMPUNC being a letter, a digit or '_'.
bool is_tag_name(std::string_view name) {
    return !name.empty() && is_alpha(name.front()) &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '_'; });
}

// VALCHAR is printable ASCII but ';' (which never reaches here); white space
// may separate runs of it.
bool is_tag_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x21 && byte <= 0x7e) || util::is_space(c);
    });
}

} // namespace

const Tag* TagList::find(std::string_view name) const {
    const auto it =
        std::find_if(tags.begin(), tags.end(), [&](const Tag& tag) { return tag.name == name; });
    return it == tags.end() ? nullptr : &*it;
}

TagList parse(std::string_view bytes, bool fold_case) {
    TagList list;
    const std::vector<std::string> parts = split_list(bytes, ';');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty()) {
            list.empty_part = list.empty_part || i + 1 < parts.size();
            continue;
        }
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) {
            list.errors.push_back("Invalid tag '" + printable(part) +
                                  "': a tag is written name=value");
            continue;
        }
        std::string name = util::trim(std::string_view(part).substr(0, eq));
        const std::string value = util::trim(std::string_view(part).substr(eq + 1));
        if (!is_tag_name(name)) {
            list.errors.push_back("Invalid tag '" + printable(part) +
                                  "': a tag name is a letter followed by letters, digits or '_'");
            continue;
        }
        if (fold_case) {
            name = util::lower(name);
        }
        if (!is_tag_value(value)) {
            list.errors.push_back("Invalid tag '" + printable(part) +
                                  "': a value holds printable ASCII only");
            continue;
        }
        if (list.find(name) != nullptr) {
            list.has_duplicate = true;
            if (std::find(list.repeated.begin(), list.repeated.end(), name) ==
                list.repeated.end()) {
                list.repeated.push_back(name);
            }
            list.errors.push_back("Duplicate tag '" + name + "': a tag may appear only once");
            continue;
        }
        list.tags.push_back({std::move(name), value});
    }
    return list;
}

std::vector<std::string> split_list(std::string_view value, char sep) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = value.find(sep, start);
        fields.push_back(util::trim(value.substr(start, pos - start)));
        if (pos == std::string_view::npos) {
            return fields;
        }
        start = pos + 1;
    }
}

std::string printable(std::string_view bytes) {
    return spf::printable(bytes);
}

} // namespace quorvane::dns::tags
