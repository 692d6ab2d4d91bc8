#pragma once
// The checks of a zone health report, in report order: each one's id and
// the judge that reads the evidence for it.

#include <span>

#include "dns/health/judge.h"

namespace quorvane::dns::health {

struct CheckSpec {
    const char* id;
    Judge judge;
};

std::span<const CheckSpec> checks();

} // namespace quorvane::dns::health
