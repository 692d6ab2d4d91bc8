#include "dns/delegation_cache.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "exec/executor.h"

namespace quorvane::dns {

namespace {

// Lower case, with exactly one final dot ("." for the root).
std::string absolute(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!name.empty() && name.back() == '.') {
        name.pop_back();
    }
    return name + ".";
}

// Whether name is zone or lies below it (both as absolute() gives them).
bool at_or_below(const std::string& name, const std::string& zone) {
    if (zone == ".") {
        return true;
    }
    return name.size() >= zone.size() && name.ends_with(zone) &&
           (name.size() == zone.size() || name[name.size() - zone.size() - 1] == '.');
}

} // namespace

DelegationCache::DelegationCache(std::function<Clock::time_point()> now, std::size_t max_names)
    : now_(std::move(now)), max_names_(std::max<std::size_t>(1, max_names)) {}

void DelegationCache::remember(const std::string& asked, const std::string& zone,
                               std::uint32_t ttl) {
    const std::string name = absolute(asked);
    const std::string top = absolute(zone);
    // The root itself is no referral: every name would be "covered". A
    // referral to a zone that does not hold the name is no referral for it.
    if (top == "." || ttl == 0 || !at_or_below(name, top)) {
        return;
    }
    const Clock::time_point until = now_() + std::chrono::seconds(ttl);
    const std::lock_guard lock(mutex_);
    // The path: the name asked, then each parent below the zone referred to.
    for (std::size_t at = 0; at == 0 || name.size() - at > top.size();
         at = name.find('.', at) + 1) {
        const std::string_view proven = std::string_view(name).substr(at);
        if (const auto found = proven_.find(proven); found != proven_.end()) {
            found->second->until = std::max(found->second->until, until);
            by_use_.splice(by_use_.begin(), by_use_, found->second);
            continue;
        }
        by_use_.push_front({std::pmr::string(proven, &pool_), until});
        proven_.emplace(by_use_.front().name, by_use_.begin());
        if (proven_.size() > max_names_) {
            proven_.erase(by_use_.back().name);
            by_use_.pop_back();
        }
    }
}

bool DelegationCache::covers(const std::string& name) const {
    const std::string key = absolute(name);
    const Clock::time_point now = now_();
    const std::lock_guard lock(mutex_);
    const auto found = proven_.find(key);
    if (found == proven_.end() || found->second->until <= now) {
        return false;
    }
    by_use_.splice(by_use_.begin(), by_use_, found->second);
    ++hits_;
    return true;
}

DelegationCache::RootTurn::RootTurn(RootTurn&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)), id_(other.id_) {}

DelegationCache::RootTurn::~RootTurn() {
    if (cache_ != nullptr) {
        const std::lock_guard lock(cache_->mutex_);
        cache_->asking_root_.erase(id_);
        cache_->asked_root_.notify_all();
    }
}

DelegationCache::RootTurn DelegationCache::root_turn(const std::string& name,
                                                     const std::stop_token& stop) {
    const std::string key = absolute(name);
    const auto take_turn = [&] {
        const std::uint64_t id = next_turn_++;
        asking_root_.emplace(id, key);
        return RootTurn(this, id);
    };
    // The questions out whose referral would prove this name: about the name
    // itself, or about a name below it when this one has two labels or more
    // (a referral proves no name as high as the zone it names, and no zone
    // above a top-level domain but the root is referred to).
    const bool below_may_prove = key.find('.') + 1 < key.size();
    std::vector<std::uint64_t> awaited;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, asked] : asking_root_) {
            if (asked == key || (below_may_prove && at_or_below(asked, key))) {
                awaited.push_back(id);
            }
        }
        if (awaited.empty()) {
            return take_turn();
        }
    }
    {
        // The lock goes before the slots come back: coming back may wait for
        // a task that needs it.
        const exec::SlotRelease released(stop);
        if (!released.released() && exec::holds_slots()) {
            // Waiting would hold slots the one asking may need back (this
            // task can give none back here): ask the root too.
            const std::lock_guard lock(mutex_);
            return take_turn();
        }
        std::unique_lock lock(mutex_);
        asked_root_.wait(lock, stop, [&] {
            return std::none_of(awaited.begin(), awaited.end(),
                                [this](std::uint64_t id) { return asking_root_.contains(id); });
        });
    }
    const std::lock_guard lock(mutex_);
    return take_turn();
}

void DelegationCache::remember_reply(const std::string& question, std::vector<std::uint8_t> wire,
                                     std::uint32_t ttl) {
    if (ttl == 0) {
        return;
    }
    std::string key = question;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Clock::time_point until = now_() + std::chrono::seconds(ttl);
    const std::lock_guard lock(mutex_);
    replies_[key] = {std::move(wire), until};
}

std::optional<std::vector<std::uint8_t>> DelegationCache::reply(const std::string& question) const {
    std::string key = question;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const Clock::time_point now = now_();
    const std::lock_guard lock(mutex_);
    const auto found = replies_.find(key);
    if (found == replies_.end() || found->second.until <= now) {
        return std::nullopt;
    }
    ++hits_;
    return found->second.wire;
}

std::uint64_t DelegationCache::hits() const {
    const std::lock_guard lock(mutex_);
    return hits_;
}

std::size_t DelegationCache::size() const {
    const std::lock_guard lock(mutex_);
    return proven_.size();
}

} // namespace quorvane::dns
