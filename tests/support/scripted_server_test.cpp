// Tests of the scripted server, using ldns and plain sockets as the client so
// that they don't depend on the resolver code under test elsewhere.

#include "support/scripted_server.h"

#include <gtest/gtest.h>
#include <ldns/ldns.h>

#include "dns/client/ldns_ptr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

using PktPtr = dns::PacketPtr;
using dns::RrPtr;
using CString = dns::MallocPtr<char>;

// Must be called straight after the failing system call, because it reads errno: another library
// call in between could overwrite the value. The exception it throws makes gtest fail the running
// test with this message.
[[noreturn]] void fail_errno(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// ---------------------------------------------------------------------------
// Building and reading messages with ldns.

struct QueryOptions {
    // Sets the RD flag of the query; a reply is expected to carry the same flag back.
    bool recursion_desired = true;
    // Also decides the UDP size limit under test: with no OPT record a DNS client can take 512
    // bytes, otherwise the size given here.
    std::optional<uint16_t> edns_size; // no OPT record when unset
    // Takes effect when edns_size is set too, since the DO bit lives in the OPT record;
    // make_query() ignores it otherwise.
    bool dnssec_ok = false;
};

// Builds a query with one question of class IN and returns its wire bytes without the TCP length
// prefix, which Client::send() adds. ldns keeps the case of the name as given, so mixed-case names
// reach the server unchanged. A name without a trailing dot is encoded as absolute all the same.
Bytes make_query(const std::string& name, const std::string& type, uint16_t id,
                 const QueryOptions& options = {}) {
    ldns_rdf* owner = ldns_dname_new_frm_str(name.c_str());
    // Checked before the packet is built, so a typo in a test's name shows up as an exception that
    // quotes it, not as a strange reply.
    if (owner == nullptr) {
        throw std::invalid_argument("bad name " + name);
    }
    // The packet takes ownership of `owner`.
    PktPtr query(ldns_pkt_query_new(owner, ldns_get_rr_type_by_name(type.c_str()), LDNS_RR_CLASS_IN,
                                    options.recursion_desired ? LDNS_RD : uint16_t{0}));
    ldns_pkt_set_id(query.get(), id);
    // Setting a UDP size is what makes ldns write an OPT record. Without this branch the query has
    // none, and the server should then leave it out of the reply as well.
    if (options.edns_size) {
        ldns_pkt_set_edns_udp_size(query.get(), *options.edns_size);
        ldns_pkt_set_edns_do(query.get(), options.dnssec_ok);
    }
    uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, query.get(), &size) != LDNS_STATUS_OK) {
        throw std::runtime_error("cannot encode query");
    }
    // ldns allocates the wire buffer with malloc and leaves it to the caller. The owner frees it
    // after the return value has copied the bytes.
    const dns::MallocPtr<uint8_t> owned(wire);
    return {wire, wire + size};
}

// Null when the bytes don't parse.
PktPtr parse(const Bytes& wire) {
    ldns_pkt* raw = nullptr;
    // The status is kept and judged after the raw pointer has an owner, so whatever ldns hands
    // back is released on both paths.
    const ldns_status status = ldns_wire2pkt(&raw, wire.data(), wire.size());
    PktPtr pkt(raw);
    return status == LDNS_STATUS_OK ? std::move(pkt) : nullptr;
}

// Takes ownership of a string that ldns allocated with malloc and frees it once copied. Null,
// which ldns returns when it can't convert, becomes an empty string, so callers can compare the
// result directly.
std::string text_of(char* malloced) {
    const CString owned(malloced);
    return owned ? owned.get() : "";
}

// Gives the name in the case it has on the wire, which the tests of case echoing depend on. A
// packet with an empty question section gives an empty string, because ldns_rr_list_rr() returns
// null for an index out of range.
std::string question_name(const ldns_pkt* pkt) {
    const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(pkt), 0);
    return question == nullptr ? "" : text_of(ldns_rdf2str(ldns_rr_owner(question)));
}

// A record as ldns prints it, owner in lower case: with name compression the
// owner of a reply record takes the case of the question it points to.
std::string rr_text(const ldns_rr* rr) {
    // The lower-casing below works in place, so it is done on a clone; otherwise reading a section
    // would alter the packet that the test goes on to inspect.
    const RrPtr copy(ldns_rr_clone(rr));
    ldns_dname2canonical(ldns_rr_owner(copy.get()));
    return text_of(ldns_rr2str(copy.get()));
}

// A section, one record per entry.
std::vector<std::string> records(const ldns_pkt* pkt, ldns_pkt_section section) {
    // Any section other than answer and authority falls through to additional. The list still
    // belongs to the packet, so nothing is freed here.
    const ldns_rr_list* list = section == LDNS_SECTION_ANSWER      ? ldns_pkt_answer(pkt)
                               : section == LDNS_SECTION_AUTHORITY ? ldns_pkt_authority(pkt)
                                                                   : ldns_pkt_additional(pkt);
    std::vector<std::string> result;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
        // Order is kept as in the message, so a comparison with an expected vector also checks the
        // order of the records.
        result.push_back(rr_text(ldns_rr_list_rr(list, i)));
    }
    return result;
}

// A master-file record in the form records() gives.
std::string canonical(const std::string& record) {
    ldns_rr* raw = nullptr;
    // The 300 is the TTL for a record that doesn't state one. With no origin given, names in the
    // record should be written in full with their trailing dot.
    const ldns_status status = ldns_rr_new_frm_str(&raw, record.c_str(), 300, nullptr, nullptr);
    const RrPtr rr(raw);
    if (status != LDNS_STATUS_OK) {
        throw std::invalid_argument("bad record " + record);
    }
    // Going through the same printing as a received record removes differences of spacing and
    // owner case, so the two strings can be compared with EXPECT_EQ.
    return rr_text(rr.get());
}

// ---------------------------------------------------------------------------
// A client socket, UDP or TCP, connected to the server.

enum class Transport { Udp, Tcp };

// Labels for SCOPED_TRACE and failure messages, so a failing loop over both transports tells which
// one it was.
const char* name_of(Transport transport) {
    return transport == Transport::Udp ? "UDP" : "TCP";
}

// Owns one connected socket and hides the framing: send() and receive() deal in whole DNS messages
// on both transports, while send_raw() lets a test cut the TCP stream where it likes. It can't be
// copied, since two objects would then close the same descriptor. System call errors throw, while
// a timeout or a closed stream is reported as no message.
class Client {
public:
    Client(const ScriptedDnsServer& server, Transport transport) : transport_(transport) {
        sockaddr_storage storage{};
        socklen_t length = 0;
        // Both pointers view the same zeroed storage; the address family that parses decides which
        // view is filled in and how much of it is passed to connect().
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        // inet_pton() returns 1 just for a valid literal of that family, so trying IPv4 first and
        // then IPv6 picks the family without any name lookup.
        if (inet_pton(AF_INET, server.address().c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(server.port());
            length = sizeof(sockaddr_in);
        } else if (inet_pton(AF_INET6, server.address().c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(server.port());
            length = sizeof(sockaddr_in6);
        } else {
            throw std::invalid_argument("bad server address " + server.address());
        }
        // UDP sockets are connected too. The kernel then delivers just the datagrams that come
        // from the server's own address and port, which is what the test of a reply from another
        // address relies on.
        const int type = transport == Transport::Udp ? SOCK_DGRAM : SOCK_STREAM;
        fd_ = ::socket(storage.ss_family, type | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            fail_errno("socket");
        }
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
            // close() may change errno, so the connect() error is put back before it is reported.
            // The socket is closed by hand because the destructor doesn't run for an object whose
            // constructor throws.
            const int saved = errno;
            ::close(fd_);
            errno = saved;
            fail_errno("connect");
        }
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // One DNS message: a datagram over UDP, length-prefixed over TCP.
    void send(const Bytes& message) const {
        if (transport_ == Transport::Udp) {
            send_raw(message);
            return;
        }
        // The prefix is the length in two bytes, high byte first: a message of 300 bytes gets 0x01
        // 0x2c. The message must therefore be no longer than 65535 bytes.
        Bytes framed{static_cast<uint8_t>(message.size() >> 8),
                     static_cast<uint8_t>(message.size() & 0xff)};
        framed.insert(framed.end(), message.begin(), message.end());
        // Prefix and body leave in one buffer, so the server normally sees them together; tests
        // that want them apart build the frame themselves and use send_raw().
        send_raw(framed);
    }

    // Bytes as given: one datagram, or a piece of the TCP stream.
    void send_raw(const Bytes& bytes) const {
        std::size_t done = 0;
        // The loop runs at least once, so even an empty message leads to one send() call. A stream
        // socket may take part of the bytes, and the next round then goes on from `done`; a
        // datagram is taken whole.
        do {
            // Without MSG_NOSIGNAL, writing to a TCP connection that the server has closed would
            // raise SIGPIPE and end the test program; with it the call fails and throws.
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                fail_errno("send");
            }
            done += static_cast<std::size_t>(n);
        } while (done < bytes.size());
    }

    // The next DNS message, or nothing within `timeout`.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = 2s) const {
        // A fixed deadline, shared by all the reads below, so a message that trickles in byte by
        // byte can't stretch the timeout.
        const Clock::time_point deadline = Clock::now() + timeout;
        if (transport_ == Transport::Udp) {
            // Large enough for any UDP payload, so no reply is cut by the buffer: recv() would
            // silently drop the part of a datagram that doesn't fit.
            Bytes datagram(65535);
            const auto n = read_some(datagram.data(), datagram.size(), deadline);
            if (!n) {
                return std::nullopt;
            }
            // An empty datagram gives an empty message, which differs from the nullopt of a
            // timeout.
            datagram.resize(*n);
            return datagram;
        }
        uint8_t prefix[2];
        if (!read_exactly(prefix, sizeof(prefix), deadline)) {
            return std::nullopt;
        }
        // The inverse of the framing in send(): 0x01 0x2c gives 1 * 256 + 44 = 300 bytes to read.
        // What follows those bytes stays in the socket for the next receive(), so several replies
        // can be read from one connection.
        Bytes message((std::size_t{prefix[0]} << 8) | prefix[1]);
        if (!read_exactly(message.data(), message.size(), deadline)) {
            return std::nullopt;
        }
        return message;
    }

    // The port the kernel chose at connect(), in host byte order. The server should have recorded
    // the same number as the source port of this client's queries.
    uint16_t local_port() const {
        sockaddr_storage storage{};
        socklen_t length = sizeof(storage);
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
            fail_errno("getsockname");
        }
        return storage.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port)
                   : ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    }

private:
    // Does one read of up to `size` bytes, waiting until the deadline at the latest. Nullopt means
    // time ran out; 0 means an empty datagram over UDP or the end of the stream over TCP, and the
    // caller has to tell these apart.
    std::optional<std::size_t> read_some(uint8_t* buffer, std::size_t size,
                                         Clock::time_point deadline) const {
        for (;;) {
            // Rounded up because poll() counts whole milliseconds: with 0.4 ms left, rounding down
            // would give 0 and end the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd pfd{fd_, POLLIN, 0};
            // The clamp to 0 matters: poll() takes a negative timeout as no limit, so a deadline
            // already past would otherwise wait forever. With 0 it still picks up data that has
            // arrived.
            const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long>(left.count(), 0)));
            if (ready == 0) {
                return std::nullopt;
            }
            if (ready < 0) {
                fail_errno("poll");
            }
            const ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n < 0) {
                fail_errno("recv");
            }
            return static_cast<std::size_t>(n);
        }
    }

    // Gathers `size` bytes from the stream, however they are split. Returns false on a timeout and
    // also when the peer closes first, even if part of the bytes had come; that part is lost to
    // later reads. A size of 0 succeeds without touching the socket.
    bool read_exactly(uint8_t* buffer, std::size_t size, Clock::time_point deadline) const {
        std::size_t done = 0;
        while (done < size) {
            const auto n = read_some(buffer + done, size - done, deadline);
            if (!n || *n == 0) {
                return false;
            }
            done += *n;
        }
        return true;
    }

    // Chooses the framing in send() and receive() and must match the type of the socket.
    Transport transport_;
    // Valid from the end of the constructor to the destructor, which closes it.
    int fd_ = -1;
};

// One query, one reply (or nothing within the timeout).
std::optional<Bytes> exchange(const ScriptedDnsServer& server, Transport transport,
                              const Bytes& query) {
    // A new socket for each call, so a late reply to an earlier query can't be mistaken for the
    // answer to this one.
    const Client client(server, transport);
    client.send(query);
    return client.receive();
}

// For tests that need one parsed reply. A missing or unparsable reply is recorded as a failure and
// gives null, but the test goes on, so callers check the pointer with ASSERT_TRUE before using it.
// The ID isn't compared here; tests that care do so themselves.
PktPtr ask(const ScriptedDnsServer& server, Transport transport, const std::string& name,
           const std::string& type, uint16_t id, const QueryOptions& options = {}) {
    const auto reply = exchange(server, transport, make_query(name, type, id, options));
    if (!reply) {
        ADD_FAILURE() << "no reply over " << name_of(transport) << " for " << name << " " << type;
        return nullptr;
    }
    PktPtr pkt = parse(*reply);
    if (!pkt) {
        ADD_FAILURE() << "reply for " << name << " " << type << " does not parse";
    }
    return pkt;
}

// A ReceivedQuery as a tuple, to compare whole and print on failure.
auto fields(const ReceivedQuery& q) {
    // The arrival time is left out, as no test can predict it. The order of the members fixes the
    // order in which expected tuples have to be built.
    return std::make_tuple(q.name, q.type, q.tcp, q.recursion_desired, q.dnssec_ok, q.id,
                           q.source_port);
}
using QueryFields = decltype(fields(ReceivedQuery{}));

// Recording happens on the server's thread; give it a moment.
bool wait_for_count(const ScriptedDnsServer& server, const std::string& name, std::size_t n) {
    // The limit turns a query that never arrives into a failed check instead of a hanging test.
    const Clock::time_point deadline = Clock::now() + 2s;
    while (server.count(name) < n && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // Counted again after the loop, so a query recorded just as the deadline passed is still seen.
    return server.count(name) >= n;
}

// Shared by many tests. The trailing dot and explicit TTL let it serve both as a script record
// and, through canonical(), as the expected text.
constexpr const char* kWwwRecord = "www.example. 300 IN A 192.0.2.1";

// ---------------------------------------------------------------------------

TEST(ScriptedDnsServer, AnswersOverUdpAndTcpAndRecordsEachQuery) {
    ScriptedDnsServer server;
    server.on("www.example", "A", Script{.answer = {kWwwRecord}});

    struct Case {
        Transport transport;
        std::string name;
        uint16_t id;
        QueryOptions options;
    };
    // The two cases differ in all that is recorded: transport, case of the name, trailing dot, ID,
    // RD, EDNS and DO. A value that got stuck or was taken from the wrong query would show in one
    // of them.
    const Case cases[] = {
        {Transport::Udp, "WwW.Example.", 0x1234, {true, 1232, true}},
        {Transport::Tcp, "wWw.eXample", 0x4321, {false, std::nullopt, false}},
    };
    std::vector<QueryFields> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c.transport));
        // Kept open to the end of the round because its local port is needed for the expected
        // tuple.
        const Client client(server, c.transport);
        client.send(make_query(c.name, "A", c.id, c.options));
        const auto wire = client.receive();
        ASSERT_TRUE(wire);
        const PktPtr reply = parse(*wire);
        ASSERT_TRUE(reply);
        EXPECT_EQ(ldns_pkt_id(reply.get()), c.id);
        EXPECT_TRUE(ldns_pkt_qr(reply.get()));
        EXPECT_TRUE(ldns_pkt_aa(reply.get()));
        EXPECT_TRUE(ldns_pkt_ra(reply.get()));
        EXPECT_FALSE(ldns_pkt_tc(reply.get()));
        EXPECT_EQ(ldns_pkt_rd(reply.get()), c.options.recursion_desired);
        EXPECT_EQ(ldns_pkt_get_rcode(reply.get()), LDNS_RCODE_NOERROR);
        const std::string absolute = c.name.back() == '.' ? c.name : c.name + ".";
        EXPECT_EQ(question_name(reply.get()), absolute);
        EXPECT_EQ(records(reply.get(), LDNS_SECTION_ANSWER),
                  std::vector<std::string>{canonical(kWwwRecord)});
        // An OPT record should appear in the reply exactly when the query had one: the UDP case
        // has it, the TCP case doesn't.
        EXPECT_EQ(ldns_pkt_edns(reply.get()), c.options.edns_size.has_value());
        if (c.options.edns_size) {
            // The default offer of the server, since the script leaves edns_payload at 0. It
            // equals the size in the query, so this check alone doesn't tell an echo from the
            // default.
            EXPECT_EQ(ldns_pkt_edns_udp_size(reply.get()), 1232);
            EXPECT_EQ(ldns_pkt_edns_do(reply.get()), c.options.dnssec_ok);
        }
        // In the order of fields(); a change there has to be made here as well.
        expected.emplace_back(absolute, "A", c.transport == Transport::Tcp,
                              c.options.recursion_desired, c.options.dnssec_ok, c.id,
                              client.local_port());
    }

    std::vector<QueryFields> seen;
    for (const ReceivedQuery& q : server.queries()) {
        seen.push_back(fields(q));
    }
    // No wait is needed, although recording happens on another thread: both replies have arrived,
    // and the test expects a query to be recorded before its reply goes out.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(server.count("WWW.EXAMPLE."), 2U);
    EXPECT_EQ(server.count("www.example", "a"), 2U);
    EXPECT_EQ(server.count("www.example", "AAAA"), 0U);
    // A parent name must not match: count() compares whole names, not suffixes.
    EXPECT_EQ(server.count("example"), 0U);

    server.clear_queries();
    EXPECT_TRUE(server.queries().empty());
    EXPECT_EQ(server.count("www.example"), 0U);
}

TEST(ScriptedDnsServer, ExactTypeBeatsWildcardAndUnmatchedGetsTheDefault) {
    ScriptedDnsServer server;
    // The wildcard is added first and the exact type second, in another spelling of the same name.
    // The TXT answer below thus shows that both fall under one name and that the exact type wins.
    server.on("multi.example.", "*", Script{.action = Action::ServFail});
    server.on("MULTI.example", "txt", Script{.answer = {"multi.example. 60 IN TXT \"hello\""}});

    struct Case {
        std::string name;
        std::string type;
        ldns_pkt_rcode rcode;
        std::size_t answers;
    };
    // The ASSERT inside leaves just this lambda, so after a failure in the first call the rest of
    // the test still runs.
    const auto check = [&](const std::vector<Case>& cases) {
        uint16_t id = 100;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " " + c.type);
            // Counts up from 101, a new ID for each question.
            const PktPtr reply = ask(server, Transport::Udp, c.name, c.type, ++id);
            ASSERT_TRUE(reply);
            EXPECT_EQ(ldns_pkt_get_rcode(reply.get()), c.rcode);
            EXPECT_EQ(ldns_pkt_ancount(reply.get()), c.answers);
        }
    };
    check({
        {"Multi.Example.", "TXT", LDNS_RCODE_NOERROR, 1},
        {"multi.example.", "MX", LDNS_RCODE_SERVFAIL, 0},
        {"other.example.", "A", LDNS_RCODE_NOERROR, 0},
    });

    server.set_default(Script{.action = Action::Refused});
    // Scripting the same name and type again replaces the earlier script, so TXT turns from an
    // answer into NXDOMAIN, while the wildcard still gives SERVFAIL for MX.
    server.on("multi.example", "TXT", Script{.action = Action::NxDomain});
    check({
        {"other.example.", "A", LDNS_RCODE_REFUSED, 0},
        {"multi.example.", "TXT", LDNS_RCODE_NXDOMAIN, 0},
        {"multi.example.", "MX", LDNS_RCODE_SERVFAIL, 0},
    });
}

TEST(ScriptedDnsServer, ErrorActionsSetTheirRcodeAndKeepTheGivenSections) {
    const std::string soa = "example. 300 IN SOA ns.example. admin.example. 1 3600 600 86400 300";
    const std::pair<Action, ldns_pkt_rcode> cases[] = {
        {Action::NxDomain, LDNS_RCODE_NXDOMAIN},
        {Action::ServFail, LDNS_RCODE_SERVFAIL},
        {Action::Refused, LDNS_RCODE_REFUSED},
    };
    ScriptedDnsServer server;
    for (const auto& [action, rcode] : cases) {
        SCOPED_TRACE(static_cast<int>(rcode));
        // Each round replaces the script of the round before. The SOA is given for all three
        // actions, to show that the authority section is kept for errors other than NXDOMAIN too.
        server.on("x.example", "A", Script{.action = action, .authority = {soa}});
        const PktPtr reply = ask(server, Transport::Udp, "x.example.", "A", 7);
        ASSERT_TRUE(reply);
        EXPECT_EQ(ldns_pkt_get_rcode(reply.get()), rcode);
        EXPECT_EQ(ldns_pkt_ancount(reply.get()), 0);
        EXPECT_EQ(records(reply.get(), LDNS_SECTION_AUTHORITY),
                  std::vector<std::string>{canonical(soa)});
    }
}

TEST(ScriptedDnsServer, NoReplyStaysSilentButRecordsTheQuery) {
    ScriptedDnsServer server;
    server.on("silent.example", "*", Script{.action = Action::NoReply});
    const Client client(server, Transport::Udp);
    client.send(make_query("silent.example.", "A", 9));
    // The short timeout is the full cost of this test, since it has to run out for the test to
    // pass.
    EXPECT_FALSE(client.receive(200ms));
    // Shows that the silence came from the script: a query lost on the way would also have brought
    // no reply.
    EXPECT_TRUE(wait_for_count(server, "silent.example", 1));
}

TEST(ScriptedDnsServer, DelayedReplyDoesNotHoldUpLaterQuestions) {
    constexpr auto kDelay = 300ms;
    ScriptedDnsServer server;
    server.on("slow.example", "A", Script{.delay = kDelay});
    const Client client(server, Transport::Udp);

    // Taken before the first send, so the time measured includes the whole delay and the lower
    // bound at the end can't fail through timing of the client.
    const Clock::time_point start = Clock::now();
    client.send(make_query("slow.example.", "A", 1));
    // Not scripted, so it gets the default empty answer with no delay. Sent second but answered
    // first, it shows that replies are scheduled one by one.
    client.send(make_query("fast.example.", "A", 2));

    const auto first = client.receive();
    ASSERT_TRUE(first);
    // Checked first because the next line parses again and passes the pointer to ldns, which must
    // not be null.
    ASSERT_TRUE(parse(*first));
    EXPECT_EQ(ldns_pkt_id(parse(*first).get()), 2);

    const auto second = client.receive();
    ASSERT_TRUE(second);
    ASSERT_TRUE(parse(*second));
    EXPECT_EQ(ldns_pkt_id(parse(*second).get()), 1);
    EXPECT_GE(Clock::now() - start, kDelay);
}

TEST(ScriptedDnsServer, ReplyDelayAddsToEveryReply) {
    constexpr auto kDelay = 100ms;
    ScriptedDnsServer server;
    server.set_reply_delay(kDelay);
    const Clock::time_point start = Clock::now();
    // The name has no script, which shows that the extra delay applies to the default reply as
    // well.
    EXPECT_TRUE(ask(server, Transport::Udp, "any.example.", "A", 3));
    EXPECT_GE(Clock::now() - start, kDelay);
}

TEST(ScriptedDnsServer, InFlightPeakCountsQuestionsAwaitingTheirReply) {
    ScriptedDnsServer server;
    server.on("silent.example", "*", Script{.action = Action::NoReply});
    {
        // Three at once over UDP and TCP, and a silent one that never counts:
        // the replies wait until the server has all four questions.
        server.hold_replies();
        const Client a(server, Transport::Udp);
        const Client b(server, Transport::Udp);
        const Client c(server, Transport::Tcp);
        const Client silent(server, Transport::Udp);
        a.send(make_query("a.example.", "A", 1));
        b.send(make_query("b.example.", "A", 2));
        c.send(make_query("c.example.", "A", 3));
        silent.send(make_query("silent.example.", "A", 4));
        // Counts the silent query too, so all four are known to be in before the replies are let
        // go.
        while (server.queries().size() < 4) {
            std::this_thread::sleep_for(1ms);
        }
        server.release_replies();
        // The long limit is for slow machines; replies that are ready end the wait at once.
        EXPECT_TRUE(a.receive(30s) && b.receive(30s) && c.receive(30s));
    }
    // Three and not four: the query that gets no reply is recorded but doesn't count as waiting.
    EXPECT_EQ(server.max_in_flight(), 3U);

    server.clear_queries();
    EXPECT_EQ(server.max_in_flight(), 0U);
    // These two run one after the other, each reply read before the next question is sent, so the
    // new peak is 1. It also shows that clear_queries() started the count afresh.
    EXPECT_TRUE(ask(server, Transport::Udp, "d.example.", "A", 5));
    EXPECT_TRUE(ask(server, Transport::Tcp, "e.example.", "A", 6));
    EXPECT_EQ(server.max_in_flight(), 1U);
}

TEST(ScriptedDnsServer, UdpRepliesTooBigOrFlaggedComeTruncatedAndTcpInFull) {
    const auto a_records = [](const std::string& owner, int n) {
        std::vector<std::string> result;
        for (int i = 0; i < n; ++i) {
            result.push_back(owner + " 300 IN A 10.0." + std::to_string(i / 256) + "." +
                             std::to_string(i % 256));
        }
        return result;
    };
    ScriptedDnsServer server;
    server.on("flagged.example", "A", Script{.answer = {kWwwRecord}, .truncate_udp = true});
    // 40 records need about 670 bytes; 4000 need about 64 KiB.
    server.on("forty.example", "A", Script{.answer = a_records("forty.example.", 40)});
    // With the owner compressed, an A record takes 16 bytes, so 4000 records, the 12-byte header
    // and the question make 64030 bytes. That is far over any UDP size used here but still under
    // the 65535 a TCP length prefix can express.
    server.on("huge.example", "A", Script{.answer = a_records("huge.example.", 4000)});

    struct Case {
        std::string name;
        QueryOptions options;
        bool udp_truncated;
        std::size_t answers;
    };
    // The flagged name has one small record and a limit of 4096, so just the flag can truncate it.
    // The forty records take 671 bytes: too many for 512, whether that is the default without EDNS
    // or the size asked for, but within 1232.
    const Case cases[] = {
        {"flagged.example.", {true, 4096, false}, true, 1},
        {"forty.example.", {true, std::nullopt, false}, true, 40},
        {"forty.example.", {true, 512, false}, true, 40},
        {"forty.example.", {true, 1232, false}, false, 40},
        {"huge.example.", {true, 4096, false}, true, 4000},
    };
    uint16_t id = 500;
    for (const Case& c : cases) {
        for (const Transport transport : {Transport::Udp, Transport::Tcp}) {
            SCOPED_TRACE(c.name + " EDNS " + std::to_string(c.options.edns_size.value_or(0)) +
                         " over " + name_of(transport));
            const PktPtr reply = ask(server, transport, c.name, "A", ++id, c.options);
            ASSERT_TRUE(reply);
            EXPECT_EQ(ldns_pkt_id(reply.get()), id);
            EXPECT_EQ(question_name(reply.get()), c.name);
            // Over TCP the same script must give the full answer, so the expected flag depends on
            // the transport as well as on the case.
            const bool truncated = transport == Transport::Udp && c.udp_truncated;
            EXPECT_EQ(ldns_pkt_tc(reply.get()), truncated);
            // A truncated reply is expected to be empty, not filled with the records that would
            // fit.
            EXPECT_EQ(ldns_pkt_ancount(reply.get()), truncated ? 0 : c.answers);
            EXPECT_EQ(ldns_pkt_nscount(reply.get()), 0);
            // Holds for replies with EDNS too: ldns takes the OPT record out of the additional
            // section when parsing and lowers the count.
            EXPECT_EQ(ldns_pkt_arcount(reply.get()), 0);
        }
    }
}

TEST(ScriptedDnsServer, DecoyReplyComesFirstThenTheRealOne) {
    struct Case {
        const char* label;
        Script script;
        // The ID, question and class together describe the decoy. Each case departs from the real
        // query in exactly one of them, so it tests one check of a client.
        uint16_t decoy_id;
        std::string decoy_question;
        ldns_rr_class decoy_class = LDNS_RR_CLASS_IN;
    };
    constexpr uint16_t kId = 0x0f0f;
    // For the wrong ID the expected value is 0x0f0f ^ 0x5a5a = 0x5555, so the decoy's ID follows
    // from the query's and can't equal it.
    const Case cases[] = {
        {"wrong_id_first", Script{.answer = {kWwwRecord}, .wrong_id_first = true}, kId ^ 0x5a5a,
         "www.example."},
        {"wrong_question_first", Script{.answer = {kWwwRecord}, .wrong_question_first = true}, kId,
         "wrong.invalid."},
        {"other_class_first", Script{.answer = {kWwwRecord}, .other_class_first = true}, kId,
         "www.example.", LDNS_RR_CLASS_CH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new server for each case, so no script or pending reply carries over from the one
        // before.
        ScriptedDnsServer server;
        server.on("www.example", "A", c.script);
        const Client client(server, Transport::Udp);
        client.send(make_query("www.example.", "A", kId));

        const auto decoy = client.receive();
        ASSERT_TRUE(decoy);
        const PktPtr decoy_pkt = parse(*decoy);
        ASSERT_TRUE(decoy_pkt);
        EXPECT_EQ(ldns_pkt_id(decoy_pkt.get()), c.decoy_id);
        EXPECT_EQ(question_name(decoy_pkt.get()), c.decoy_question);
        EXPECT_EQ(ldns_rr_get_class(ldns_rr_list_rr(ldns_pkt_question(decoy_pkt.get()), 0)),
                  c.decoy_class);
        // The decoy says NXDOMAIN while the real reply has an answer, so the two can be told apart
        // by their content as well as by their order.
        EXPECT_EQ(ldns_pkt_get_rcode(decoy_pkt.get()), LDNS_RCODE_NXDOMAIN);

        const auto real = client.receive();
        ASSERT_TRUE(real);
        const PktPtr real_pkt = parse(*real);
        ASSERT_TRUE(real_pkt);
        EXPECT_EQ(ldns_pkt_id(real_pkt.get()), kId);
        EXPECT_EQ(question_name(real_pkt.get()), "www.example.");
        EXPECT_EQ(ldns_pkt_get_rcode(real_pkt.get()), LDNS_RCODE_NOERROR);
        EXPECT_EQ(ldns_pkt_ancount(real_pkt.get()), 1);

        // Waits a little for a third datagram, which catches a decoy or a real reply sent twice.
        EXPECT_FALSE(client.receive(100ms)) << "more than two replies";
    }
}

TEST(ScriptedDnsServer, MalformedReplyMatchesByIdButDoesNotParse) {
    ScriptedDnsServer server;
    server.on("broken.example", "A", Script{.action = Action::Malformed});
    for (const Transport transport : {Transport::Udp, Transport::Tcp}) {
        SCOPED_TRACE(name_of(transport));
        const auto reply = exchange(server, transport, make_query("broken.example.", "A", 0xbeef));
        ASSERT_TRUE(reply);
        // Guards the two index reads below; a shorter reply would make them run past the end.
        ASSERT_GE(reply->size(), 2U);
        // The ID is sent high byte first, so 0xbeef must come back as 0xbe, 0xef. It is read from
        // the raw bytes because the message can't be parsed.
        EXPECT_EQ((*reply)[0], 0xbe);
        EXPECT_EQ((*reply)[1], 0xef);
        EXPECT_FALSE(parse(*reply));
    }
}

TEST(ScriptedDnsServer, MalformedDecoyComesFirstThenTheRealReply) {
    ScriptedDnsServer server;
    server.on("www.example", "A", Script{.answer = {kWwwRecord}, .malformed_first = true});
    const Client client(server, Transport::Udp);
    client.send(make_query("www.example.", "A", 0x1234));

    const auto decoy = client.receive();
    ASSERT_TRUE(decoy);
    // Puts the ID together from its two bytes, 0x12 * 256 + 0x34 = 0x1234: to a client that looks
    // at the ID alone, the decoy matches.
    EXPECT_EQ(((*decoy)[0] << 8) | (*decoy)[1], 0x1234);
    EXPECT_FALSE(parse(*decoy));
    const auto real = client.receive();
    ASSERT_TRUE(real);
    const PktPtr real_pkt = parse(*real);
    ASSERT_TRUE(real_pkt);
    EXPECT_EQ(ldns_pkt_ancount(real_pkt.get()), 1);
}

TEST(ScriptedDnsServer, ReplyFromAnotherAddressReachesOnlyAnUnconnectedSocket) {
    ScriptedDnsServer server;
    server.on("www.example", "A", Script{.answer = {kWwwRecord}, .reply_from_other_address = true});

    // A connected socket (what a careful client uses) never sees it.
    {
        const Client client(server, Transport::Udp);
        client.send(make_query("www.example.", "A", 1));
        EXPECT_FALSE(client.receive(300ms));
    }
    // Tells a reply that was sent and filtered by the kernel from one that was never sent; both
    // look like silence to the connected client.
    ASSERT_EQ(server.replies_from_other_address(), 1u)
        << "127.0.0.254 could not be bound: the case tests nothing";

    // An unconnected one receives it, from 127.0.0.254.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    inet_pton(AF_INET, server.address().c_str(), &to.sin_addr);
    const Bytes query = make_query("www.example.", "A", 2);
    ASSERT_EQ(::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                       sizeof to),
              static_cast<ssize_t>(query.size()));
    pollfd pfd{fd, POLLIN, 0};
    // Bounds the wait, because the recvfrom() below would block for good if no datagram came.
    ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
    Bytes reply(512);
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = ::recvfrom(fd, reply.data(), reply.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
    ::close(fd);
    ASSERT_GT(n, 0);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.254");
    // The server counts a reply once sendto returned, which may be just after
    // the datagram arrived here.
    const Clock::time_point deadline = Clock::now() + 2s;
    while (server.replies_from_other_address() < 2 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // One reply from the connected client's query above and one from this query.
    EXPECT_EQ(server.replies_from_other_address(), 2u);
}

TEST(ScriptedDnsServer, DropTcpClosesTheConnectionWithoutAReplyAndLeavesUdpAlone) {
    ScriptedDnsServer server;
    server.on("www.example", "A", Script{.answer = {kWwwRecord}, .drop_tcp = true});
    // The stream ends before a length prefix comes, so read_exactly() fails and receive() gives
    // nothing.
    EXPECT_FALSE(exchange(server, Transport::Tcp, make_query("www.example.", "A", 5)));
    // The same script answers over UDP, so the flag affects the one transport.
    EXPECT_TRUE(ask(server, Transport::Udp, "www.example.", "A", 6));
}

TEST(ScriptedDnsServer, FormErrWithoutQuestionKeepsOnlyTheHeader) {
    ScriptedDnsServer server;
    server.on("old.example", "A", Script{.action = Action::FormErrWithoutQuestion});
    const PktPtr reply = ask(server, Transport::Udp, "old.example.", "A", 0x4242);
    ASSERT_TRUE(reply);
    EXPECT_EQ(ldns_pkt_id(reply.get()), 0x4242);
    EXPECT_EQ(ldns_pkt_get_rcode(reply.get()), LDNS_RCODE_FORMERR);
    // A client can match such a reply by its ID alone, since there is no question to compare.
    EXPECT_EQ(ldns_pkt_qdcount(reply.get()), 0);
    EXPECT_EQ(ldns_pkt_ancount(reply.get()), 0);
}

TEST(ScriptedDnsServer, TcpStreamCarriesSeveralQueriesArrivingInPieces) {
    ScriptedDnsServer server;
    const Client client(server, Transport::Tcp);

    Bytes stream;
    for (const uint16_t id : {uint16_t{21}, uint16_t{22}}) {
        const Bytes query = make_query("piece.example.", "A", id);
        stream.push_back(static_cast<uint8_t>(query.size() >> 8));
        stream.push_back(static_cast<uint8_t>(query.size() & 0xff));
        stream.insert(stream.end(), query.begin(), query.end());
    }
    // Split inside the first length prefix and inside the second message; the
    // pauses let the server read each piece on its own.
    const std::size_t cuts[] = {0, 1, stream.size() - 5, stream.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        client.send_raw(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                              stream.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1])));
        std::this_thread::sleep_for(20ms);
    }

    for (const uint16_t id : {uint16_t{21}, uint16_t{22}}) {
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        const PktPtr pkt = parse(*reply);
        ASSERT_TRUE(pkt);
        // The replies are expected in the order of the queries, as both get the same default
        // script without a delay.
        EXPECT_EQ(ldns_pkt_id(pkt.get()), id);
    }
    EXPECT_EQ(server.count("piece.example", "A"), 2U);
}

TEST(ScriptedDnsServer, SwappedCaseEchoesTheQuestionAndItsOwnersInTheOtherCase) {
    ScriptedDnsServer server;
    server.on("www.example", "A", Script{.answer = {kWwwRecord}, .swap_question_case = true});
    const PktPtr swapped = ask(server, Transport::Udp, "www.Example.", "A", 6);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(question_name(swapped.get()), "WWW.eXAMPLE.");
    // Read directly and not through records(), which lower-cases the owner and would hide the
    // swap.
    const ldns_rr* answer = ldns_rr_list_rr(ldns_pkt_answer(swapped.get()), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(text_of(ldns_rdf2str(ldns_rr_owner(answer))), "WWW.eXAMPLE.");
}

// The pieces come apart: the whole message takes at least the pauses between
// its five pieces to arrive, and it arrives whole.
TEST(ScriptedDnsServer, TcpReplyInPiecesArrivesOverTimeAndWhole) {
    ScriptedDnsServer server;
    server.on("www.example", "A", Script{.answer = {kWwwRecord}, .tcp_in_pieces = true});
    const Client client(server, Transport::Tcp);
    const Clock::time_point asked = Clock::now();
    client.send(make_query("www.example.", "A", 7));
    const auto reply = client.receive();
    const auto took = Clock::now() - asked;
    ASSERT_TRUE(reply);
    const PktPtr pkt = parse(*reply);
    ASSERT_TRUE(pkt);
    EXPECT_EQ(ldns_pkt_id(pkt.get()), 7);
    EXPECT_EQ(records(pkt.get(), LDNS_SECTION_ANSWER), std::vector{canonical(kWwwRecord)});
    // Two length bytes and three body parts make five pieces with four pauses between them, so at
    // least 60 ms must pass if each pause is no less than 15 ms.
    EXPECT_GE(took, 4 * 15ms);
    EXPECT_FALSE(client.receive(100ms)) << "more than one message";
}

TEST(ScriptedDnsServer, SkipsUnparsableQueriesAndKeepsServing) {
    ScriptedDnsServer server;
    // Three bytes, less than the 12 of a DNS header, so it can't parse as a query. Over TCP it
    // still gets a correct length prefix, so the server can find the start of the next message.
    const Bytes garbage{0x12, 0x34, 0x01};
    for (const Transport transport : {Transport::Udp, Transport::Tcp}) {
        SCOPED_TRACE(name_of(transport));
        // The server is shared by both rounds, so the record of the first has to go for the count
        // of 1 below to hold.
        server.clear_queries();
        const Client client(server, transport);
        client.send(garbage);
        client.send(make_query("after.example.", "A", 31));
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        const PktPtr pkt = parse(*reply);
        ASSERT_TRUE(pkt);
        EXPECT_EQ(ldns_pkt_id(pkt.get()), 31);
        // Just the good query is recorded; the garbage leaves no entry.
        EXPECT_EQ(server.queries().size(), 1U);
    }
}

TEST(ScriptedDnsServer, OnRejectsRecordsAndTypesThatDoNotParse) {
    ScriptedDnsServer server;
    // In turn: an address out of range, an unknown record type, an empty record, and a valid
    // record under an unknown question type. Errors are expected from on() itself, in the test's
    // own thread, not later when a question comes.
    const std::pair<std::string, std::string> cases[] = {
        {"A", "www.example. 300 IN A 999.1.1.1"},
        {"A", "www.example. 300 IN BOGUS x"},
        {"A", ""},
        {"NOTATYPE", kWwwRecord},
    };
    for (const auto& [type, record] : cases) {
        SCOPED_TRACE(type + " / " + record);
        EXPECT_THROW(server.on("www.example", type, Script{.answer = {record}}),
                     std::invalid_argument);
    }
    // Default scripts are checked in the same way, and so are sections other than the answer.
    EXPECT_THROW(server.set_default(Script{.additional = {"nonsense"}}), std::invalid_argument);
}

// Tells whether this machine has the address, by binding a throwaway UDP socket to it. The port
// stays 0 in the zeroed storage, so the kernel picks a free one and a port in use can't spoil the
// result. A missing address family makes socket() fail and also gives false.
bool can_bind(int family, const char* address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        inet_pton(AF_INET, address, &v4->sin_addr);
        length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &v6->sin6_addr);
        length = sizeof(sockaddr_in6);
    }
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}

TEST(ScriptedDnsServer, ServesOtherLoopbackAddressesAndIpv6) {
    struct Case {
        int family;
        const char* address;
        const char* endpoint_prefix;
    };
    const Case cases[] = {
        {AF_INET, "127.0.0.23", "127.0.0.23:"},
        {AF_INET6, "::1", "[::1]:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        if (!can_bind(c.family, c.address)) {
            std::printf("note: %s is not available here; skipped\n", c.address);
            continue;
        }
        ScriptedDnsServer server(c.address);
        // The brackets keep the colons of an IPv6 address apart from the one before the port.
        EXPECT_EQ(server.endpoint(), c.endpoint_prefix + std::to_string(server.port()));
        server.on("www.example", "A", Script{.answer = {kWwwRecord}});
        for (const Transport transport : {Transport::Udp, Transport::Tcp}) {
            const PktPtr reply = ask(server, transport, "www.example.", "A", 41);
            ASSERT_TRUE(reply);
            EXPECT_EQ(ldns_pkt_ancount(reply.get()), 1);
        }
    }
}

TEST(ScriptedDnsServer, ConstructorThrowsWhenItCannotBind) {
    const ScriptedDnsServer taken;
    // The first server holds this port for as long as `taken` lives, so the second must fail to
    // bind it.
    EXPECT_THROW(ScriptedDnsServer("127.0.0.1", taken.port()), std::runtime_error);
    // An address has to be a numeric literal; host names aren't looked up.
    EXPECT_THROW(ScriptedDnsServer("localhost"), std::runtime_error);
    EXPECT_THROW(ScriptedDnsServer("192.0.2.1"), std::runtime_error); // not ours to bind
}

// Destroying the server must not wait for scheduled replies, and must release
// open connections (the sanitizer builds check for leaks and races here).
TEST(ScriptedDnsServer, StopsWithRepliesPendingAndConnectionsOpen) {
    // Far longer than the test should take, so a destructor that waited for the replies would
    // break the limit of 15 s at the end.
    constexpr auto kDelay = 30s;
    const Clock::time_point start = Clock::now();
    {
        ScriptedDnsServer server;
        server.on("slow.example", "*", Script{.delay = kDelay});
        const Client tcp(server, Transport::Tcp);
        const Client udp(server, Transport::Udp);
        tcp.send(make_query("slow.example.", "A", 51));
        udp.send(make_query("slow.example.", "A", 52));
        // Makes sure both queries have reached the server before the block ends; otherwise it
        // might be destroyed with nothing pending and the test would show nothing.
        ASSERT_TRUE(wait_for_count(server, "slow.example", 2));
    }
    // Measured after the block, so the time includes the server's destructor.
    EXPECT_LT(Clock::now() - start, kDelay / 2);
}

} // namespace
} // namespace quorvane::testing
