#pragma once
// How the DKIM analysis is graded, for the dkim report and its line in the
// Email Security Summary: every key found at the selectors probed, with its
// measured size, graded by the weakest; no key INFO; a selector that could
// not be asked ERROR (the default profile's levels of the tags in
// dns/checks/tags.cpp).

#include "dns/checks/grade.h"
#include "dns/reports/dkim.h"
#include "findings/profile.h"

namespace quorvane::dns::checks {

Graded grade_dkim(const DkimAnalysis& analysis,
                  const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
