#include "dns/query_memory.h"

#include <cstdio>

#include "exec/executor.h"

namespace quorvane::dns {

namespace {

std::string limits_text(double timeout, double lifetime) {
    char limits[64];
    std::snprintf(limits, sizeof limits, "%a %a", timeout, lifetime);
    return limits;
}

// The question as one text: what is asked of whom, the time limits, the
// type and the name. The parts are separated by characters none of them can
// hold, and a resolution's key never equals an exchange's.
std::string resolution_key(const ResolverProfile& profile, const std::string& name,
                           const std::string& type) {
    std::string key = "R ";
    for (const auto& server : profile.servers) {
        key += server.address;
        key += '#';
        key += std::to_string(server.port);
        key += ' ';
    }
    key += limits_text(profile.timeout, profile.lifetime);
    key += '\n';
    key += type;
    key += '\n';
    key += name;
    return key;
}

std::string server_key(const Server& server) {
    return server.address + '#' + std::to_string(server.port);
}

std::string exchange_key(const Server& server, const std::string& name, const std::string& type) {
    return "X " + server_key(server) + '\n' + type + '\n' + name;
}

std::string probe_key(const Server& server, const std::string& name, const std::string& type,
                      const ProbeOptions& options) {
    std::string key = "P " + server_key(server) + ' ';
    key += options.recursion_desired ? "rd" : "-";
    key += options.edns ? " edns" : " -";
    key += options.tcp ? " tcp" : " udp";
    key += options.dnssec_ok ? " do" : "";
    if (options.edns_version != 0 || options.edns_flags != 0 || options.edns_option != 0) {
        key += " v" + std::to_string(options.edns_version) + " z" +
               std::to_string(options.edns_flags) + " o" + std::to_string(options.edns_option);
    }
    key += options.chaos ? " ch" : "";
    key += options.payload != 0 ? " p" + std::to_string(options.payload) : "";
    return key + '\n' + type + '\n' + name;
}

} // namespace

template <typename Ask, typename Stopped>
std::shared_ptr<const QueryMemory::Entry> QueryMemory::once(const std::string& key,
                                                            const std::stop_token& stop, Ask&& ask,
                                                            Stopped&& stopped) {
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
        // While the asker holds its slot it is on its way, and this wait
        // keeps its own, so it goes on the moment the answer is in. Once the
        // asker has given its slots back (waiting for its server's turn at
        // the gate, say) it will need one to come back, which waits holding
        // slots could keep from it for ever: this wait then gives its slots
        // back too. The lock goes before they come back: coming back may wait
        // for the asker, which needs it.
        const auto over = [&] {
            const auto now = entries_.find(key);
            return asked->done || now == entries_.end() || now->second != asked;
        };
        bool ended = changed_.wait(lock, stop, [&] { return over() || asked->asker_released; });
        if (ended && !over()) {
            lock.unlock();
            {
                const exec::SlotRelease released(stop);
                lock.lock();
                ended = changed_.wait(lock, stop, over);
                lock.unlock();
            }
            lock.lock();
        }
        if (asked->done) {
            return asked;
        }
        if (!ended) {
            auto gave_up = std::make_shared<Entry>();
            stopped(*gave_up);
            return gave_up;
        }
    }
    lock.unlock();

    bool keep = false;
    try {
        // Those waiting for this question learn when this lookup gives its
        // slots back (see above).
        const exec::ReleaseWatch watch([this, entry] {
            const std::lock_guard watched(mutex_);
            entry->asker_released = true;
            changed_.notify_all();
        });
        keep = ask(*entry);
    } catch (...) {
        lock.lock();
        entries_.erase(key);
        changed_.notify_all();
        throw;
    }
    lock.lock();
    if (keep) {
        entry->done = true;
    } else {
        entries_.erase(key);
    }
    changed_.notify_all();
    return entry;
}

Outcome QueryMemory::resolve(const ResolverProfile& profile, const std::string& name,
                             const std::string& type, const std::stop_token& stop) {
    return once(
               resolution_key(profile, name, type), stop,
               [&](Entry& entry) {
                   entry.outcome = dns::resolve(profile, name, type, stop);
                   return entry.outcome.status != Outcome::Status::Stopped;
               },
               [](Entry& entry) { entry.outcome.status = Outcome::Status::Stopped; })
        ->outcome;
}

RawReply QueryMemory::exchange(const Server& server, const std::string& name,
                               const std::string& type, double timeout, const std::stop_token& stop,
                               QueryGate* gate) {
    return once(
               exchange_key(server, name, type), stop,
               [&](Entry& entry) {
                   entry.reply = raw_exchange(server, name, type, timeout, stop, gate);
                   return entry.reply.ok || !stop.stop_requested();
               },
               [&server](Entry& entry) {
                   entry.reply.error = "Stopped before a reply from " + server.text();
               })
        ->reply;
}

ProbeReply QueryMemory::probe(const Server& server, const std::string& name,
                              const std::string& type, const ProbeOptions& options, double timeout,
                              const std::stop_token& stop, QueryGate* gate) {
    return once(
               probe_key(server, name, type, options), stop,
               [&](Entry& entry) {
                   entry.probe = dns::probe(server, name, type, options, timeout, stop, gate);
                   return entry.probe.status == ProbeReply::Status::Reply || !stop.stop_requested();
               },
               [&server](Entry& entry) {
                   entry.probe.status = ProbeReply::Status::Stopped;
                   entry.probe.error = "Stopped before a reply from " + server.text();
               })
        ->probe;
}

std::optional<ProbeReply> QueryMemory::remembered(const Server& server, const Probe& probe) {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(probe_key(server, probe.name, probe.type, probe.options));
    if (it == entries_.end() || !it->second->done) {
        return std::nullopt;
    }
    return it->second->probe;
}

std::optional<RawReply> QueryMemory::remembered(const Server& server, const std::string& name,
                                                const std::string& type) {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(exchange_key(server, name, type));
    if (it == entries_.end() || !it->second->done) {
        return std::nullopt;
    }
    return it->second->reply;
}

std::vector<ProbeReply> QueryMemory::probe_all(const Server& server,
                                               const std::vector<Probe>& probes, double timeout,
                                               const std::stop_token& stop, QueryGate* gate) {
    std::vector<ProbeReply> out(probes.size());
    std::vector<std::size_t> mine;   // asked here, in one batch
    std::vector<std::size_t> others; // remembered, or in flight elsewhere: read through probe
    std::vector<std::shared_ptr<Entry>> claimed;
    std::vector<std::string> keys;
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < probes.size(); ++i) {
            std::string key = probe_key(server, probes[i].name, probes[i].type, probes[i].options);
            if (entries_.count(key) != 0) {
                others.push_back(i);
                continue;
            }
            auto entry = std::make_shared<Entry>();
            entries_.emplace(key, entry);
            mine.push_back(i);
            claimed.push_back(std::move(entry));
            keys.push_back(std::move(key));
        }
    }
    if (!mine.empty()) {
        std::vector<Probe> asked;
        for (const std::size_t i : mine) {
            asked.push_back(probes[i]);
        }
        std::vector<ProbeReply> replies;
        try {
            // As in once: those waiting for these questions learn when this
            // batch gives its slots back.
            const exec::ReleaseWatch watch([this, &claimed] {
                const std::lock_guard watched(mutex_);
                for (const auto& entry : claimed) {
                    entry->asker_released = true;
                }
                changed_.notify_all();
            });
            replies = dns::probe_all(server, asked, timeout, stop, gate);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            for (const auto& key : keys) {
                entries_.erase(key);
            }
            changed_.notify_all();
            throw;
        }
        const std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < mine.size(); ++k) {
            if (replies[k].status == ProbeReply::Status::Reply || !stop.stop_requested()) {
                claimed[k]->probe = replies[k];
                claimed[k]->done = true;
            } else {
                entries_.erase(keys[k]);
            }
            out[mine[k]] = std::move(replies[k]);
        }
        changed_.notify_all();
    }
    for (const std::size_t i : others) {
        out[i] =
            probe(server, probes[i].name, probes[i].type, probes[i].options, timeout, stop, gate);
    }
    return out;
}

} // namespace quorvane::dns
