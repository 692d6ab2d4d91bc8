#pragma once
// How the DMARC analysis is graded, for the dmarc report and its line in the
// Email Security Summary: quarantine or reject, not in test mode (t=y),
// PASS; any other policy WARN; no policy FAIL; a discovery that got no
// answer ERROR (the default profile's levels of the tags in
// dns/checks/tags.cpp).

#include "dns/checks/grade.h"
#include "dns/reports/dmarc.h"
#include "findings/profile.h"

namespace quorvane::dns::checks {

Graded grade_dmarc(const DmarcAnalysis& analysis,
                   const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
