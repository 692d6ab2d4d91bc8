// Lookups that wait for other lookups never hold a slot the awaited one
// needs: the root turn of the delegation cache.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include "dns/delegation_cache.h"
#include "exec/executor.h"
#include "exec/parallel.h"

using quorvane::dns::DelegationCache;
using quorvane::exec::Executor;
using quorvane::exec::Lane;
using quorvane::exec::SlotRelease;
using namespace std::chrono_literals;

namespace {

// With one slot: a lookup takes the root turn of test. and waits for its
// paced server's turn with its slot given back; a task starts in that slot
// and runs a nested map, whose call (which can give no slot back) comes to
// the root turn of test. too. Were it to wait there holding the last slot,
// the first lookup could never come back to end its turn. The waiting call's
// stop, after a bound far beyond the test's few tens of milliseconds, turns
// that hang into a failure.
TEST(SlotWaits, ALookupThatCannotGiveItsSlotBackDoesNotWaitForTheRootTurn) {
    DelegationCache cache;
    Executor executor(1);
    Lane lane(executor);
    std::stop_source watchdog;
    std::atomic<bool> turn_taken{false};
    std::atomic<bool> first_done{false};
    std::atomic<bool> second_done{false};
    lane.submit([&](std::stop_token) {
        const DelegationCache::RootTurn turn = cache.root_turn("a.test", {});
        turn_taken = true;
        {
            const SlotRelease released; // its turn at the paced root
            std::this_thread::sleep_for(50ms);
        }
        first_done = true; // back in its slot
    });
    lane.submit([&](std::stop_token) {
        (void)quorvane::exec::ordered_parallel_map<int>(executor, 1, 1, [&](std::size_t) {
            (void)cache.root_turn("b.test", watchdog.get_token());
            return 0;
        });
        second_done = true;
    });
    bool in_time = false;
    for (int i = 0; i < 2000 && !in_time; ++i) {
        std::this_thread::sleep_for(5ms);
        in_time = first_done && second_done;
    }
    watchdog.request_stop();
    for (int i = 0; i < 400 && lane.running() + lane.queued() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(turn_taken);
    EXPECT_TRUE(in_time) << "the lookups hung";
    EXPECT_EQ(lane.running() + lane.queued(), 0u);
}

} // namespace
