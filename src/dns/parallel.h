#pragma once
// Runs independent probes with a bounded number in flight and gives their
// results back in input order, so a concurrent walk produces exactly what the
// one-at-a-time walk would.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane::dns {

// Calls fn(0) .. fn(count - 1) with at most max_in_flight calls running at
// once (1 runs them one after another on the calling thread) and returns the
// results in index order. Every call runs to its end; if any threw, the
// exception of the lowest index is rethrown afterwards, as the sequential walk
// would have thrown it. fn must be safe to call from several threads.
// The calling thread is one of the workers; when the system refuses further
// threads, the work is shared among those that exist, down to the caller alone.
template <typename T>
std::vector<T> ordered_parallel_map(std::size_t count, std::size_t max_in_flight,
                                    const std::function<T(std::size_t)>& fn) {
    std::vector<std::optional<T>> slots(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                slots[i].emplace(fn(i));
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const std::size_t workers = std::min(count, std::max<std::size_t>(1, max_in_flight));
    std::vector<std::thread> helpers;
    helpers.reserve(workers > 0 ? workers - 1 : 0);
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : helpers) {
        t.join();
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

} // namespace quorvane::dns
