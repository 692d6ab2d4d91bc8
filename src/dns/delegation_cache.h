#pragma once
// DelegationCache: the referrals the root servers gave, kept for their TTL,
// as a resolver keeps them. Once a root server has handed a question about a
// name on to a zone's servers (say "com."), every later question about a
// name in that zone would be handed on the same way until the referral's TTL
// runs out: the lookups of a run take that answer from here instead of
// asking again. A root that answers a question itself (with records, or
// with an authoritative empty answer) is not cached: it is asked as before.
//
// The DNSSEC walk keeps its replies about the top of the tree here too: the
// root's key set, and a top-level domain's NS, DS and key sets, as the bytes
// a server sent, for the smallest TTL in them. Every walk of the run checks
// them again (signatures against its own clock) but asks for them once.
//
// One cache is meant to live as long as the program's run (every domain of a
// scan --from, every scan and report of a desktop session). Thread safety:
// any number of threads may call it at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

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

    // The turn of a lookup about to ask the root servers about a name.
    class RootTurn {
    public:
        RootTurn() = default;
        RootTurn(RootTurn&& other) noexcept;
        RootTurn& operator=(RootTurn&&) = delete;
        ~RootTurn();

    private:
        friend class DelegationCache;
        RootTurn(DelegationCache* cache, std::string top) : cache_(cache), top_(std::move(top)) {}
        DelegationCache* cache_ = nullptr;
        std::string top_;
    };
    // Called before asking the root about name. While another lookup is
    // asking the root about a name under the same top-level label, waits
    // for it to end (or for stop), once: the referral it brings serves this
    // one too, as a resolver holds questions behind the one already asked.
    // Whoever finds none asking becomes the one the others wait for, until
    // the turn it gets is destroyed. Whatever the first one found, those
    // that waited go on side by side: a root that answers, or that is
    // silent, costs them one wait at most. The wait holds no executor slot:
    // a lookup in a task that can give none back (see exec::SlotRelease)
    // does not wait, and asks the root itself.
    RootTurn root_turn(const std::string& name, const std::stop_token& stop);

    // Remembers a reply to question ("test. DS": name absolute, any case,
    // and type) for ttl seconds from now; a ttl of 0 keeps nothing.
    void remember_reply(const std::string& question, std::vector<std::uint8_t> wire,
                        std::uint32_t ttl);
    // The unexpired reply remembered for question, if any.
    std::optional<std::vector<std::uint8_t>> reply(const std::string& question) const;

    // Questions answered from here so far, and referrals remembered.
    std::uint64_t hits() const;
    std::size_t size() const;

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::map<std::string, Clock::time_point> expiry_; // by zone, lower case, absolute
    struct KeptReply {
        std::vector<std::uint8_t> wire;
        Clock::time_point until;
    };
    std::map<std::string, KeptReply> replies_; // by question, lower case
    mutable std::uint64_t hits_ = 0;
    std::set<std::string> asking_root_; // top-level labels whose root question is out
    std::condition_variable_any asked_root_;
};

} // namespace quorvane::dns
