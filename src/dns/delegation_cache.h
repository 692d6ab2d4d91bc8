#pragma once
// DelegationCache: the referrals the root servers gave, kept for their TTL
// and taken only where they prove what the root servers would say again.
//
// What a referral proves. A server answers a question from the most specific
// zone it holds that encloses the name, and a server that holds the root zone
// may hold zones below it too (lab and private roots that serve several zones
// do). When it hands a question about a name on to a zone's servers (a
// referral, as dns/client/message.h defines it: asked about
// "www.example.com", it refers to "com."), it holds no zone at that name, at
// the zone it refers to, or at any name between: asked about the name or a
// parent of it below that zone ("www.example.com", "example.com") it would
// give the same referral. It proves nothing about any other name under the
// zone, a sibling ("other.com") or a name below ("mail.www.example.com"),
// which may lie in a zone the server holds and answers itself. (The zone
// itself, "com", is asked of its parent at the cut, where servers differ in
// how they answer: it is left out too.)
//
// The contract. A referral is kept for the names of its path and for no
// other, until its TTL runs out; covers() says whether a name is one of
// them, and a lookup that finds its name covered takes the referral instead
// of asking. Every other name is asked. A cached referral is thus the very
// reply the root servers would give (while they serve what they served), so
// the cache changes no result, and no result depends on which lookup asked
// first or which reply came first. A root that answers a question itself
// (with records, an authoritative empty answer, or NXDOMAIN) is not kept: it
// is asked as before. One cache serves one list of root servers: it does not
// tell servers apart.
//
// The DNSSEC walk keeps its replies about the top of the tree here too: the
// root's key set, and a top-level domain's NS, DS and key sets, as the bytes
// a server sent, by their exact question, for the smallest TTL in them.
// Every walk of the run checks them again (signatures against its own clock)
// but asks for them once.
//
// One cache is meant to live as long as the program's run (every domain of a
// scan --from, every scan and report of a desktop session). Thread safety:
// any number of threads may call it at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane::dns {

class DelegationCache {
public:
    using Clock = std::chrono::steady_clock;

    // The most names kept proven at once. Beyond it the name used longest
    // ago is forgotten, and asked about again when a lookup needs it: a run
    // over many domains keeps the names its domains share (their providers'
    // exchangers and name servers), in a memory that stays flat.
    static constexpr std::size_t MAX_NAMES = 8192;

    // now: the clock the TTLs run on; max_names: MAX_NAMES (tests pass their
    // own).
    explicit DelegationCache(std::function<Clock::time_point()> now = Clock::now,
                             std::size_t max_names = MAX_NAMES);

    // Remembers that the root servers, asked for the NS set of asked, handed
    // the question on to zone (each absolute or not, any letter case), for
    // ttl seconds from now. A zone that does not hold asked (neither asked
    // itself nor one of its parents), or the root, proves nothing: nothing is
    // kept then, nor for a ttl of 0.
    void remember(const std::string& asked, const std::string& zone, std::uint32_t ttl);
    // Whether an unexpired referral proves that the root servers, asked
    // about name, would hand it on: name is a name asked, or a parent of it
    // below the zone it was referred to.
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
        RootTurn(DelegationCache* cache, std::uint64_t id) : cache_(cache), id_(id) {}
        DelegationCache* cache_ = nullptr;
        std::uint64_t id_ = 0;
    };
    // Called before asking the root about name. While other lookups are
    // asking the root about a name whose referral would prove this one (the
    // name itself, or a name below it), waits for those to end (or for
    // stop), once, as a resolver holds a question behind the same one
    // already out: the caller then looks at covers() again. Questions about
    // other names are never waited for, as their referral proves nothing
    // here. Then the caller is one of those asking, until the turn it gets
    // is destroyed. A root that answers, or that is silent, costs a lookup
    // one wait at most. The wait holds no executor slot: a lookup in a task
    // that can give none back (see exec::SlotRelease) does not wait, and asks
    // the root itself.
    RootTurn root_turn(const std::string& name, const std::stop_token& stop);

    // Remembers a reply to question ("test. DS": name absolute, any case,
    // and type) for ttl seconds from now; a ttl of 0 keeps nothing.
    void remember_reply(const std::string& question, std::vector<std::uint8_t> wire,
                        std::uint32_t ttl);
    // The unexpired reply remembered for question, if any.
    std::optional<std::vector<std::uint8_t>> reply(const std::string& question) const;

    // Questions answered from here so far, and names a kept referral proves.
    std::uint64_t hits() const;
    std::size_t size() const;

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    // Each name a referral proves (absolute, lower case), until when, the
    // one used last first; and where each stands in that list, by name.
    // They live in a pool of the cache's own, in blocks: names kept for a
    // whole run among the short-lived allocations of its jobs would keep
    // pages of the heap from going back.
    struct Proof {
        std::pmr::string name;
        Clock::time_point until;
    };
    std::size_t max_names_;
    std::pmr::unsynchronized_pool_resource pool_;
    mutable std::pmr::list<Proof> by_use_{&pool_};
    std::pmr::unordered_map<std::string_view, std::pmr::list<Proof>::iterator> proven_{&pool_};
    struct KeptReply {
        std::vector<std::uint8_t> wire;
        Clock::time_point until;
    };
    std::map<std::string, KeptReply> replies_; // by question, lower case
    mutable std::uint64_t hits_ = 0;
    // The names whose root question is out, by turn.
    std::map<std::uint64_t, std::string> asking_root_;
    std::uint64_t next_turn_ = 1;
    std::condition_variable_any asked_root_;
};

} // namespace quorvane::dns
