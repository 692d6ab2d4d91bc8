#include "dns/checks/policy_txt.h"

#include "dns/checks/record_fields.h"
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

std::optional<Graded> grade_record_count(const PolicyTxt& txt, std::string_view kind,
                                         std::string_view readers,
                                         std::optional<std::string> failed_reason) {
    const std::string kind_text(kind);
    if (txt.status == PolicyTxt::Status::Failed) {
        return Graded{Grade::Error,
                      failed_reason.value_or("could not be determined \u2014 " + txt.failure)};
    }
    if (txt.records.empty()) {
        return Graded{Grade::Info,
                      "not published \u2014 no " + kind_text + " record at " + txt.name};
    }
    if (txt.records.size() > 1) {
        return Graded{Grade::Fail, "invalid \u2014 " + std::to_string(txt.records.size()) + " " +
                                       kind_text + " records at " + txt.name + " (" +
                                       std::string(readers) + " use none of them)"};
    }
    return std::nullopt;
}

} // namespace quorvane::dns::checks
