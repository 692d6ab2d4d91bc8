#include "dns/session.h"

#include <utility>

namespace quorvane::dns {

Runtime::Runtime(std::size_t max_in_flight, std::size_t jobs_at_once)
    : executor_(std::make_shared<exec::Executor>(max_in_flight)),
      jobs_(std::make_shared<exec::Executor>(jobs_at_once, exec::Waits::KeepSlots)),
      delegations_(std::make_shared<DelegationCache>()) {}

Session Runtime::session(std::stop_token stop, std::shared_ptr<QueryGate> gate) const {
    return {.executor = executor_,
            .delegations = delegations_,
            .gate = std::move(gate),
            .memory = std::make_shared<QueryMemory>(),
            .stop = std::move(stop)};
}

Outcome Session::resolve(const ResolverProfile& profile, const std::string& name,
                         const std::string& type) const {
    if (!profile.gate && gate) {
        ResolverProfile paced = profile;
        paced.gate = gate;
        return resolve(paced, name, type);
    }
    if (memory) {
        return memory->resolve(profile, name, type, stop);
    }
    return dns::resolve(profile, name, type, stop);
}

bool SilentServers::silent(const Server& server, bool tcp) const {
    const std::lock_guard lock(mutex_);
    return silent_.count({server.address, server.port, tcp}) != 0;
}

void SilentServers::timed_out(const Server& server, bool tcp) {
    const std::lock_guard lock(mutex_);
    silent_.insert({server.address, server.port, true});
    if (!tcp) {
        silent_.insert({server.address, server.port, false});
    }
}

std::string SilentServers::not_asked(const Server& server) {
    return not_asked_error(server);
}

RawReply Session::exchange(const Server& server, const std::string& name, const std::string& type,
                           double timeout, Asking asking) const {
    const bool recorded = silent && asking == Asking::Authority;
    if (recorded && silent->silent(server, false)) {
        if (memory) {
            if (auto kept = memory->remembered(server, name, type)) {
                return std::move(*kept);
            }
        }
        return {.ok = false,
                .message = {},
                .error = SilentServers::not_asked(server),
                .timed_out = true,
                .tcp = false};
    }
    RawReply reply = memory ? memory->exchange(server, name, type, timeout, stop, gate.get())
                            : raw_exchange(server, name, type, timeout, stop, gate.get());
    if (recorded && reply.timed_out) {
        silent->timed_out(server, reply.tcp);
    }
    return reply;
}

RawOutcome Session::query(const Server& server, const std::string& name, const std::string& type,
                          double timeout, Asking asking) const {
    return answer_of(exchange(server, name, type, timeout, asking));
}

ProbeReply Session::probe(const Server& server, const std::string& name, const std::string& type,
                          const ProbeOptions& options, double timeout) const {
    return std::move(probe_all(server, {{name, type, options}}, timeout).front());
}

namespace {

// Whether no answer to a question so put means the server is silent. Some
// servers drop a question they don't understand (an unknown EDNS version,
// option or flag, or class CH) rather than answer it: that silence is a
// finding about the question, and the server is still asked the rest.
bool tells_silence(const ProbeOptions& options) {
    return options.edns_version == 0 && options.edns_flags == 0 && options.edns_option == 0 &&
           !options.chaos;
}

} // namespace

std::vector<ProbeReply> Session::probe_all(const Server& server, const std::vector<Probe>& probes,
                                           double timeout) const {
    std::vector<ProbeReply> out(probes.size());
    std::vector<Probe> asked;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (silent && silent->silent(server, probes[i].options.tcp)) {
            auto kept = memory ? memory->remembered(server, probes[i]) : std::nullopt;
            if (kept) {
                out[i] = std::move(*kept);
            } else {
                out[i].status = ProbeReply::Status::Timeout;
                out[i].error = SilentServers::not_asked(server);
            }
        } else {
            asked.push_back(probes[i]);
            where.push_back(i);
        }
    }
    if (asked.empty()) {
        return out;
    }
    std::vector<ProbeReply> replies =
        memory ? memory->probe_all(server, asked, timeout, stop, gate.get())
               : dns::probe_all(server, asked, timeout, stop, gate.get());
    for (std::size_t k = 0; k < replies.size(); ++k) {
        if (silent && replies[k].status == ProbeReply::Status::Timeout &&
            tells_silence(asked[k].options)) {
            silent->timed_out(server, asked[k].options.tcp);
        }
        out[where[k]] = std::move(replies[k]);
    }
    return out;
}

} // namespace quorvane::dns
