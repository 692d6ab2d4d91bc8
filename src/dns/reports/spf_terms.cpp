#include "dns/reports/spf_terms.h"

#include "util/text_case.h"

namespace quorvane::dns::spf {

bool starts_with_spf1(std::string_view text) {
    return util::lower(text).starts_with("v=spf1");
}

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
    return before_slash == "a" || before_slash == "mx" ? before_slash : body;
}

} // namespace quorvane::dns::spf
