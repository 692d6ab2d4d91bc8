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

RawReply Session::exchange(const Server& server, const std::string& name, const std::string& type,
                           double timeout) const {
    if (memory) {
        return memory->exchange(server, name, type, timeout, stop, gate.get());
    }
    return raw_exchange(server, name, type, timeout, stop, gate.get());
}

RawOutcome Session::query(const Server& server, const std::string& name, const std::string& type,
                          double timeout) const {
    return answer_of(exchange(server, name, type, timeout));
}

ProbeReply Session::probe(const Server& server, const std::string& name, const std::string& type,
                          const ProbeOptions& options, double timeout) const {
    if (memory) {
        return memory->probe(server, name, type, options, timeout, stop, gate.get());
    }
    return dns::probe(server, name, type, options, timeout, stop, gate.get());
}

} // namespace quorvane::dns
