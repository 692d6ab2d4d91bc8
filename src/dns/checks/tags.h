#pragma once
// The tags of the mail checks (SPF, DMARC, DKIM, MTA-STS, TLS-RPT, BIMI,
// CAA, the DNSSEC chain's grade and the Email Security Summary), declared
// once in tags.cpp with their arguments, messages and RFC sections; their
// levels are the profile's.

#include <string_view>

#include "dns/checks/grade.h"
#include "findings/finding.h"
#include "findings/profile.h"

namespace quorvane::dns::checks {

// The finding of one of these tags, graded by the profile, with its grade
// and message beside it. std::logic_error for a tag not declared here.
Graded graded(const findings::Profile& profile, std::string_view tag, findings::Args args);

// Of the tags given, the one the profile grades gravest by the order a
// mixed result takes its grade from (FAIL over WARN over the rest); the
// first of equals.
std::string_view gravest(const findings::Profile& profile, std::string_view current,
                         std::string_view candidate);

} // namespace quorvane::dns::checks
