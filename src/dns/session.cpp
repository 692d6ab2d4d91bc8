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

} // namespace quorvane::dns
