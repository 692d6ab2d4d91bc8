#pragma once
// The tags of the address family (tags.cpp: each documented once).

#include <string_view>

#include "findings/finding.h"

namespace quorvane::dns::health::address {

// The spec of one of the family's tags.
const findings::TagSpec& spec(std::string_view tag);

} // namespace quorvane::dns::health::address
