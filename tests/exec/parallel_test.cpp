// ordered_parallel_map when the system refuses threads. pthread_create is
// wrapped in this binary so a test can make it fail from the n-th call on.

#include "exec/parallel.h"

#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Calls of pthread_create still allowed; negative means no limit.
std::atomic<int> threads_allowed{-1};

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
    int allowed = threads_allowed.load();
    while (allowed >= 0) {
        if (allowed == 0) {
            return EAGAIN;
        }
        if (threads_allowed.compare_exchange_weak(allowed, allowed - 1)) {
            break;
        }
    }
    return real(thread, attr, start, arg);
}

namespace {

using quorvane::exec::ordered_parallel_map;

class RefusedThreads : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { threads_allowed = -1; }
};

TEST_P(RefusedThreads, EveryCallStillRunsAndTheResultsKeepTheirOrder) {
    threads_allowed = GetParam();
    quorvane::exec::Executor executor(16);
    const auto results = ordered_parallel_map<std::string>(
        executor, 40, 16, [](std::size_t i) { return "r" + std::to_string(i); });
    threads_allowed = -1;
    ASSERT_EQ(results.size(), 40u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], "r" + std::to_string(i));
    }
}

TEST_P(RefusedThreads, TheLowestIndexFailureIsRethrown) {
    threads_allowed = GetParam();
    std::string caught;
    try {
        quorvane::exec::Executor executor(16);
        (void)ordered_parallel_map<int>(executor, 20, 16, [](std::size_t i) -> int {
            if (i == 7 || i == 15) {
                throw std::runtime_error("probe " + std::to_string(i));
            }
            return 0;
        });
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
    threads_allowed = -1;
    EXPECT_EQ(caught, "probe 7");
}

// No extra thread at all, a few, and as many as asked for.
INSTANTIATE_TEST_SUITE_P(Limits, RefusedThreads, ::testing::Values(0, 3, -1));

} // namespace
