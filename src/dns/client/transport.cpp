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
#include <utility>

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
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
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

// Where a reply to a question sent to `to` came from, when not from there:
// "192.0.2.2", or "192.0.2.1 port 5353" for another port of its address.
std::string sender_text(const SocketAddress& sender, const SocketAddress& to) {
    const auto [address, port] = endpoint_of(sender);
    const auto [asked, asked_port] = endpoint_of(to);
    if (address != asked) {
        return address;
    }
    return port != asked_port ? address + " port " + std::to_string(port) : std::string();
}

// Sends query from an unconnected UDP socket, which hears every address; with
// the network's errors passed on it still learns at once that nothing
// listens at `to`. False with errno set when it could not be sent.
bool send_unconnected(const Socket& sock, const SocketAddress& to,
                      const std::vector<uint8_t>& query) {
    const int on = 1;
    const bool v6 = to.family() == AF_INET6;
    return ::setsockopt(sock.fd(), v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_RECVERR : IP_RECVERR,
                        &on, sizeof on) == 0 &&
           ::sendto(sock.fd(), query.data(), query.size(), 0, to.get(), to.length) >= 0;
}

Exchange udp_send(const SocketAddress& to, const std::vector<uint8_t>& query,
                  const ReplyPredicate& is_reply, Clock::time_point deadline,
                  const std::stop_token& stop, bool from_any_address) {
    const Socket sock = open_socket(to, SOCK_DGRAM);
    if (!sock.valid()) {
        return failed(errno_text(errno));
    }
    if (from_any_address) {
        if (!send_unconnected(sock, to, query)) {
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
            return {Exchange::Status::Reply, std::move(message), {}, sender_text(sender, to)};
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

namespace quorvane::dns {

// One exchange of a batch: where it stands, and how it ended once done.
struct ExchangeBatch::Pending {
    enum class Stage { Udp, Connecting, Sending, ReadingLength, ReadingBody, Done };

    Pending(std::vector<uint8_t> q, ReplyPredicate p, bool over_tcp, Clock::time_point until)
        : query(std::move(q)), is_reply(std::move(p)), tcp(over_tcp), deadline(until) {}

    std::vector<uint8_t> query;
    ReplyPredicate is_reply;
    bool tcp;
    Clock::time_point deadline;
    Socket sock{-1};
    Stage stage = Stage::Done;
    // Replayed from the evidence: already recorded, not to be recorded again.
    bool replayed = false;
    std::vector<uint8_t> out; // TCP: the framed query; sent: how much of it went
    std::size_t sent = 0;
    std::array<uint8_t, 2> length{};
    std::vector<uint8_t> in; // TCP: the message read so far
    std::size_t got = 0;
    Exchange result;

    void end(Exchange ex) {
        result = std::move(ex);
        stage = Stage::Done;
        sock = Socket(-1);
    }
    short events() const {
        return stage == Stage::Connecting || stage == Stage::Sending ? POLLOUT : POLLIN;
    }
};

namespace {

using Pending = ExchangeBatch::Pending;

// Reads every datagram waiting on a UDP exchange's socket; the first the
// predicate takes ends it (see udp_send).
void udp_step(Pending& p, uint8_t* buffer, const SocketAddress& to) {
    for (;;) {
        SocketAddress sender;
        sender.length = sizeof sender.storage;
        const ssize_t n = ::recvfrom(p.sock.fd(), buffer, MAX_MESSAGE, 0,
                                     reinterpret_cast<sockaddr*>(&sender.storage), &sender.length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                p.end(failed(errno_text(errno)));
            }
            return;
        }
        std::vector<uint8_t> message(buffer, buffer + n);
        if (p.is_reply(message) == ReplyMatch::Reply) {
            p.end({Exchange::Status::Reply, std::move(message), {}, sender_text(sender, to)});
            return;
        }
    }
}

// Takes a TCP exchange as far as it goes without waiting (see tcp_send).
void tcp_step(Pending& p) {
    if (p.stage == Pending::Stage::Connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(p.sock.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            p.end(failed("TCP: " + errno_text(err)));
            return;
        }
        p.stage = Pending::Stage::Sending;
    }
    while (p.stage == Pending::Stage::Sending) {
        const ssize_t n =
            ::send(p.sock.fd(), p.out.data() + p.sent, p.out.size() - p.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                p.end(tcp_failure(errno));
            }
            return;
        }
        p.sent += static_cast<std::size_t>(n);
        if (p.sent == p.out.size()) {
            p.stage = Pending::Stage::ReadingLength;
        }
    }
    while (p.stage == Pending::Stage::ReadingLength || p.stage == Pending::Stage::ReadingBody) {
        const bool length = p.stage == Pending::Stage::ReadingLength;
        uint8_t* into = length ? p.length.data() + p.got : p.in.data() + p.got;
        const std::size_t want = (length ? p.length.size() : p.in.size()) - p.got;
        ssize_t n = 0;
        if (want > 0) {
            n = ::recv(p.sock.fd(), into, want, 0);
            if (n == 0) {
                p.end(tcp_failure(ECONNRESET));
                return;
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    p.end(tcp_failure(errno));
                }
                return;
            }
        }
        p.got += static_cast<std::size_t>(n);
        if (length && p.got == p.length.size()) {
            p.in.assign(static_cast<std::size_t>((p.length[0] << 8) | p.length[1]), 0);
            p.got = 0;
            p.stage = Pending::Stage::ReadingBody;
        } else if (!length && p.got == p.in.size()) {
            switch (p.is_reply(p.in)) {
            case ReplyMatch::Reply:
                p.end({Exchange::Status::Reply, std::move(p.in), {}});
                return;
            case ReplyMatch::Malformed:
                p.end(failed("malformed reply over TCP"));
                return;
            case ReplyMatch::Foreign:
                break;
            }
            p.end(failed("TCP reply does not match the query"));
            return;
        }
    }
}

} // namespace

ExchangeBatch::ExchangeBatch(const SocketAddress& to, const std::stop_token& stop,
                             evidence::Evidence* evidence)
    : to_(to), stop_(stop), evidence_(evidence) {}

ExchangeBatch::~ExchangeBatch() = default;

void ExchangeBatch::add(std::vector<uint8_t> query, ReplyPredicate is_reply, bool tcp,
                        Clock::time_point deadline) {
    auto p = std::make_unique<Pending>(std::move(query), std::move(is_reply), tcp, deadline);
    Pending& e = *p;
    pending_.push_back(std::move(p));
    if (stop_.stop_requested()) {
        e.end(stopped());
        return;
    }
    if (evidence_ && evidence_->replays()) {
        // Nothing is sent: the recorded outcome is the exchange's.
        e.replayed = true;
        e.end(through(*evidence_, tcp, to_, e.query, e.is_reply,
                      [] { return failed(std::string(evidence::NOT_IN_EVIDENCE)); }));
        return;
    }
    e.sock = open_socket(to_, tcp ? SOCK_STREAM : SOCK_DGRAM);
    if (!e.sock.valid()) {
        e.end(failed(errno_text(errno)));
        return;
    }
    if (!tcp) {
        // From any address: a server that replies from another one is named
        // for it, rather than taken for silent.
        if (!send_unconnected(e.sock, to_, e.query)) {
            e.end(failed(errno_text(errno)));
            return;
        }
        e.stage = Pending::Stage::Udp;
        return;
    }
    e.out.reserve(e.query.size() + 2);
    e.out.push_back(static_cast<uint8_t>(e.query.size() >> 8));
    e.out.push_back(static_cast<uint8_t>(e.query.size() & 0xff));
    e.out.insert(e.out.end(), e.query.begin(), e.query.end());
    if (::connect(e.sock.fd(), to_.get(), to_.length) == 0) {
        e.stage = Pending::Stage::Sending;
        tcp_step(e);
    } else if (errno == EINPROGRESS) {
        e.stage = Pending::Stage::Connecting;
    } else {
        e.end(failed("TCP: " + errno_text(errno)));
    }
}

bool ExchangeBatch::absorb(int timeout) {
    std::vector<pollfd> fds;
    std::vector<Pending*> polled;
    for (const auto& p : pending_) {
        if (p->stage != Pending::Stage::Done) {
            fds.push_back({p->sock.fd(), p->events(), 0});
            polled.push_back(p.get());
        }
    }
    if (polled.empty()) {
        return false;
    }
    const int rc = ::poll(fds.data(), fds.size(), timeout);
    if (rc < 0 && errno != EINTR) {
        const std::string error = errno_text(errno);
        for (Pending* p : polled) {
            p->end(failed(error));
        }
        return false;
    }
    for (std::size_t i = 0; rc > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        if (polled[i]->tcp) {
            tcp_step(*polled[i]);
        } else {
            udp_step(*polled[i], buffer_.get(), to_);
        }
    }
    return true;
}

bool ExchangeBatch::cycle(bool block) {
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<uint8_t[]>(MAX_MESSAGE);
    }
    // What has come is taken in before any deadline is looked at: a reply
    // that came in time while the sender waited for a turn at its gate is
    // not late.
    absorb(0);
    const bool stoppable = stop_.stop_possible();
    const auto now = Clock::now();
    const bool stop = stoppable && stop_.stop_requested();
    int timeout = -1;
    for (const auto& p : pending_) {
        if (p->stage == Pending::Stage::Done) {
            continue;
        }
        if (stop) {
            p->end(stopped());
        } else if (now >= p->deadline) {
            p->end(timed_out());
        } else {
            const int left = millis_until(p->deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
    }
    if (timeout < 0) {
        return false; // every exchange has ended
    }
    if (!block) {
        return true;
    }
    if (stoppable) {
        timeout = std::min(timeout, static_cast<int>(STOP_SLICE.count()));
    }
    absorb(timeout);
    return true;
}

bool ExchangeBatch::udp_timed_out() {
    cycle(false);
    return std::any_of(pending_.begin(), pending_.end(), [](const auto& p) {
        return !p->tcp && p->stage == Pending::Stage::Done &&
               p->result.status == Exchange::Status::Timeout;
    });
}

std::vector<Exchange> ExchangeBatch::wait() {
    while (cycle(true)) {
    }
    std::vector<Exchange> out;
    out.reserve(pending_.size());
    for (const auto& p : pending_) {
        if (evidence_ && !p->replayed) {
            // Recorded as a lone exchange would have been.
            out.push_back(through(*evidence_, p->tcp, to_, p->query, p->is_reply,
                                  [&p] { return std::move(p->result); }));
        } else {
            out.push_back(std::move(p->result));
        }
    }
    return out;
}

} // namespace quorvane::dns
