#pragma once
// The pace of queries to each server: one gate shared by every lookup of a
// run (all domains, all their questions) keeps each server address at or
// under a number of queries per second.
//
// Turns are handed out first come, first served per address: a question that
// asked earlier is sent earlier, whichever domain it belongs to, so no domain
// can starve another at a busy resolver. Addresses are told apart with their
// port ("192.0.2.1", "192.0.2.1:5353"), as dns::Server::text() writes them.
// Each address has the gate's pace, or one of its own (a run paces the
// resolvers it names apart from the servers it finds).
//
// Thread safety: every operation may be called from any number of threads.

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvane::evidence {
class Evidence;
}

namespace quorvane::dns {

class QueryGate {
public:
    using Clock = std::chrono::steady_clock;

    // At most per_second queries a second to any one address, and to each
    // address of per_address at most its own number; 0 (or less) lets every
    // query to the address go at once.
    explicit QueryGate(double per_second,
                       const std::unordered_map<std::string, double>& per_address = {});

    // Waits for the next turn of the address and returns true when the query
    // may go; false, at once or within a few milliseconds, when a stop is
    // requested first (the turn is then lost, not given back). Called in a
    // task of an executor, it holds none of the executor's slots while it
    // sleeps, and has them back when it returns true (exec::SlotRelease).
    // No slot is given back when the turn is now.
    bool wait_turn(const std::string& address, const std::stop_token& stop = {});

    double per_second() const { return per_second_; }

    // The run's evidence (evidence/evidence.h), when it records or replays:
    // every exchange of a query that takes its turn here goes through it, so
    // a replaying run sends nothing. Set it before the gate is shared.
    void set_evidence(std::shared_ptr<evidence::Evidence> evidence) {
        evidence_ = std::move(evidence);
    }
    evidence::Evidence* evidence() const { return evidence_.get(); }
    // The pace of one address.
    double per_second(const std::string& address) const;

private:
    // Reserves the address's next turn, interval before the one after it,
    // and returns when it is.
    Clock::time_point _reserve(const std::string& address, Clock::duration interval);

    Clock::duration _interval(const std::string& address) const;

    const double per_second_;
    const Clock::duration interval_;
    std::shared_ptr<evidence::Evidence> evidence_;
    // The addresses with a pace of their own: queries a second, interval.
    std::unordered_map<std::string, std::pair<double, Clock::duration>> own_pace_;
    std::mutex mutex_;
    // Per address, the earliest time of the next turn. Entries whose time has
    // passed say nothing and are dropped now and then, so a run over many
    // domains (many authoritative servers) keeps this small.
    std::unordered_map<std::string, Clock::time_point> next_turn_;
};

} // namespace quorvane::dns
