// The bounded executor: its caps, its order, how stop drops and tells tasks,
// and nested work that must not starve.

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
