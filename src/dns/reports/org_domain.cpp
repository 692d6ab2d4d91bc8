#include "dns/reports/org_domain.h"

#include <libpsl.h>

#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

namespace {

// The newest of the installed list and the built-in copy. Loaded once and
// deliberately never freed: a report still running on a detached worker
// while the program ends must not find it destroyed.
const psl_ctx_t* suffix_list() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* loaded = psl_latest(nullptr);
        return loaded != nullptr ? loaded : psl_builtin();
    }();
    return list;
}

} // namespace

std::optional<std::string> organizational_domain(std::string_view name) {
    const std::string key = util::lower(util::strip_trailing_dots(name));
    const psl_ctx_t* list = suffix_list();
    if (key.empty() || list == nullptr) {
        return std::nullopt;
    }
    const char* registrable = psl_registrable_domain(list, key.c_str());
    if (registrable == nullptr) {
        return std::nullopt;
    }
    return std::string(registrable);
}

} // namespace quorvane::dns
