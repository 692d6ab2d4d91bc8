// The bounded executor: its caps, its order, how stop drops and tells tasks,
// nested work that must not starve, and waits that give their slots back.

#include "exec/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exec/parallel.h"

using quorvane::exec::Executor;
using quorvane::exec::Lane;
using quorvane::exec::SlotRelease;
using namespace std::chrono_literals;

namespace {

// A latch tasks wait on until the test opens it.
class Gate {
public:
    void open() {
        const std::lock_guard guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Counts tasks running at once, and the most there ever were.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter() {
        const int n = ++now;
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
        }
    }
    void leave() { --now; }
};

// Waits (briefly polling) until done() holds; false after two seconds.
template <typename F> bool eventually(F done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// Runs every queued task of the lanes to its end, waiting for the workers.
bool drained(const std::vector<Lane*>& lanes) {
    return eventually([&] {
        for (const Lane* lane : lanes) {
            if (lane->queued() + lane->running() > 0) {
                return false;
            }
        }
        return true;
    });
}

TEST(Executor, CapsHoldOverTheExecutorAndWithinEachLane) {
    struct Case {
        std::size_t executor_cap;
        std::size_t lane_cap; // of both lanes
        int most_in_a_lane;
        int most_overall;
    };
    for (const Case c : {Case{3, 0, 3, 3}, Case{3, 2, 2, 3}, Case{8, 2, 2, 4}, Case{1, 0, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.executor_cap) + "/" + std::to_string(c.lane_cap));
        Executor executor(c.executor_cap);
        Lane a(executor, c.lane_cap);
        Lane b(executor, c.lane_cap);
        Concurrency overall, in_a, in_b;
        auto task = [&overall](Concurrency& lane) {
            return [&overall, &lane](std::stop_token) {
                overall.enter();
                lane.enter();
                std::this_thread::sleep_for(10ms);
                lane.leave();
                overall.leave();
            };
        };
        for (int i = 0; i < 12; ++i) {
            a.submit(task(in_a));
            b.submit(task(in_b));
        }
        ASSERT_TRUE(drained({&a, &b}));
        EXPECT_LE(in_a.most, c.most_in_a_lane);
        EXPECT_LE(in_b.most, c.most_in_a_lane);
        EXPECT_LE(overall.most, c.most_overall);
        EXPECT_LE(executor.threads(), c.executor_cap);
        // The caps are reached, not only respected (the tasks sleep long
        // enough to overlap even on a loaded machine).
        EXPECT_EQ(overall.most, c.most_overall);
    }
}

TEST(Executor, PriorityThenArrivalWithinALaneAndLanesInTurn) {
    Executor executor(1);
    Lane first(executor);
    Lane second(executor);
    Gate gate;
    std::mutex mutex;
    std::vector<std::string> ran;
    auto note = [&](std::string name) {
        return [&, name](std::stop_token) {
            const std::lock_guard guard(mutex);
            ran.push_back(name);
        };
    };
    // The one worker is held while the rest is queued.
    first.submit([&](std::stop_token) { gate.wait(); });
    ASSERT_TRUE(eventually([&] { return first.running() == 1; }));
    first.submit(note("a-late"), 5);
    first.submit(note("a-urgent"), 1);
    first.submit(note("a-late-2"), 5);
    second.submit(note("b-1"));
    second.submit(note("b-2"));
    gate.open();
    ASSERT_TRUE(drained({&first, &second}));
    // The first lane had work queued first, so it begins; then in turn.
    EXPECT_EQ(ran, (std::vector<std::string>{"a-urgent", "b-1", "a-late", "b-2", "a-late-2"}));
}

TEST(Executor, StopDropsQueuedTasksAndTellsRunningOnes) {
    Executor executor(1);
    Lane lane(executor);
    std::atomic<bool> told{false};
    std::atomic<int> called{0};
    std::atomic<bool> started{false};
    lane.submit([&](std::stop_token stop) {
        started = true;
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        told = true;
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    auto dropped_alone = lane.submit([&](std::stop_token) { ++called; });
    lane.submit([&](std::stop_token) { ++called; });
    dropped_alone.request_stop(); // this one only
    EXPECT_FALSE(told);
    lane.stop(); // the rest, and the running one is told
    EXPECT_TRUE(eventually([&] { return told.load(); }));
    EXPECT_TRUE(drained({&lane}));
    EXPECT_EQ(called, 0);
    // A stopped lane drops what comes later; another lane still runs.
    EXPECT_TRUE(lane.submit([&](std::stop_token) { ++called; }).stop_requested());
    Lane other(executor);
    other.submit([&](std::stop_token) { ++called; });
    EXPECT_TRUE(drained({&other}));
    EXPECT_EQ(called, 1);
}

// A task stopped through its own source while it waits in the queue is
// dropped (destroyed, never called), and its lane goes on with the tasks
// around it.
TEST(Executor, AQueuedTaskStoppedBeforeItStartsNeverRuns) {
    Executor executor(1);
    Lane lane(executor);
    Gate gate;
    std::atomic<bool> started{false};
    lane.submit([&](std::stop_token) {
        started = true;
        gate.wait();
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    std::mutex mutex;
    std::vector<std::string> ran;
    auto note = [&](std::string name) {
        return [&, name](std::stop_token) {
            const std::lock_guard guard(mutex);
            ran.push_back(name);
        };
    };
    const auto owned = std::make_shared<int>(0);
    lane.submit(note("before"));
    auto stopped =
        lane.submit([owned, call = note("stopped")](std::stop_token stop) { call(stop); });
    lane.submit(note("after"));
    stopped.request_stop();
    gate.open();
    EXPECT_TRUE(drained({&lane}));
    EXPECT_TRUE(eventually([&] { return owned.use_count() == 1; })); // destroyed
    const std::lock_guard guard(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
}

TEST(Executor, OneTaskStoppedAloneLeavesTheOthersRunning) {
    Executor executor(2);
    Lane lane(executor);
    std::atomic<int> told{0};
    Gate gate;
    auto wait_for_stop = [&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(1ms);
        }
        ++told;
    };
    auto stopped = lane.submit(wait_for_stop);
    lane.submit([&](std::stop_token stop) {
        gate.wait();
        EXPECT_FALSE(stop.stop_requested());
    });
    ASSERT_TRUE(eventually([&] { return lane.running() == 2; }));
    stopped.request_stop();
    EXPECT_TRUE(eventually([&] { return told == 1; }));
    EXPECT_EQ(lane.running(), 1u);
    gate.open();
    EXPECT_TRUE(drained({&lane}));
}

TEST(Executor, DestroyedExecutorTellsRunningTasksAndDoesNotWaitForThem) {
    auto lane_owner = std::make_shared<std::unique_ptr<Lane>>();
    std::atomic<bool> ended{false};
    Gate ending;
    std::atomic<int> called{0};
    {
        Executor executor(1);
        *lane_owner = std::make_unique<Lane>(executor);
        Lane& lane = **lane_owner;
        std::atomic<bool> started{false};
        lane.submit([&, lane_owner](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(1ms);
            }
            ending.wait(); // still running after the executor is gone
            ended = true;
        });
        ASSERT_TRUE(eventually([&] { return started.load(); }));
        // Queued, and owning the lane's owner: dropping it must not deadlock.
        lane.submit([&, lane_owner](std::stop_token) { ++called; });
    }
    EXPECT_FALSE(ended);
    ending.open();
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_EQ(called, 0);
    // Submitting after the executor is gone drops the task.
    EXPECT_TRUE((*lane_owner)->submit([&](std::stop_token) { ++called; }).stop_requested());
    lane_owner->reset();
}

TEST(Executor, AQueuedTaskOwningItsLaneIsDroppedWithoutDeadlock) {
    Executor executor(1);
    Gate gate;
    struct Owner {
        explicit Owner(Executor& e) : lane(e) {}
        Lane lane;
    };
    auto owner = std::make_shared<Owner>(executor);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    owner->lane.submit([&](std::stop_token) {
        started = true;
        gate.wait();
        finished = true;
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    owner->lane.submit([owner](std::stop_token) {});
    Lane* lane = &owner->lane;
    owner.reset(); // now only the queued task owns the lane
    lane->stop();  // drops it: the lane goes while its own stop() ends
    gate.open();
    EXPECT_TRUE(eventually([&] { return finished.load(); })); // before the gate goes
}

TEST(Executor, TheLastHandleDroppedOnAWorkerLeavesItsThreadsToEnd) {
    // The executor's last owner is a queued task told to stop: the worker
    // that drops it destroys the executor, and must not wait for itself.
    auto executor = std::make_shared<Executor>(1);
    auto lane = std::make_unique<Lane>(*executor);
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    lane->submit([&](std::stop_token) {
        started = true;
        gate.wait();
        finished = true;
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    lane->submit([executor](std::stop_token) {}).request_stop();
    executor.reset();
    gate.open();
    EXPECT_TRUE(eventually([&] { return finished.load() && lane->queued() == 0; }));
    std::this_thread::sleep_for(50ms); // the drop happens on the worker, just after
    lane.reset();
}

TEST(Executor, NestedWorkFinishesEvenWhenTheCapsAreFull) {
    // Every slot is taken by a task that waits for a nested map on the same
    // executor: the waiting tasks run the nested calls themselves.
    Executor executor(2);
    Lane outer(executor, 2);
    std::atomic<int> sums{0};
    for (int t = 0; t < 4; ++t) {
        outer.submit([&](std::stop_token) {
            const auto squares = quorvane::exec::ordered_parallel_map<int>(
                executor, 5, 3, [](std::size_t i) { return static_cast<int>(i * i); });
            int sum = 0;
            for (int s : squares) {
                sum += s;
            }
            sums += sum;
        });
    }
    ASSERT_TRUE(drained({&outer}));
    EXPECT_EQ(sums, 4 * 30);
}

// Tasks that each wait twice with their slots given back, the way lookups
// wait for a paced server's turn: the tasks holding slots stay within both
// caps at every instant, while more tasks than the caps allow are under way.
TEST(Executor, ReleasedWaitsLetOtherTasksRunWhileTheCapsHoldForTheRest) {
    struct Case {
        std::size_t executor_cap;
        std::size_t lane_cap; // of both lanes
    };
    for (const Case c : {Case{1, 0}, Case{2, 0}, Case{4, 1}, Case{3, 2}}) {
        SCOPED_TRACE(std::to_string(c.executor_cap) + "/" + std::to_string(c.lane_cap));
        Executor executor(c.executor_cap);
        Lane a(executor, c.lane_cap);
        Lane b(executor, c.lane_cap);
        Concurrency holding, holding_a, holding_b, under_way;
        auto task = [&](Concurrency& lane) {
            return [&](std::stop_token) {
                under_way.enter();
                for (int wait = 0; wait < 2; ++wait) {
                    holding.enter();
                    lane.enter();
                    std::this_thread::sleep_for(1ms); // sending, holding its slots
                    lane.leave();
                    holding.leave();
                    const SlotRelease released;
                    std::this_thread::sleep_for(5ms); // waiting for its turn
                }
                holding.enter();
                lane.enter();
                lane.leave();
                holding.leave();
                under_way.leave();
            };
        };
        for (int i = 0; i < 10; ++i) {
            a.submit(task(holding_a));
            b.submit(task(holding_b));
        }
        ASSERT_TRUE(drained({&a, &b}));
        const int executor_cap = static_cast<int>(c.executor_cap);
        const int lane_cap = c.lane_cap == 0 ? executor_cap : static_cast<int>(c.lane_cap);
        EXPECT_LE(holding.most, executor_cap);
        EXPECT_LE(holding_a.most, lane_cap);
        EXPECT_LE(holding_b.most, lane_cap);
        EXPECT_GT(under_way.most, std::min(executor_cap, 2 * lane_cap));
        // A thread beyond the cap only for a task in a released wait.
        EXPECT_LE(executor.threads(), c.executor_cap + 20);
    }
}

// Released waits are bounded by threads: however many tasks wait at once
// with their slots given back, the executor makes no more than its cap plus
// the threads it allows for waits, and every task still ends (a slot given
// back with every thread taken goes to a task coming back).
TEST(Executor, ReleasedWaitsStayWithinTheThreadsAllowedForThem) {
    constexpr std::size_t CAP = 2;
    constexpr std::size_t WAITING = 3;
    Executor executor(CAP, quorvane::exec::Waits::GiveSlotsBack, WAITING);
    EXPECT_EQ(executor.max_threads(), CAP + WAITING);
    Lane lane(executor);
    Concurrency holding, under_way;
    for (int i = 0; i < 40; ++i) {
        lane.submit([&](std::stop_token) {
            under_way.enter();
            {
                const SlotRelease released;
                std::this_thread::sleep_for(3ms); // waiting for its turn
            }
            holding.enter();
            std::this_thread::sleep_for(1ms); // sending
            holding.leave();
            under_way.leave();
        });
    }
    ASSERT_TRUE(drained({&lane}));
    EXPECT_LE(holding.most, static_cast<int>(CAP));
    EXPECT_LE(under_way.most, static_cast<int>(CAP + WAITING));
    EXPECT_GT(under_way.most, static_cast<int>(CAP)); // the waits gave their slots back
    EXPECT_LE(executor.threads(), CAP + WAITING);
}

// A task coming back from a released wait takes the first slot freed: the
// queued tasks behind it do not keep it out until they are all done.
TEST(Executor, ATaskComingBackGoesBeforeQueuedTasks) {
    Executor executor(1);
    Lane lane(executor);
    std::atomic<int> done{0};
    std::atomic<std::size_t> queued_when_back{0};
    std::atomic<bool> back{false};
    lane.submit([&](std::stop_token) {
        {
            const SlotRelease released;
            ASSERT_TRUE(released.released());
            ASSERT_TRUE(eventually([&] { return done >= 2; })); // ran in its slot
        }
        queued_when_back = lane.queued();
        back = true;
    });
    for (int i = 0; i < 100; ++i) {
        lane.submit([&](std::stop_token) {
            std::this_thread::sleep_for(2ms);
            ++done;
        });
    }
    ASSERT_TRUE(drained({&lane}));
    EXPECT_TRUE(back);
    EXPECT_GT(queued_when_back, 0u);
}

// A stop ends the wait to come back even while another task holds the one
// slot: the stopped task goes on without its slots and ends, and the count
// of running tasks stays right (the slot holder's end frees the executor).
TEST(Executor, AStopEndsTheWaitToComeBackWithoutTakingSlots) {
    enum class Stop { TaskSource, LaneStop, TokenGiven };
    for (const Stop how : {Stop::TaskSource, Stop::LaneStop, Stop::TokenGiven}) {
        SCOPED_TRACE(static_cast<int>(how));
        Executor executor(1);
        Lane lane(executor);
        Lane other(executor);
        Gate holder_may_end;
        Gate release_may_end;
        std::stop_source given;
        std::atomic<bool> released_ok{false};
        std::atomic<bool> waiting{false};
        std::atomic<bool> came_back{false};
        std::atomic<bool> holder_started{false};
        std::stop_source task = lane.submit([&](std::stop_token) {
            {
                const SlotRelease released(given.get_token());
                released_ok = released.released();
                waiting = true;
                release_may_end.wait();
            }
            came_back = true;
        });
        ASSERT_TRUE(eventually([&] { return waiting.load(); }));
        other.submit([&](std::stop_token) {
            holder_started = true;
            holder_may_end.wait();
        });
        ASSERT_TRUE(eventually([&] { return holder_started.load(); }));
        EXPECT_TRUE(released_ok);
        EXPECT_EQ(lane.running(), 1u); // under way, in its wait
        release_may_end.open();
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(came_back); // the holder keeps the one slot
        switch (how) {
        case Stop::TaskSource:
            task.request_stop();
            break;
        case Stop::LaneStop:
            lane.stop();
            break;
        case Stop::TokenGiven:
            given.request_stop();
            break;
        }
        EXPECT_TRUE(eventually([&] { return came_back.load(); }));
        holder_may_end.open();
        EXPECT_TRUE(drained({&lane, &other}));
        // Every slot is free again: a task after them runs.
        std::atomic<bool> later{false};
        other.submit([&](std::stop_token) { later = true; });
        EXPECT_TRUE(eventually([&] { return later.load(); }));
    }
}

// Outside a task, on an executor that keeps slots in waits, and within a
// task of a nested lane (whose maker waits for it holding its own slot, so
// coming back could wait for that very slot) a SlotRelease gives nothing back.
TEST(Executor, ReleasedWaitsKeepTheirSlotsWhereGivingThemBackCouldStall) {
    EXPECT_FALSE(SlotRelease().released());

    Executor keeping(1, quorvane::exec::Waits::KeepSlots);
    Lane kept(keeping);
    std::atomic<int> released_in_keeping{-1};
    kept.submit([&](std::stop_token) { released_in_keeping = SlotRelease().released(); });
    ASSERT_TRUE(drained({&kept}));
    EXPECT_EQ(released_in_keeping, 0);

    Executor executor(2);
    Lane outer(executor);
    std::atomic<int> released_in_nested{-1};
    std::atomic<bool> on_a_worker{false};
    outer.submit([&](std::stop_token) {
        Lane nested(executor);
        std::atomic<bool> done{false};
        const auto maker = std::this_thread::get_id();
        nested.submit([&](std::stop_token) {
            on_a_worker = std::this_thread::get_id() != maker;
            released_in_nested = SlotRelease().released();
            done = true;
        });
        EXPECT_TRUE(eventually([&] { return done.load(); })); // holding its slot
    });
    ASSERT_TRUE(drained({&outer}));
    EXPECT_TRUE(on_a_worker);
    EXPECT_EQ(released_in_nested, 0);
}

// A nested call run on its maker's thread waits without giving back the
// slots there: were it to give back its maker's slot, a call of the same map
// could start in it on a worker, holding it (no nested call gives its slot
// back) while it waits for the first call's answer, and the first call could
// never take a slot back to bring it. A bound turns that hang into a failure.
TEST(Executor, ANestedCallOnItsMakersThreadKeepsTheSlotsThere) {
    Executor executor(1);
    Lane outer(executor);
    std::mutex mutex;
    std::condition_variable answered;
    bool answer = false;
    std::atomic<bool> waited_in_vain{false};
    std::atomic<int> released_first{-1};
    outer.submit([&](std::stop_token) {
        (void)quorvane::exec::ordered_parallel_map<int>(executor, 2, 2, [&](std::size_t i) {
            if (i == 0) { // asks, waiting for its turn first
                {
                    const SlotRelease released;
                    released_first = released.released();
                    std::this_thread::sleep_for(50ms);
                }
                const std::lock_guard lock(mutex);
                answer = true;
                answered.notify_all();
                return 0;
            }
            // Waits for the first call's answer, as a lookup waits for a
            // question another asks; it gives back what it can meanwhile.
            const SlotRelease released;
            std::unique_lock lock(mutex);
            waited_in_vain = !answered.wait_for(lock, 10s, [&] { return answer; });
            return 1;
        });
    });
    // Past the waiter's bound: the map ends either way, in time or after it.
    for (int i = 0; i < 4000 && outer.running() + outer.queued() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(outer.running() + outer.queued(), 0u);
    EXPECT_EQ(released_first, 0);
    EXPECT_FALSE(waited_in_vain);
}

// Every slot is held by an outer task waiting for its nested map; the calls
// wait with their slots given back where that is safe, and all finish.
TEST(Executor, NestedWorkWithReleasedWaitsFinishes) {
    Executor executor(2);
    Lane outer(executor, 2);
    std::atomic<int> sums{0};
    for (int t = 0; t < 4; ++t) {
        outer.submit([&](std::stop_token) {
            const auto squares =
                quorvane::exec::ordered_parallel_map<int>(executor, 5, 3, [](std::size_t i) {
                    {
                        const SlotRelease released;
                        std::this_thread::sleep_for(2ms);
                    }
                    return static_cast<int>(i * i);
                });
            int sum = 0;
            for (int s : squares) {
                sum += s;
            }
            sums += sum;
        });
    }
    ASSERT_TRUE(drained({&outer}));
    EXPECT_EQ(sums, 4 * 30);
}

TEST(Executor, ACallerRunsQueuedTasksItselfWithinTheCaps) {
    Executor executor(1);
    Lane lane(executor);
    Gate gate;
    std::atomic<bool> started{false};
    lane.submit([&](std::stop_token) {
        started = true;
        gate.wait();
    });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    std::atomic<int> called{0};
    lane.submit([&](std::stop_token) { ++called; });
    EXPECT_FALSE(lane.run_one_here()); // the executor's one slot is taken
    gate.open();
    ASSERT_TRUE(eventually([&] { return lane.running() == 0; }));
    // Whoever gets there first runs it: the worker, or this thread.
    (void)lane.run_one_here();
    EXPECT_TRUE(drained({&lane}));
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(lane.run_one_here()); // nothing left
}

} // namespace
