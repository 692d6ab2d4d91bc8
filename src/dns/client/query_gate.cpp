#include "dns/client/query_gate.h"

#include <algorithm>
#include <thread>

#include "dns/client/transport.h"
#include "exec/executor.h"

namespace quorvane::dns {

namespace {

// Above this many addresses, those without a turn ahead are forgotten.
constexpr std::size_t PRUNE_ABOVE = 1024;

QueryGate::Clock::duration interval_of(double per_second) {
    if (per_second <= 0) {
        return QueryGate::Clock::duration::zero();
    }
    return std::chrono::duration_cast<QueryGate::Clock::duration>(
        std::chrono::duration<double>(1.0 / per_second));
}

} // namespace

QueryGate::QueryGate(double per_second, const std::unordered_map<std::string, double>& per_address)
    : per_second_(std::max(0.0, per_second)), interval_(interval_of(per_second)) {
    for (const auto& [address, rate] : per_address) {
        own_pace_[address] = {std::max(0.0, rate), interval_of(rate)};
    }
}

double QueryGate::per_second(const std::string& address) const {
    const auto own = own_pace_.find(address);
    return own != own_pace_.end() ? own->second.first : per_second_;
}

QueryGate::Clock::duration QueryGate::_interval(const std::string& address) const {
    const auto own = own_pace_.find(address);
    return own != own_pace_.end() ? own->second.second : interval_;
}

QueryGate::Clock::time_point QueryGate::_reserve(const std::string& address,
                                                 Clock::duration interval) {
    const auto now = Clock::now();
    const std::lock_guard lock(mutex_);
    if (next_turn_.size() > PRUNE_ABOVE) {
        std::erase_if(next_turn_, [now](const auto& entry) { return entry.second <= now; });
    }
    auto& next = next_turn_[address];
    const auto turn = std::max(now, next);
    next = turn + interval;
    return turn;
}

bool QueryGate::wait_turn(const std::string& address, const std::stop_token& stop) {
    if (stop.stop_requested()) {
        return false;
    }
    const Clock::duration interval = _interval(address);
    if (interval == Clock::duration::zero()) {
        return true;
    }
    const auto turn = _reserve(address, interval);
    if (Clock::now() >= turn) {
        return !stop.stop_requested();
    }
    // The wait sends nothing: a lookup running as an executor task gives its
    // slots to other lookups meanwhile, and takes them back before it sends.
    const exec::SlotRelease released(stop);
    // Waits in slices, so a stop ends the wait as it ends an exchange's.
    for (auto now = Clock::now(); now < turn; now = Clock::now()) {
        if (stop.stop_requested()) {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(turn - now, STOP_SLICE));
    }
    return !stop.stop_requested();
}

} // namespace quorvane::dns
