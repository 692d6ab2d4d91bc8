#pragma once
// The SOA the zone's own checks read: the first of the newest serial any
// server serves, and the server that served it.

#include <cstddef>
#include <optional>
#include <utility>

#include "dns/health/evidence.h"

namespace quorvane::dns::health::zone {

// The SOA and the index of its server in evidence.servers; no value when no
// server gave one.
std::optional<std::pair<std::size_t, Soa>> newest_soa(const Evidence& e);

} // namespace quorvane::dns::health::zone
