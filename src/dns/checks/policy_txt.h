#pragma once
// The TXT records of one kind at one name (those beginning with a version
// tag such as "v=TLSRPTv1"), as TLS-RPT, MTA-STS and BIMI discover theirs:
// asked of the default profile, each record's character-strings joined.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/checks/grade.h"
#include "findings/profile.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

struct PolicyTxt {
    // Failed: the servers gave no answer (a timeout, a server failure) or the
    // name could not be asked; the question stays open and failure says why.
    // A name that does not exist has no records: Answered with none.
    enum class Status { Answered, Failed };
    Status status = Status::Answered;
    std::string name;
    // The records that begin with the version, joined, in answer order.
    std::vector<std::string> records;
    // How many TXT records the name holds in all.
    std::size_t all_records = 0;
    std::string failure;
};

// Never throws; may be called from several threads at once.
PolicyTxt policy_txt(const DNSCore& core, const std::string& name, const std::string& version);
// The same for a kind whose records is_kind picks from their joined bytes.
PolicyTxt policy_txt(const DNSCore& core, const std::string& name,
                     const std::function<bool(std::string_view)>& is_kind);

// What the TXT question alone decides, the same way for every such record:
// no answer {prefix}_LOOKUP_FAILED, no record {prefix}_ABSENT, more than one
// {prefix}_SEVERAL (tags of dns/checks/tags.cpp: "MTA_STS", "TLS_RPT",
// "BIMI"). Exactly one record: no value, the check grades the record itself.
std::optional<Graded> grade_record_count(const findings::Profile& profile, const PolicyTxt& txt,
                                         std::string_view prefix);

} // namespace quorvane::dns::checks
