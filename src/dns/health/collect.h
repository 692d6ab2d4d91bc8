#pragma once
// The stages of collecting the evidence (collect_evidence runs them in
// order): the delegation at the parent, then the zone's own servers.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dns/health/evidence.h"
#include "dns/health/prober.h"

namespace quorvane::dns::health {

// Walks down from the root servers, one referral at a time, to the zone
// whose servers hand the domain on: its parent. Sets parent_zone,
// parent_servers and parent_nxdomain, or parent_error. Gives the reply that
// ended the walk at the parent, and which parent server gave it. Each server
// the walk asks for the domain's NS set is asked for its DS set at once (at
// the parent that is the set ds-match needs, with no round of its own): ds
// holds the DS reply of every parent server the walk asked.
struct WalkReply {
    std::size_t server = 0;
    ProbeReply reply;
    std::vector<std::optional<ProbeReply>> ds{};
};
std::optional<WalkReply> find_parent(const Prober& prober, Evidence& evidence);

// Every server of the parent asked at once for the delegation and the DS set
// (but the delegation the walk already has); when no parent was found, the
// zone's NS set as the resolvers give it instead.
void ask_parent(const Prober& prober, Evidence& evidence, const std::optional<WalkReply>& walk);

} // namespace quorvane::dns::health
