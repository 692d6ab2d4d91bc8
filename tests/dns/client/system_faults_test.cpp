// The client when the system itself fails: poll() and getrandom() are wrapped
// in this binary so a test can make them fail on the calling thread (the
// scripted server's own thread is never affected).

#include <dlfcn.h>
#include <poll.h>
#include <sys/random.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dns/client/client.h"
#include "support/scripted_server.h"

namespace {

// errno to fail the next calls with on this thread; 0 passes them through.
thread_local int poll_fails_with = 0;
thread_local int getrandom_fails_with = 0;

} // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    using Real = int (*)(pollfd*, nfds_t, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "poll"));
    if (poll_fails_with != 0) {
        errno = poll_fails_with;
        return -1;
    }
    return real(fds, count, timeout);
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    using Real = ssize_t (*)(void*, size_t, unsigned int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getrandom"));
    if (getrandom_fails_with != 0) {
        errno = getrandom_fails_with;
        return -1;
    }
    return real(buffer, length, flags);
}

namespace {

namespace dns = quorvane::dns;
using quorvane::testing::ScriptedDnsServer;
using Status = dns::Outcome::Status;

class SystemFaults : public ::testing::Test {
protected:
    void TearDown() override {
        poll_fails_with = 0;
        getrandom_fails_with = 0;
    }
    ScriptedDnsServer server{"127.0.0.23"};
    dns::ResolverProfile profile() const {
        return dns::ResolverProfile::from_servers({server.endpoint()}, 2, 2);
    }
};

TEST_F(SystemFaults, PollErrorIsAFailureWithItsMessageNotATimeout) {
    server.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    poll_fails_with = ENOMEM;
    const auto outcome = dns::resolve(profile(), "example.test", "A");
    const auto raw = dns::raw_query({server.address(), server.port()}, "example.test", "DS", 2);
    poll_fails_with = 0;

    EXPECT_EQ(outcome.status, Status::Failure);
    EXPECT_EQ(outcome.message, "All nameservers failed to answer the query example.test. IN A: " +
                                   server.endpoint() + ": Cannot allocate memory");
    EXPECT_EQ(raw.error, server.endpoint() + ": Cannot allocate memory");
}

TEST_F(SystemFaults, NoRandomIdEndsTheLookupWithAMessageAndSendsNothing) {
    getrandom_fails_with = ENOSYS;
    const auto outcome = dns::resolve(profile(), "example.test", "A");
    const auto raw = dns::raw_query({server.address(), server.port()}, "example.test", "DS", 2);
    getrandom_fails_with = 0;

    EXPECT_EQ(outcome.status, Status::Failure);
    EXPECT_EQ(outcome.message, "No random query ID for example.test. IN A: no random numbers "
                               "from the system (Function not implemented)");
    EXPECT_EQ(raw.error,
              "No random query ID: no random numbers from the system (Function not implemented)");
    EXPECT_TRUE(server.queries().empty());
}

} // namespace
