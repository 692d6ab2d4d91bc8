#pragma once
// DelegationCache: the referrals the root servers gave, kept for their TTL,
// as a resolver keeps them. Once a root server has handed a question about a
// name on to a zone's servers (say "com."), every later question about a
// name in that zone would be handed on the same way until the referral's TTL
// runs out: the lookups of a run take that answer from here instead of
// asking again. A root that answers a question itself (with records, or
// with an authoritative empty answer) is not cached: it is asked as before.
//
// One cache is meant to live as long as the program's run (every domain of a
// scan --from, every scan and report of a desktop session). Thread safety:
// any number of threads may call it at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quorvane::dns {

class DelegationCache {
public:
    using Clock = std::chrono::steady_clock;

    // now: the clock the TTLs run on (tests pass their own).
    explicit DelegationCache(std::function<Clock::time_point()> now = Clock::now);

    // Remembers that the root servers hand questions about names in zone
    // ("com." or "com", any letter case) on, for ttl seconds from now.
    void remember(const std::string& zone, std::uint32_t ttl);
    // Whether a remembered, unexpired referral's zone holds name (the zone
    // itself or a name below it).
    bool covers(const std::string& name) const;

    // Questions answered from here so far, and referrals remembered.
    std::uint64_t hits() const;
    std::size_t size() const;

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::map<std::string, Clock::time_point> expiry_; // by zone, lower case, absolute
    mutable std::uint64_t hits_ = 0;
};

} // namespace quorvane::dns
