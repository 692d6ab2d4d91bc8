// Network guard, linked into every test executable.
//
// Tests must only ever talk to loopback. This file defines connect(), sendto(),
// sendmsg() and sendmmsg() in the executable itself; the dynamic linker then
// binds every call to them - from the tests, from our libraries and from shared
// libraries such as libldns - to these definitions instead of libc's. Each one
// checks the destination and aborts the process with a message on stderr when it
// lies outside 127.0.0.0/8 and ::1 (IPv4-mapped ::ffff:127.x.y.z counts as
// loopback; AF_UNIX and AF_NETLINK are local). Only then does it forward to the
// next definition, found with dlsym(RTLD_NEXT): libc's, or a sanitizer's
// interceptor in a sanitized build.
//
// A blocked call aborts before anything reaches the kernel. The failure path
// writes with write(2) from a stack buffer and calls abort(); it allocates
// nothing and takes no locks, so it is safe from any thread or signal handler.
//
// Not covered: libc's own internal calls (its resolver in getaddrinfo calls an
// internal connect that is not interposable) and raw syscall(2). Project code
// uses ldns for DNS, which goes through the public functions. A shared library
// sees these definitions only if the executable exports them; the linker does
// so when a library on the link line (libldns, for instance) refers to them. A
// library opened later with dlopen() needs them exported explicitly
// (-Wl,--export-dynamic-symbol=connect and so on).

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvane::testing {
namespace {

// A fixed-size message buffer; appending past its end truncates.
class Text {
public:
    Text& operator<<(const char* s) {
        while (*s != '\0' && length_ < sizeof(buffer_)) {
            buffer_[length_++] = *s++;
        }
        return *this;
    }

    Text& decimal(unsigned long value) {
        char digits[24];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && length_ < sizeof(buffer_)) {
            buffer_[length_++] = digits[--n];
        }
        return *this;
    }

    // Lower-case hex without leading zeros, as in IPv6 text form.
    Text& hex(unsigned value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        char digits[8];
        std::size_t n = 0;
        do {
            digits[n++] = kDigits[value & 0xfu];
            value >>= 4;
        } while (value != 0);
        while (n > 0 && length_ < sizeof(buffer_)) {
            buffer_[length_++] = digits[--n];
        }
        return *this;
    }

    void write_to_stderr() const {
        std::size_t done = 0;
        while (done < length_) {
            const ssize_t n = ::write(STDERR_FILENO, buffer_ + done, length_ - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    char buffer_[512];
    std::size_t length_ = 0;
};

constexpr uint8_t kIpv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr uint8_t kIpv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool ipv4_is_loopback(const uint8_t* address) {
    return address[0] == 127;
}

bool ipv6_is_mapped(const uint8_t* address) {
    return std::memcmp(address, kIpv4MappedPrefix, sizeof(kIpv4MappedPrefix)) == 0;
}

bool ipv6_is_loopback(const uint8_t* address) {
    return std::memcmp(address, kIpv6Loopback, sizeof(kIpv6Loopback)) == 0 ||
           (ipv6_is_mapped(address) && ipv4_is_loopback(address + 12));
}

void append_dotted(Text& text, const uint8_t* address) {
    text.decimal(address[0]) << ".";
    text.decimal(address[1]) << ".";
    text.decimal(address[2]) << ".";
    text.decimal(address[3]);
}

void append_ipv4(Text& text, const uint8_t* address, uint16_t port) {
    append_dotted(text, address);
    text << ":";
    text.decimal(port);
}

// The usual text form: the longest run of two or more zero groups becomes "::", and
// an IPv4-mapped address ends in dotted form.
void append_ipv6(Text& text, const uint8_t* address, uint16_t port) {
    text << "[";
    if (ipv6_is_mapped(address)) {
        text << "::ffff:";
        append_dotted(text, address + 12);
    } else {
        unsigned groups[8];
        for (std::size_t i = 0; i < 8; ++i) {
            groups[i] = (unsigned{address[2 * i]} << 8) | unsigned{address[2 * i + 1]};
        }
        std::size_t best_start = 8;
        std::size_t best_length = 1;
        for (std::size_t i = 0; i < 8;) {
            std::size_t j = i;
            while (j < 8 && groups[j] == 0) {
                ++j;
            }
            if (j - i > best_length) {
                best_start = i;
                best_length = j - i;
            }
            i = (j == i) ? i + 1 : j;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == best_start) {
                text << "::";
                i += best_length - 1;
                continue;
            }
            if (i != 0 && i != best_start + best_length) {
                text << ":";
            }
            text.hex(groups[i]);
        }
    }
    text << "]:";
    text.decimal(port);
}

// What a call means when its address family is AF_UNSPEC: connect() takes it
// as "dissolve the association"; a UDP send on an IPv4 socket reads the rest
// of the structure as an IPv4 destination, so sends check it as one.
enum class Unspec { Disconnect, Ipv4 };

// True when `addr` may be used. Otherwise appends its description to `where`.
// Addresses too short for their family pass: the kernel refuses them itself.
bool destination_allowed(const sockaddr* addr, socklen_t length, Unspec unspec, Text& where) {
    if (addr == nullptr || length < sizeof(sa_family_t)) {
        return true;
    }
    sa_family_t family = 0;
    std::memcpy(&family, addr, sizeof(family));
    if (family == AF_UNSPEC && unspec == Unspec::Disconnect) {
        return true;
    }
    if (family == AF_INET || family == AF_UNSPEC) {
        if (length < sizeof(sockaddr_in)) {
            return true;
        }
        sockaddr_in v4;
        std::memcpy(&v4, addr, sizeof(v4));
        uint8_t bytes[4];
        std::memcpy(bytes, &v4.sin_addr, sizeof(bytes));
        if (ipv4_is_loopback(bytes)) {
            return true;
        }
        append_ipv4(where, bytes, ntohs(v4.sin_port));
        return false;
    }
    if (family == AF_INET6) {
        // The kernel accepts the older structure without sin6_scope_id.
        if (length < offsetof(sockaddr_in6, sin6_scope_id)) {
            return true;
        }
        sockaddr_in6 v6;
        std::memset(&v6, 0, sizeof(v6));
        std::memcpy(&v6, addr, offsetof(sockaddr_in6, sin6_scope_id));
        uint8_t bytes[16];
        std::memcpy(bytes, &v6.sin6_addr, sizeof(bytes));
        if (ipv6_is_loopback(bytes)) {
            return true;
        }
        append_ipv6(where, bytes, ntohs(v6.sin6_port));
        return false;
    }
    if (family == AF_UNIX || family == AF_NETLINK) {
        return true;
    }
    where << "an address of family ";
    where.decimal(family);
    return false;
}

void check(const char* function, const sockaddr* addr, socklen_t length, Unspec unspec) {
    Text text;
    text << "NETWORK GUARD: blocked attempt to " << function << "() to ";
    if (!destination_allowed(addr, length, unspec, text)) {
        text << " - tests must only talk to loopback (127.0.0.0/8, ::1)\n";
        text.write_to_stderr();
        std::abort();
    }
}

void check_message(const char* function, const msghdr* message) {
    if (message != nullptr) {
        check(function, static_cast<const sockaddr*>(message->msg_name), message->msg_namelen,
              Unspec::Ipv4);
    }
}

template <typename Function> Function next_definition(const char* name) {
    void* symbol = ::dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        Text text;
        text << "NETWORK GUARD: cannot find the real " << name << "()\n";
        text.write_to_stderr();
        std::abort();
    }
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(symbol));
    std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

} // namespace
} // namespace quorvane::testing

using quorvane::testing::check;
using quorvane::testing::check_message;
using quorvane::testing::next_definition;
using quorvane::testing::Unspec;

using ConnectFn = int (*)(int, const sockaddr*, socklen_t);
using SendtoFn = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
using SendmsgFn = ssize_t (*)(int, const msghdr*, int);
using SendmmsgFn = int (*)(int, mmsghdr*, unsigned int, int);

extern "C" {

int connect(int fd, const sockaddr* addr, socklen_t length) {
    check("connect", addr, length, Unspec::Disconnect);
    static const ConnectFn real = next_definition<ConnectFn>("connect");
    return real(fd, addr, length);
}

// A null address means the socket's connected peer, which connect() checked.
ssize_t sendto(int fd, const void* buffer, size_t size, int flags, const sockaddr* addr,
               socklen_t length) {
    check("sendto", addr, length, Unspec::Ipv4);
    static const SendtoFn real = next_definition<SendtoFn>("sendto");
    return real(fd, buffer, size, flags, addr, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    check_message("sendmsg", message);
    static const SendmsgFn real = next_definition<SendmsgFn>("sendmsg");
    return real(fd, message, flags);
}

// Every message is checked before any is sent.
int sendmmsg(int fd, mmsghdr* messages, unsigned int count, int flags) {
    if (messages != nullptr) {
        for (unsigned int i = 0; i < count; ++i) {
            check_message("sendmmsg", &messages[i].msg_hdr);
        }
    }
    static const SendmmsgFn real = next_definition<SendmmsgFn>("sendmmsg");
    return real(fd, messages, count, flags);
}

} // extern "C"
