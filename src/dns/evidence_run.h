#pragma once
// A run's configuration as its evidence keeps it (evidence/evidence.h), and
// back: what decides which servers a replay asks, so that it asks what the
// saved run asked, of the servers it asked.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "dns/resolver_config.h"
#include "evidence/evidence.h"

namespace quorvane::dns {

// The run of program (its name and version) for report kind of domain, with
// selectors, at time (seconds since the epoch), under config. The servers
// config.resolv_conf names are read now and kept; a file that can't be read
// keeps none (the report says why when it needs them).
evidence::Run evidence_run(const ResolverConfig& config, const std::string& program,
                           const std::string& kind, const std::string& domain,
                           const std::vector<std::string>& selectors, std::int64_t time);

// Lays the saved run's servers, ports, files and time over config: signatures
// are checked against the run's time.
void replay_config(ResolverConfig& config, const evidence::Run& run);

// A clock that always reads time, for ResolverConfig::dnssec_clock: a run
// that records checks signatures against the time it keeps.
std::function<std::time_t()> fixed_clock(std::int64_t time);

} // namespace quorvane::dns
