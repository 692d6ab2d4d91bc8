#pragma once
// Moving DNS messages to and from one server: a UDP datagram exchange and a
// TCP exchange, each bounded by a deadline. The transport knows nothing of
// what the bytes mean; the caller's predicate decides which message is the
// reply. Every exchange opens and closes its own socket, so any number of
// threads may exchange at once.
//
// An exchange given a stop token ends early, as Stopped, once a stop is
// requested: it sends nothing when the stop came first, and it waits in slices
// of at most STOP_SLICE, looking at the token between them. Without a token
// (the default) it waits in one piece.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dns/client/message.h"
#include "dns/client/profile.h"

namespace quorvane::evidence {
class Evidence;
}

namespace quorvane::dns {

using Clock = std::chrono::steady_clock;

// The longest a stoppable exchange waits before it looks at its stop token.
inline constexpr std::chrono::milliseconds STOP_SLICE{10};

// The time point the given number of seconds from now.
Clock::time_point deadline_after(double seconds);

// Decides what a message from the server is (see ReplyMatch).
using ReplyPredicate = std::function<ReplyMatch(const std::vector<uint8_t>& message)>;

struct Exchange {
    enum class Status { Reply, Timeout, Failed, Stopped };
    Status status = Status::Failed;
    std::vector<uint8_t> reply; // Reply: the message the predicate took
    std::string error;          // Failed: what happened
    // Reply over UDP from any address: where it came from when that is not
    // the server ("192.0.2.2", or "192.0.2.1 port 5353" for another port of
    // the server's address); empty for a reply from the server.
    std::string from{};
};

// Sends query over UDP from a fresh socket (so a fresh random source port)
// connected to the server, and waits until the deadline for the datagram the
// predicate takes as the reply. The connected socket drops datagrams from
// other addresses; every datagram the predicate does not take as the reply
// (Foreign or Malformed) is dropped and waiting goes on. A socket or poll
// error is a failure with its message; the deadline passing is a timeout.
// With from_any_address the socket is not connected: the reply is taken from
// whichever address sends it (from says which, when not the server's), as a
// test of whether a server replies from the address it was asked at needs;
// errors the network reports for the server (nothing listens there) still
// end the exchange at once.
Exchange udp_exchange(const SocketAddress& to, const std::vector<uint8_t>& query,
                      const ReplyPredicate& is_reply, Clock::time_point deadline,
                      const std::stop_token& stop = {}, evidence::Evidence* evidence = nullptr,
                      bool from_any_address = false);

// Sends query over TCP (two-octet length prefix) and reads one message back
// before the deadline. A message the predicate does not take is a failure.
Exchange tcp_exchange(const SocketAddress& to, const std::vector<uint8_t>& query,
                      const ReplyPredicate& is_reply, Clock::time_point deadline,
                      const std::stop_token& stop = {}, evidence::Evidence* evidence = nullptr);

// Many exchanges with one server at once. Each query goes out as it is added
// (a datagram from a fresh socket, or a TCP connection of its own), and wait
// waits for every reply together, each until its own deadline: the questions
// cost one round trip between them however many there are, and a silent
// server costs one time limit for all of them. Each exchange follows the
// rules of udp_exchange (from any address) or tcp_exchange above, the
// evidence's too.
class ExchangeBatch {
public:
    explicit ExchangeBatch(const SocketAddress& to, const std::stop_token& stop = {},
                           evidence::Evidence* evidence = nullptr);
    ~ExchangeBatch();
    ExchangeBatch(const ExchangeBatch&) = delete;
    ExchangeBatch& operator=(const ExchangeBatch&) = delete;

    // Sends query now, over TCP or UDP; its outcome's index in wait's result
    // is the order of adding.
    void add(std::vector<uint8_t> query, ReplyPredicate is_reply, bool tcp,
             Clock::time_point deadline);
    // Takes in what has come so far, without waiting: whether an exchange
    // over UDP has run out of time (a sender pacing its questions sends no
    // more to a server that has not answered one in time).
    bool udp_timed_out();
    // Waits until every exchange has ended; their outcomes, in the order added.
    std::vector<Exchange> wait();

    struct Pending;

private:
    // One look at every exchange still going, waiting for news when block
    // (at most until the nearest deadline); false once none is left.
    bool cycle(bool block);
    // Waits up to timeout milliseconds (0: not at all) for news of the
    // exchanges still going, and takes it in; false when none is going.
    bool absorb(int timeout);

    std::unique_ptr<uint8_t[]> buffer_;
    SocketAddress to_;
    std::stop_token stop_;
    evidence::Evidence* evidence_;
    std::vector<std::unique_ptr<Pending>> pending_;
};

// With evidence (evidence/evidence.h), each exchange goes through it: when it
// records, the exchange runs as above and what it gave (a reply, a timeout, a
// failure; not a stop) is recorded under the server's address and port, the
// transport and the question the query puts; when it replays, nothing is
// sent: the recorded outcome is given back at once, a reply with the query's
// ID in place of the recorded one and taken only when the predicate takes it,
// and a question the evidence does not hold fails with NOT_IN_EVIDENCE.

// A random query ID from the kernel's generator; no value (and why, in error)
// when the kernel can't give one.
std::optional<uint16_t> random_id(std::string& error);

} // namespace quorvane::dns
