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

} // namespace

DelegationCache::DelegationCache(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

void DelegationCache::remember(const std::string& zone, std::uint32_t ttl) {
    const std::string key = absolute(zone);
    // The root itself is no referral: every name would be "covered".
    if (key == "." || ttl == 0) {
        return;
    }
    const Clock::time_point until = now_() + std::chrono::seconds(ttl);
    const std::lock_guard lock(mutex_);
    auto& expiry = expiry_[key];
    expiry = std::max(expiry, until);
}

DelegationCache::RootTurn::RootTurn(RootTurn&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)), top_(std::move(other.top_)) {}

DelegationCache::RootTurn::~RootTurn() {
    if (cache_ != nullptr) {
        const std::lock_guard lock(cache_->mutex_);
        cache_->asking_root_.erase(top_);
        cache_->asked_root_.notify_all();
    }
}

DelegationCache::RootTurn DelegationCache::root_turn(const std::string& name,
                                                     const std::stop_token& stop) {
    std::string top = absolute(name);
    top.pop_back();
    top.erase(0, top.rfind('.') + 1); // npos + 1: the whole name
    {
        const std::lock_guard lock(mutex_);
        if (asking_root_.insert(top).second) {
            return RootTurn(this, std::move(top));
        }
    }
    // The lock goes before the slots come back: coming back may wait for a
    // task that needs it.
    const exec::SlotRelease released(stop);
    if (!released.released() && exec::holds_slots()) {
        // Waiting would hold slots the one asking may need back (this task
        // can give none back here): ask the root too.
        return {};
    }
    std::unique_lock lock(mutex_);
    asked_root_.wait(lock, stop, [&] { return !asking_root_.contains(top); });
    return {};
}

bool DelegationCache::covers(const std::string& name) const {
    const std::string key = absolute(name);
    const Clock::time_point now = now_();
    const std::lock_guard lock(mutex_);
    // The name itself, then each parent: "a.b.com.", "b.com.", "com.".
    for (std::size_t at = 0; at < key.size() - 1;) {
        const auto found = expiry_.find(key.substr(at));
        if (found != expiry_.end() && found->second > now) {
            ++hits_;
            return true;
        }
        const std::size_t dot = key.find('.', at);
        if (dot == std::string::npos) {
            break;
        }
        at = dot + 1;
    }
    return false;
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
    return expiry_.size();
}

} // namespace quorvane::dns
