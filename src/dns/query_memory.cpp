#include "dns/query_memory.h"

#include <cstdio>

#include "dns/client/client.h"

namespace quorvane::dns {

namespace {

// The question as one text: servers in order, time limits, name, type. The
// parts are separated by characters none of them can hold.
std::string key_of(const ResolverProfile& profile, const std::string& name,
                   const std::string& type) {
    std::string key;
    for (const auto& server : profile.servers) {
        key += server.address;
        key += '#';
        key += std::to_string(server.port);
        key += ' ';
    }
    char limits[64];
    std::snprintf(limits, sizeof limits, "%a %a", profile.timeout, profile.lifetime);
    key += limits;
    key += '\n';
    key += type;
    key += '\n';
    key += name;
    return key;
}

} // namespace

Outcome QueryMemory::resolve(const ResolverProfile& profile, const std::string& name,
                             const std::string& type, const std::stop_token& stop) {
    const std::string key = key_of(profile, name, type);
    std::unique_lock lock(mutex_);
    std::shared_ptr<Entry> entry;
    for (;;) {
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            entry = std::make_shared<Entry>();
            entries_.emplace(key, entry);
            break; // this lookup asks
        }
        const std::shared_ptr<Entry> asked = it->second;
        // In flight: wait for its end, or for the asking lookup to give it up.
        const bool ended = changed_.wait(lock, stop, [&] {
            const auto now = entries_.find(key);
            return asked->done || now == entries_.end() || now->second != asked;
        });
        if (asked->done) {
            return asked->outcome;
        }
        if (!ended) {
            Outcome stopped;
            stopped.status = Outcome::Status::Stopped;
            return stopped;
        }
    }
    lock.unlock();

    Outcome outcome;
    try {
        outcome = dns::resolve(profile, name, type, stop);
    } catch (...) {
        lock.lock();
        entries_.erase(key);
        changed_.notify_all();
        throw;
    }
    lock.lock();
    if (outcome.status == Outcome::Status::Stopped) {
        entries_.erase(key);
    } else {
        entry->outcome = outcome;
        entry->done = true;
    }
    changed_.notify_all();
    return outcome;
}

} // namespace quorvane::dns
