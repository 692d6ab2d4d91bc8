// Tests of the network guard that every test executable links.
//
// The blocked cases run as death tests against TEST-NET addresses, which are
// never routed. Their sockets are also bound to the loopback device, so even a
// broken guard could not put a packet on a real network.

#include <gtest/gtest.h>
#include <ldns/ldns.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::testing {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {
        if (fd_ < 0) {
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        }
    }
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct Destination {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

Destination destination(const std::string& address, uint16_t port) {
    Destination d;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&d.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&d.storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        d.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        d.length = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("bad address " + address);
    }
    return d;
}

enum class Call { Connect, Sendto, Sendmsg, Sendmmsg };

const char* name_of(Call call) {
    switch (call) {
    case Call::Connect:
        return "connect";
    case Call::Sendto:
        return "sendto";
    case Call::Sendmsg:
        return "sendmsg";
    case Call::Sendmmsg:
        return "sendmmsg";
    }
    return "?";
}

constexpr Call kCalls[] = {Call::Connect, Call::Sendto, Call::Sendmsg, Call::Sendmmsg};

// Sends `payload` to `to` from `fd` with the given call; connect() is followed
// by send() so every call ends in a datagram. Returns what the call returned.
long deliver(Call call, int fd, const Destination& to, std::string payload) {
    iovec iov{payload.data(), payload.size()};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(to.get());
    message.msg_namelen = to.length;
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    switch (call) {
    case Call::Connect:
        if (::connect(fd, to.get(), to.length) != 0) {
            return -1;
        }
        return ::send(fd, payload.data(), payload.size(), 0);
    case Call::Sendto:
        return ::sendto(fd, payload.data(), payload.size(), 0, to.get(), to.length);
    case Call::Sendmsg:
        return ::sendmsg(fd, &message, 0);
    case Call::Sendmmsg: {
        mmsghdr batch{message, 0};
        return ::sendmmsg(fd, &batch, 1, 0);
    }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Blocked destinations.

struct Forbidden {
    const char* address;
    uint16_t port;
    const char* shown_as; // regular expression for the address in the message
};

class NetworkGuardBlocks : public ::testing::TestWithParam<std::tuple<Call, Forbidden>> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A socket bound to the loopback device. Runs in the death-test child: when it
// can't pin the socket it exits without the guard's message, failing the test
// rather than risking a real send.
int pinned_socket(int family, int type) {
    const int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    static constexpr char kDevice[] = "lo";
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, kDevice, sizeof(kDevice)) != 0) {
        std::perror("cannot bind a socket to the loopback device");
        ::_exit(3);
    }
    return fd;
}

// Tries to reach `forbidden` with `call`. For sendmmsg the forbidden message
// comes second, after one to loopback, so the guard must check every message
// before it sends any.
void attempt(Call call, const Destination& forbidden) {
    const int fd =
        pinned_socket(forbidden.family(), call == Call::Connect ? SOCK_STREAM : SOCK_DGRAM);
    if (call != Call::Sendmmsg) {
        deliver(call, fd, forbidden, "x");
        return;
    }
    const Destination loopback =
        destination(forbidden.family() == AF_INET6 ? "::1" : "127.0.0.1", 9);
    char byte = 'x';
    iovec iov{&byte, 1};
    mmsghdr batch[2]{};
    const Destination* targets[2] = {&loopback, &forbidden};
    for (std::size_t i = 0; i < 2; ++i) {
        batch[i].msg_hdr.msg_name = const_cast<sockaddr*>(targets[i]->get());
        batch[i].msg_hdr.msg_namelen = targets[i]->length;
        batch[i].msg_hdr.msg_iov = &iov;
        batch[i].msg_hdr.msg_iovlen = 1;
    }
    ::sendmmsg(fd, batch, 2, 0);
}

TEST_P(NetworkGuardBlocks, AbortsBeforeSending) {
    const auto& [call, forbidden] = GetParam();
    const Destination to = destination(forbidden.address, forbidden.port);
    const std::string message = std::string("NETWORK GUARD: blocked attempt to ") + name_of(call) +
                                "\\(\\) to " + forbidden.shown_as +
                                " - tests must only talk to loopback";
    EXPECT_DEATH(attempt(call, to), message);
}

constexpr Forbidden kForbidden[] = {
    {"192.0.2.1", 53, "192\\.0\\.2\\.1:53"},
    {"198.51.100.1", 53, "198\\.51\\.100\\.1:53"},
    {"2001:db8::1", 53, "\\[2001:db8::1\\]:53"},
    {"::ffff:198.51.100.7", 853, "\\[::ffff:198\\.51\\.100\\.7\\]:853"},
};

std::string case_name(const ::testing::TestParamInfo<std::tuple<Call, Forbidden>>& param) {
    std::string name =
        std::string(name_of(std::get<0>(param.param))) + "_" + std::get<1>(param.param).address;
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllCalls, NetworkGuardBlocks,
                         ::testing::Combine(::testing::ValuesIn(kCalls),
                                            ::testing::ValuesIn(kForbidden)),
                         case_name);

// Linux's UDP takes an AF_UNSPEC destination on an IPv4 socket as IPv4, so a
// send must not pass just because the family says "unspecified".
TEST(NetworkGuard, SendToUnspecifiedFamilyIsCheckedAsIpv4) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Destination to = destination("192.0.2.1", 53);
    to.storage.ss_family = AF_UNSPEC;
    const auto send_on_ipv4_socket = [&to] {
        const int fd = pinned_socket(AF_INET, SOCK_DGRAM);
        ::sendto(fd, "x", 1, 0, to.get(), to.length);
    };
    EXPECT_DEATH(send_on_ipv4_socket(),
                 "NETWORK GUARD: blocked attempt to sendto\\(\\) to 192\\.0\\.2\\.1:53");
}

// Interposition has to reach calls made inside shared libraries too: here
// libldns calls sendto() on our socket.
TEST(NetworkGuard, CatchesSendsFromSharedLibraries) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Destination to = destination("192.0.2.1", 53);
    const auto send_through_ldns = [&to] {
        const std::unique_ptr<ldns_buffer, decltype(&ldns_buffer_free)> query(ldns_buffer_new(16),
                                                                              &ldns_buffer_free);
        ldns_buffer_write_u16(query.get(), 0);
        ldns_udp_send_query(query.get(), pinned_socket(AF_INET, SOCK_DGRAM), &to.storage,
                            to.length);
    };
    EXPECT_DEATH(send_through_ldns(),
                 "NETWORK GUARD: blocked attempt to sendto\\(\\) to 192\\.0\\.2\\.1:53");
}

// ---------------------------------------------------------------------------
// Allowed destinations: every call reaches a loopback receiver unchanged.

bool can_bind(const std::string& address) {
    Destination d = destination(address, 0);
    const Fd fd(::socket(d.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
    return ::bind(fd.get(), d.get(), d.length) == 0;
}

std::string receive(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 2000) != 1) {
        return "<nothing>";
    }
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    return n < 0 ? "<error>" : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(NetworkGuard, PassesLoopbackThroughEveryCall) {
    struct Case {
        const char* receiver; // where the receiving socket is bound
        int sender_family;
        const char* destination; // how the sender names it
    };
    const Case cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1"},
        {"127.0.0.23", AF_INET, "127.0.0.23"},
        {"::1", AF_INET6, "::1"},
        {"127.0.0.1", AF_INET6, "::ffff:127.0.0.1"},
    };
    for (const Case& c : cases) {
        if (!can_bind(c.receiver) || (c.sender_family == AF_INET6 && !can_bind("::1"))) {
            std::printf("note: %s is not available here; skipped\n", c.destination);
            continue;
        }
        Destination bound = destination(c.receiver, 0);
        const Fd receiver(::socket(bound.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(receiver.get(), bound.get(), bound.length), 0);
        ASSERT_EQ(::getsockname(receiver.get(), bound.get(), &bound.length), 0);
        const uint16_t port = ntohs(bound.family() == AF_INET6
                                        ? reinterpret_cast<sockaddr_in6*>(&bound.storage)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&bound.storage)->sin_port);
        const Destination to = destination(c.destination, port);

        for (const Call call : kCalls) {
            SCOPED_TRACE(std::string(name_of(call)) + " to " + c.destination);
            const Fd sender(::socket(c.sender_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const std::string payload = std::string("via ") + name_of(call);
            const long expected = call == Call::Sendmmsg ? 1 : static_cast<long>(payload.size());
            EXPECT_EQ(deliver(call, sender.get(), to, payload), expected) << std::strerror(errno);
            EXPECT_EQ(receive(receiver.get()), payload);
        }
    }
}

TEST(NetworkGuard, PassesLocalSocketsDisconnectAndConnectedSends) {
    // AF_UNIX, to an abstract address.
    const Fd receiver(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "quorvane-guard-test-" + std::to_string(::getpid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(receiver.get(), reinterpret_cast<const sockaddr*>(&address), length), 0);
    const Fd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(
        ::sendto(sender.get(), "unix", 4, 0, reinterpret_cast<const sockaddr*>(&address), length),
        4);
    EXPECT_EQ(receive(receiver.get()), "unix");

    // Connect a UDP socket to loopback, send with a null address, then dissolve
    // the association with AF_UNSPEC.
    Destination bound = destination("127.0.0.1", 0);
    const Fd udp_receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::bind(udp_receiver.get(), bound.get(), bound.length), 0);
    ASSERT_EQ(::getsockname(udp_receiver.get(), bound.get(), &bound.length), 0);
    const Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(udp.get(), bound.get(), bound.length), 0);
    EXPECT_EQ(::sendto(udp.get(), "peer", 4, 0, nullptr, 0), 4);
    EXPECT_EQ(receive(udp_receiver.get()), "peer");
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    EXPECT_EQ(::connect(udp.get(), &unspecified, sizeof(unspecified)), 0);
    EXPECT_EQ(::send(udp.get(), "gone", 4, 0), -1); // no peer any more
    EXPECT_EQ(errno, EDESTADDRREQ);
}

} // namespace
} // namespace quorvane::testing
