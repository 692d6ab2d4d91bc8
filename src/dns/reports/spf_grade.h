#pragma once
// How the SPF verdict is graded, for the spf-deep report and its line in the
// Email Security Summary: what receivers conclude for a sender the record
// does not list. A refusal (fail, softfail) PASS, a shrug (neutral, depends
// on the sender) WARN, acceptance or no usable record (pass, none,
// permerror) FAIL, no answer (temperror) ERROR.
//
// Each grade is a tag of dns/checks/tags.cpp with its level from the profile;
// the words above are the default profile's.

#include "dns/checks/grade.h"
#include "dns/reports/spf_verdict.h"
#include "findings/profile.h"

namespace quorvane::dns::checks {

Graded grade_spf_verdict(const spf::Verdict& verdict,
                         const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
