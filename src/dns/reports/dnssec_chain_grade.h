#pragma once
// How the chain of trust's verdict is graded, for the dnssec-chain report and
// its line in the Email Security Summary: secure PASS, insecure WARN, bogus
// FAIL, indeterminate (a lookup failed, or no usable anchor) ERROR (the
// default profile's levels of the tags in dns/checks/tags.cpp); the reason is
// the validation report's verdict line.

#include <string>

#include "dns/checks/grade.h"
#include "dns/dnssec/chain.h"
#include "findings/profile.h"

namespace quorvane::dns::checks {

Graded grade_dnssec_chain(const std::string& domain, const dnssec::ChainResult& chain,
                          const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
