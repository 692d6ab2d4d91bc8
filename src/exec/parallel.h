#pragma once
// Runs independent probes with a bounded number in flight and gives their
// results back in input order, so a concurrent walk produces exactly what the
// one-at-a-time walk would.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "exec/executor.h"

namespace quorvane::exec {

// Calls fn(0) .. fn(count - 1) as tasks of one lane of executor, at most
// max_in_flight of them at once (0 counts as 1), and returns the results in
// index order. Every call runs to its end; if any threw, the exception of the
// lowest index is rethrown afterwards, as the sequential walk would have
// thrown it. fn must be safe to call from several threads.
// The calling thread takes part: it runs queued calls itself whenever the
// caps allow (always when it is itself running a task of executor), so the
// map finishes even when the system refuses every worker thread.
template <typename T>
std::vector<T> ordered_parallel_map(Executor& executor, std::size_t count,
                                    std::size_t max_in_flight,
                                    const std::function<T(std::size_t)>& fn) {
    std::vector<std::optional<T>> slots(count);
    std::vector<std::exception_ptr> errors(count);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    {
        Lane lane(executor, std::max<std::size_t>(1, max_in_flight));
        for (std::size_t i = 0; i < count; ++i) {
            lane.submit([&, i](std::stop_token) {
                try {
                    slots[i].emplace(fn(i));
                } catch (...) {
                    errors[i] = std::current_exception();
                }
                // Told with the lock held: once done reaches count the
                // caller's frame, and with it this mutex, may go at once.
                const std::lock_guard guard(mutex);
                ++done;
                finished.notify_all();
            });
        }
        for (;;) {
            if (lane.run_one_here()) {
                continue;
            }
            std::unique_lock lock(mutex);
            if (done == count) {
                break;
            }
            // Woken by each call's end; the time limit only covers a slot
            // freed by another lane while no worker thread exists.
            finished.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    std::vector<T> results;
    results.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i]) {
            std::rethrow_exception(errors[i]);
        }
        results.push_back(std::move(*slots[i]));
    }
    return results;
}

// The same on executor when one is given and more than one call may run at
// once; otherwise the calls run one after another on the calling thread. No
// executor is made here: every thread the engine runs on belongs to the
// program's runtime (dns/session.h).
template <typename T>
std::vector<T> ordered_parallel_map_on(Executor* executor, std::size_t count,
                                       std::size_t max_in_flight,
                                       const std::function<T(std::size_t)>& fn) {
    if (executor != nullptr && max_in_flight > 1) {
        return ordered_parallel_map<T>(*executor, count, max_in_flight, fn);
    }
    std::vector<T> results;
    results.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        results.push_back(fn(i));
    }
    return results;
}

} // namespace quorvane::exec
