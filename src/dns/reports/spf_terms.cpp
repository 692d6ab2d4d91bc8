#include "dns/reports/spf_terms.h"

#include <string>

#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::spf {

std::string_view without_qualifier(std::string_view term) {
    if (!term.empty() && std::string_view("+-~?").find(term.front()) != std::string_view::npos) {
        term.remove_prefix(1);
    }
    return term;
}

std::string_view mechanism_name(std::string_view body) {
    body = body.substr(0, body.find(':'));
    body = body.substr(0, body.find('='));
    const std::string_view before_slash = body.substr(0, body.find('/'));
    const std::string name = util::lower(before_slash);
    return name == "a" || name == "mx" ? before_slash : body;
}

std::string printable(std::string_view bytes) {
    return util::printable(bytes);
}

std::string shown_name(const std::string& name, const std::string& domain) {
    return name == domain ? name : printable(name);
}

} // namespace quorvane::dns::spf
