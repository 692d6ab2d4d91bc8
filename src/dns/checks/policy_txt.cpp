#include "dns/checks/policy_txt.h"

#include "dns/checks/record_fields.h"
#include "dns/checks/tags.h"
#include "dns/dns_core.h"
#include "util/character_strings.h"

namespace quorvane::dns::checks {

PolicyTxt policy_txt(const DNSCore& core, const std::string& name, const std::string& version) {
    return policy_txt(core, name,
                      [&](std::string_view bytes) { return begins_with_version(bytes, version); });
}

PolicyTxt policy_txt(const DNSCore& core, const std::string& name,
                     const std::function<bool(std::string_view)>& is_kind) {
    PolicyTxt out;
    out.name = name;
    const LookupResult result = core.resolve_default(name, "TXT");
    // Only a name that does not exist reads as holding no record; any other
    // error leaves the question open.
    if (result.is_error() && result.cause() != LookupResult::Cause::NxDomain) {
        out.status = PolicyTxt::Status::Failed;
        out.failure = result.message();
        return out;
    }
    out.all_records = result.records().size();
    for (const auto& text : result.records()) {
        std::string bytes = util::joined_character_strings(text);
        if (is_kind(bytes)) {
            out.records.push_back(std::move(bytes));
        }
    }
    return out;
}

std::optional<Graded> grade_record_count(const findings::Profile& profile, const PolicyTxt& txt,
                                         std::string_view prefix) {
    const std::string tag(prefix);
    if (txt.status == PolicyTxt::Status::Failed) {
        return graded(profile, tag + "_LOOKUP_FAILED",
                      {{"name", txt.name}, {"failure", txt.failure}});
    }
    if (txt.records.empty()) {
        return graded(profile, tag + "_ABSENT", {{"name", txt.name}});
    }
    if (txt.records.size() > 1) {
        return graded(profile, tag + "_SEVERAL",
                      {{"count", findings::number(txt.records.size())}, {"name", txt.name}});
    }
    return std::nullopt;
}

} // namespace quorvane::dns::checks
