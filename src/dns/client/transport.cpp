#include "dns/client/transport.h"

#include <arpa/inet.h>
#include <ldns/ldns.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "dns/client/ldns_ptr.h"
#include "evidence/evidence.h"
#include "util/text.h"

namespace quorvane::dns {

using util::errno_text;

namespace {

constexpr std::size_t MAX_MESSAGE = 65535;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

int millis_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Round up so a poll never returns just before the deadline and spins.
    return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// What waiting for a socket gave.
enum class Wait { Ready, Timeout, Error, Stopped };

// Waits for events on fd until the deadline or, with a stop token, until a
// stop is requested. Error leaves errno set.
Wait wait_for(int fd, short events, Clock::time_point deadline, const std::stop_token& stop) {
    const bool stoppable = stop.stop_possible();
    for (;;) {
        if (stoppable && stop.stop_requested()) {
            return Wait::Stopped;
        }
        pollfd pfd{fd, events, 0};
        int timeout = millis_until(deadline);
        if (stoppable) {
            timeout = std::min(timeout, static_cast<int>(STOP_SLICE.count()));
        }
        const int rc = ::poll(&pfd, 1, timeout);
        if (rc > 0) {
            return Wait::Ready;
        }
        if (rc < 0 && errno != EINTR) {
            return Wait::Error;
        }
        if (Clock::now() >= deadline) {
            return Wait::Timeout;
        }
    }
}

Exchange failed(std::string error) {
    return {Exchange::Status::Failed, {}, std::move(error)};
}
Exchange timed_out() {
    return {Exchange::Status::Timeout, {}, {}};
}
Exchange stopped() {
    return {Exchange::Status::Stopped, {}, {}};
}

// The errno value that stands for a wait that did not end ready.
int wait_error(Wait w) {
    switch (w) {
    case Wait::Timeout:
        return ETIMEDOUT;
    case Wait::Stopped:
        return ECANCELED;
    case Wait::Ready:
    case Wait::Error:
        break;
    }
    return errno;
}

// Writes all bytes; 0 on success, else an errno value (ETIMEDOUT for the
// deadline, ECANCELED for a stop).
int send_all(int fd, const uint8_t* data, std::size_t size, Clock::time_point deadline,
             const std::stop_token& stop) {
    while (size > 0) {
        if (const Wait w = wait_for(fd, POLLOUT, deadline, stop); w != Wait::Ready) {
            return wait_error(w);
        }
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Reads exactly size bytes; 0 on success, else an errno value (ETIMEDOUT for
// the deadline, ECANCELED for a stop, ECONNRESET for a closed connection).
int recv_all(int fd, uint8_t* data, std::size_t size, Clock::time_point deadline,
             const std::stop_token& stop) {
    while (size > 0) {
        if (const Wait w = wait_for(fd, POLLIN, deadline, stop); w != Wait::Ready) {
            return wait_error(w);
        }
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n == 0) {
            return ECONNRESET;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// The end of an exchange that failed with err (as wait_error, send_all and
// recv_all give it); a failure's message starts with prefix.
Exchange failure_of(int err, const std::string& prefix = {}) {
    switch (err) {
    case ETIMEDOUT:
        return timed_out();
    case ECANCELED:
        return stopped();
    default:
        return failed(prefix + errno_text(err));
    }
}

Exchange tcp_failure(int err) {
    return failure_of(err, "TCP: ");
}

// A non-blocking socket for an exchange with `to`; invalid, with errno set,
// when the system refuses one.
Socket open_socket(const SocketAddress& to, int type) {
    return Socket(::socket(to.family(), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

} // namespace

Clock::time_point deadline_after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::optional<uint16_t> random_id(std::string& error) {
    uint16_t id = 0;
    for (;;) {
        const ssize_t n = getrandom(&id, sizeof id, 0);
        if (n == static_cast<ssize_t>(sizeof id)) {
            return id;
        }
        // A signal may interrupt the call, and a short read may happen in
        // theory; anything else (no getrandom in this kernel, say) is final.
        if (n >= 0 || errno == EINTR) {
            continue;
        }
        error = "no random numbers from the system (" + errno_text(errno) + ")";
        return std::nullopt;
    }
}

namespace {

// The address text and port of a socket address.
std::pair<std::string, uint16_t> endpoint_of(const SocketAddress& to);

Exchange udp_send(const SocketAddress& to, const std::vector<uint8_t>& query,
                  const ReplyPredicate& is_reply, Clock::time_point deadline,
                  const std::stop_token& stop, bool from_any_address) {
    const Socket sock = open_socket(to, SOCK_DGRAM);
    if (!sock.valid()) {
        return failed(errno_text(errno));
    }
    if (from_any_address) {
        // Unconnected, the socket hears every address; with the network's
        // errors passed on it still learns at once that nothing listens.
        const int on = 1;
        const bool v6 = to.family() == AF_INET6;
        if (::setsockopt(sock.fd(), v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_RECVERR : IP_RECVERR,
                         &on, sizeof on) != 0 ||
            ::sendto(sock.fd(), query.data(), query.size(), 0, to.get(), to.length) < 0) {
            return failed(errno_text(errno));
        }
    } else if (::connect(sock.fd(), to.get(), to.length) != 0) {
        return failed(errno_text(errno));
    } else if (::send(sock.fd(), query.data(), query.size(), 0) < 0) {
        return failed(errno_text(errno));
    }
    // Filled by recv before it is read: no need to clear 64 KiB per exchange.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(MAX_MESSAGE);
    for (;;) {
        if (const Wait w = wait_for(sock.fd(), POLLIN, deadline, stop); w != Wait::Ready) {
            return failure_of(wait_error(w));
        }
        SocketAddress sender;
        sender.length = sizeof sender.storage;
        const ssize_t n = ::recvfrom(sock.fd(), buffer.get(), MAX_MESSAGE, 0,
                                     reinterpret_cast<sockaddr*>(&sender.storage), &sender.length);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return failed(errno_text(errno));
        }
        std::vector<uint8_t> message(buffer.get(), buffer.get() + n);
        // Only the reply is taken. Anyone who can reach the port can send a
        // datagram with a guessed ID, so one that does not parse ends nothing:
        // like any forged reply it is dropped and the true reply awaited.
        if (is_reply(message) == ReplyMatch::Reply) {
            Exchange ex{Exchange::Status::Reply, std::move(message), {}};
            const auto [address, port] = endpoint_of(sender);
            const auto [asked, asked_port] = endpoint_of(to);
            if (address != asked) {
                ex.from = address;
            } else if (port != asked_port) {
                ex.from = address + " port " + std::to_string(port);
            }
            return ex;
        }
    }
}

Exchange tcp_send(const SocketAddress& to, const std::vector<uint8_t>& query,
                  const ReplyPredicate& is_reply, Clock::time_point deadline,
                  const std::stop_token& stop) {
    const Socket sock = open_socket(to, SOCK_STREAM);
    if (!sock.valid()) {
        return failed(errno_text(errno));
    }
    if (::connect(sock.fd(), to.get(), to.length) != 0) {
        if (errno != EINPROGRESS) {
            return failed("TCP: " + errno_text(errno));
        }
        if (const Wait w = wait_for(sock.fd(), POLLOUT, deadline, stop); w != Wait::Ready) {
            return tcp_failure(wait_error(w));
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            return failed("TCP: " + errno_text(err));
        }
    }
    std::vector<uint8_t> framed;
    framed.reserve(query.size() + 2);
    framed.push_back(static_cast<uint8_t>(query.size() >> 8));
    framed.push_back(static_cast<uint8_t>(query.size() & 0xff));
    framed.insert(framed.end(), query.begin(), query.end());
    if (int err = send_all(sock.fd(), framed.data(), framed.size(), deadline, stop); err != 0) {
        return tcp_failure(err);
    }
    std::array<uint8_t, 2> prefix{};
    if (int err = recv_all(sock.fd(), prefix.data(), prefix.size(), deadline, stop); err != 0) {
        return tcp_failure(err);
    }
    const std::size_t length = static_cast<std::size_t>((prefix[0] << 8) | prefix[1]);
    std::vector<uint8_t> message(length);
    if (int err = recv_all(sock.fd(), message.data(), length, deadline, stop); err != 0) {
        return tcp_failure(err);
    }
    switch (is_reply(message)) {
    case ReplyMatch::Reply:
        return {Exchange::Status::Reply, std::move(message), {}};
    case ReplyMatch::Malformed:
        return failed("malformed reply over TCP");
    case ReplyMatch::Foreign:
        break;
    }
    return failed("TCP reply does not match the query");
}

// The question a query of ours puts, as the evidence keys it; none when the
// bytes do not parse as one.
std::optional<evidence::Question> question_of(const std::vector<uint8_t>& query) {
    ldns_pkt* raw = nullptr;
    if (ldns_wire2pkt(&raw, query.data(), query.size()) != LDNS_STATUS_OK) {
        return std::nullopt;
    }
    const PacketPtr pkt(raw);
    const ldns_rr_list* questions = ldns_pkt_question(pkt.get());
    if (questions == nullptr || ldns_rr_list_rr_count(questions) != 1) {
        return std::nullopt;
    }
    const ldns_rr* rr = ldns_rr_list_rr(questions, 0);
    const MallocPtr<char> name(ldns_rdf2str(ldns_rr_owner(rr)));
    const MallocPtr<char> type(ldns_rr_type2str(ldns_rr_get_type(rr)));
    const MallocPtr<char> klass(ldns_rr_class2str(ldns_rr_get_class(rr)));
    if (!name || !type || !klass) {
        return std::nullopt;
    }
    evidence::Question q;
    q.name = name.get();
    // Letter case does not make another question (ldns writes any other
    // byte as \DDD).
    std::transform(q.name.begin(), q.name.end(), q.name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    q.type = type.get();
    q.klass = klass.get();
    q.recursion_desired = ldns_pkt_rd(pkt.get());
    q.checking_disabled = ldns_pkt_cd(pkt.get());
    if (ldns_pkt_edns(pkt.get())) {
        q.edns_payload = ldns_pkt_edns_udp_size(pkt.get());
        q.dnssec_ok = ldns_pkt_edns_do(pkt.get());
        q.edns_version = ldns_pkt_edns_version(pkt.get());
        q.edns_flags = ldns_pkt_edns_z(pkt.get()) & 0x7fff;
        if (const ldns_rdf* data = ldns_pkt_edns_data(pkt.get())) {
            const uint8_t* at = ldns_rdf_data(data);
            for (std::size_t left = ldns_rdf_size(data); left >= 4;) {
                q.edns_options.push_back((at[0] << 8) | at[1]);
                const std::size_t length = static_cast<std::size_t>((at[2] << 8) | at[3]);
                if (length > left - 4) {
                    break;
                }
                at += 4 + length;
                left -= 4 + length;
            }
        }
    }
    return q;
}

// The address text and port of a socket address.
std::pair<std::string, uint16_t> endpoint_of(const SocketAddress& to) {
    char text[INET6_ADDRSTRLEN] = {};
    if (to.family() == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(to.get());
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return {text, ntohs(in6->sin6_port)};
    }
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(to.get());
    ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
    return {text, ntohs(in4->sin_port)};
}

// One exchange through the run's evidence (see transport.h); send makes the
// real exchange when the evidence records.
template <typename Send>
Exchange through(evidence::Evidence& evidence, bool tcp, const SocketAddress& to,
                 const std::vector<uint8_t>& query, const ReplyPredicate& is_reply, Send send) {
    const auto question = question_of(query);
    const auto [server, port] = endpoint_of(to);
    if (!evidence.replays()) {
        Exchange ex = send();
        if (question && ex.status != Exchange::Status::Stopped) {
            evidence::Exchange kept{.server = server,
                                    .port = port,
                                    .tcp = tcp,
                                    .question = *question,
                                    .outcome = evidence::Exchange::Outcome::Error,
                                    .reply = {},
                                    .error = ex.error,
                                    .from = ex.from};
            if (ex.status == Exchange::Status::Reply) {
                kept.outcome = evidence::Exchange::Outcome::Reply;
                kept.reply = ex.reply;
            } else if (ex.status == Exchange::Status::Timeout) {
                kept.outcome = evidence::Exchange::Outcome::Timeout;
            }
            evidence.record(std::move(kept));
        }
        return ex;
    }
    auto kept = question ? evidence.replay(server, port, tcp, *question) : std::nullopt;
    if (!kept) {
        return failed(std::string(evidence::NOT_IN_EVIDENCE));
    }
    switch (kept->outcome) {
    case evidence::Exchange::Outcome::Timeout:
        return timed_out();
    case evidence::Exchange::Outcome::Error:
        return failed(kept->error);
    case evidence::Exchange::Outcome::Reply:
        break;
    }
    // The recorded reply answered a query of another ID.
    std::vector<uint8_t> reply = std::move(kept->reply);
    if (reply.size() >= 2 && query.size() >= 2) {
        reply[0] = query[0];
        reply[1] = query[1];
    }
    if (is_reply(reply) != ReplyMatch::Reply) {
        return failed("the recorded reply does not match the query");
    }
    return {Exchange::Status::Reply, std::move(reply), {}, std::move(kept->from)};
}

} // namespace

Exchange udp_exchange(const SocketAddress& to, const std::vector<uint8_t>& query,
                      const ReplyPredicate& is_reply, Clock::time_point deadline,
                      const std::stop_token& stop, evidence::Evidence* evidence,
                      bool from_any_address) {
    if (stop.stop_requested()) {
        return stopped();
    }
    auto send = [&] { return udp_send(to, query, is_reply, deadline, stop, from_any_address); };
    return evidence ? through(*evidence, false, to, query, is_reply, send) : send();
}

Exchange tcp_exchange(const SocketAddress& to, const std::vector<uint8_t>& query,
                      const ReplyPredicate& is_reply, Clock::time_point deadline,
                      const std::stop_token& stop, evidence::Evidence* evidence) {
    if (stop.stop_requested()) {
        return stopped();
    }
    auto send = [&] { return tcp_send(to, query, is_reply, deadline, stop); };
    return evidence ? through(*evidence, true, to, query, is_reply, send) : send();
}

} // namespace quorvane::dns
