#include "support/scripted_server.h"

#include <ldns/ldns.h>

#include "dns/client/ldns_ptr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

namespace quorvane::testing {

namespace {

// Questions waiting for their reply over every server of the process, and
// the most there ever were at once.
std::atomic<std::size_t>& process_in_flight() {
    static std::atomic<std::size_t> count{0};
    return count;
}
std::atomic<std::size_t>& process_in_flight_peak() {
    static std::atomic<std::size_t> peak{0};
    return peak;
}
void note_process_in_flight(int change) {
    if (change < 0) {
        process_in_flight().fetch_sub(1);
        return;
    }
    const std::size_t now = process_in_flight().fetch_add(1) + 1;
    std::size_t peak = process_in_flight_peak().load();
    while (now > peak && !process_in_flight_peak().compare_exchange_weak(peak, now)) {
    }
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Ownership of ldns objects (the engine's handles) and plain file descriptors.

using PktPtr = dns::PacketPtr;
using dns::RdfPtr;
using dns::RrPtr;
using CString = dns::MallocPtr<char>;
using WireBuffer = dns::MallocPtr<uint8_t>;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

[[noreturn]] void throw_errno(const std::string& what) {
    throw std::runtime_error("ScriptedDnsServer: " + what + ": " + std::strerror(errno));
}

// ---------------------------------------------------------------------------
// Socket addresses.

struct SockAddr {
    sockaddr_storage storage{};
    socklen_t length = 0;

    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }

    uint16_t port() const {
        if (family() == AF_INET6) {
            return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
        }
        return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    }
    void set_port(uint16_t port) {
        if (family() == AF_INET6) {
            reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in*>(&storage)->sin_port = htons(port);
        }
    }
};

SockAddr parse_address(const std::string& address, uint16_t port) {
    SockAddr result;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        result.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        result.length = sizeof(sockaddr_in6);
    } else {
        throw std::runtime_error("ScriptedDnsServer: not an IP address: " + address);
    }
    result.set_port(port);
    return result;
}

// ---------------------------------------------------------------------------
// Scripts, compiled once in on() so that a typo fails the test at that line.

constexpr int kAnyType = -1;

struct CompiledScript {
    Action action = Action::Answer;
    std::vector<RrPtr> answer;
    std::vector<RrPtr> authority;
    std::vector<RrPtr> additional;
    std::chrono::milliseconds delay{0};
    bool truncate_udp = false;
    bool wrong_id_first = false;
    bool wrong_question_first = false;
    bool malformed_first = false;
    bool reply_from_other_address = false;
    bool drop_tcp = false;
    bool other_class_first = false;
    bool swap_question_case = false;
    bool tcp_in_pieces = false;
    bool authoritative = true;
    bool ignore_edns_version = false;
    bool drop_unknown_edns_version = false;
    bool echo_edns_options = false;
    bool echo_edns_flags = false;
    uint16_t edns_payload = 0;
    bool nxdomain_for_capitals = false;
    bool formerr_on_edns = false;
    bool refused_on_edns = false;
    bool truncated_without_edns = false;
};

std::vector<RrPtr> parse_records(const std::vector<std::string>& texts) {
    constexpr uint32_t kDefaultTtl = 300;
    std::vector<RrPtr> records;
    records.reserve(texts.size());
    for (const auto& text : texts) {
        ldns_rr* raw = nullptr;
        const ldns_status status =
            ldns_rr_new_frm_str(&raw, text.c_str(), kDefaultTtl, nullptr, nullptr);
        RrPtr rr(raw);
        if (status != LDNS_STATUS_OK) {
            throw std::invalid_argument("ScriptedDnsServer: cannot parse record \"" + text +
                                        "\": " + ldns_get_errorstr_by_id(status));
        }
        records.push_back(std::move(rr));
    }
    return records;
}

std::shared_ptr<const CompiledScript> compile(const Script& script) {
    auto compiled = std::make_shared<CompiledScript>();
    compiled->action = script.action;
    compiled->answer = parse_records(script.answer);
    compiled->authority = parse_records(script.authority);
    compiled->additional = parse_records(script.additional);
    compiled->delay = script.delay;
    compiled->truncate_udp = script.truncate_udp;
    compiled->wrong_id_first = script.wrong_id_first;
    compiled->wrong_question_first = script.wrong_question_first;
    compiled->malformed_first = script.malformed_first;
    compiled->reply_from_other_address = script.reply_from_other_address;
    compiled->drop_tcp = script.drop_tcp;
    compiled->other_class_first = script.other_class_first;
    compiled->ignore_edns_version = script.ignore_edns_version;
    compiled->drop_unknown_edns_version = script.drop_unknown_edns_version;
    compiled->echo_edns_options = script.echo_edns_options;
    compiled->echo_edns_flags = script.echo_edns_flags;
    compiled->edns_payload = script.edns_payload;
    compiled->nxdomain_for_capitals = script.nxdomain_for_capitals;
    compiled->formerr_on_edns = script.formerr_on_edns;
    compiled->refused_on_edns = script.refused_on_edns;
    compiled->truncated_without_edns = script.truncated_without_edns;
    compiled->swap_question_case = script.swap_question_case;
    compiled->tcp_in_pieces = script.tcp_in_pieces;
    compiled->authoritative = script.authoritative;
    return compiled;
}

// Names are keyed lower-case and absolute, so "WWW.Example" and "www.example."
// are the same question.
std::string name_key(const std::string& name) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (key.empty() || key.back() != '.') {
        key.push_back('.');
    }
    return key;
}

int type_key(const std::string& type) {
    if (type == "*") {
        return kAnyType;
    }
    const ldns_rr_type code = ldns_get_rr_type_by_name(type.c_str());
    if (code == 0) {
        throw std::invalid_argument("ScriptedDnsServer: unknown record type \"" + type + "\"");
    }
    return static_cast<int>(code);
}

// ---------------------------------------------------------------------------
// Building replies.

constexpr uint16_t kServerUdpSize = 1232;
constexpr std::size_t kClassicUdpLimit = 512;
constexpr std::size_t kMaxTcpMessage = 65535;
constexpr uint16_t kWrongIdMask = 0x5a5a;

void push_rr(ldns_pkt* pkt, ldns_pkt_section section, RrPtr rr) {
    if (!ldns_pkt_push_rr(pkt, section, rr.get())) {
        throw std::bad_alloc();
    }
    static_cast<void>(rr.release()); // now owned by the packet
}

RrPtr clone_rr(const ldns_rr* rr) {
    RrPtr copy(ldns_rr_clone(rr));
    if (!copy) {
        throw std::bad_alloc();
    }
    return copy;
}

ldns_pkt_rcode rcode_for(Action action) {
    switch (action) {
    case Action::NxDomain:
        return LDNS_RCODE_NXDOMAIN;
    case Action::ServFail:
        return LDNS_RCODE_SERVFAIL;
    case Action::Refused:
        return LDNS_RCODE_REFUSED;
    case Action::FormErrWithoutQuestion:
        return LDNS_RCODE_FORMERR;
    case Action::Answer:
    case Action::NoReply:
    case Action::Malformed:
        break;
    }
    return LDNS_RCODE_NOERROR;
}

// The largest reply the client will take over UDP: its EDNS buffer size, and
// never less than the classic 512 bytes.
std::size_t udp_limit(const ldns_pkt* query) {
    if (!ldns_pkt_edns(query)) {
        return kClassicUdpLimit;
    }
    return std::max<std::size_t>(kClassicUdpLimit, ldns_pkt_edns_udp_size(query));
}

std::vector<uint8_t> to_wire(const ldns_pkt* pkt) {
    uint8_t* raw = nullptr;
    std::size_t size = 0;
    const ldns_status status = ldns_pkt2wire(&raw, pkt, &size);
    WireBuffer buffer(raw);
    if (status != LDNS_STATUS_OK) {
        throw std::runtime_error(std::string("ScriptedDnsServer: cannot encode reply: ") +
                                 ldns_get_errorstr_by_id(status));
    }
    return {buffer.get(), buffer.get() + size};
}

// How the question of a reply differs from the one asked.
struct Echo {
    const char* name = nullptr; // another owner (the decoy of wrong_question_first)
    bool swap_case = false;     // the asked owner with its ASCII letters' case swapped
    // Another class when not 0 (the decoy of other_class_first).
    ldns_rr_class rr_class = static_cast<ldns_rr_class>(0);
};

// Swaps the case of every ASCII letter of a name in place. Label length bytes
// (0 to 63) are never letters, so the wire form can be walked as plain bytes.
void swap_case(ldns_rdf* name) {
    uint8_t* data = ldns_rdf_data(name);
    for (std::size_t i = 0; i < ldns_rdf_size(name); ++i) {
        const uint8_t c = data[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            data[i] = static_cast<uint8_t>(c ^ 0x20);
        }
    }
}

bool has_capital(const ldns_rdf* name) {
    const uint8_t* data = ldns_rdf_data(name);
    return std::any_of(data, data + ldns_rdf_size(name),
                       [](uint8_t c) { return c >= 'A' && c <= 'Z'; });
}

// One reply packet for `query`, its question echoed as `echo` says;
// `with_sections` false leaves answer/authority/additional empty and sets TC.
PktPtr make_reply(const ldns_pkt* query, const ldns_rr* question, const CompiledScript& script,
                  const Echo& echo, bool with_sections) {
    PktPtr reply(ldns_pkt_new());
    if (!reply) {
        throw std::bad_alloc();
    }
    ldns_pkt* pkt = reply.get();
    ldns_pkt_set_id(pkt, ldns_pkt_id(query));
    ldns_pkt_set_opcode(pkt, ldns_pkt_get_opcode(query));
    ldns_pkt_set_qr(pkt, true);
    ldns_pkt_set_aa(pkt, script.authoritative);
    ldns_pkt_set_ra(pkt, true);
    ldns_pkt_set_rd(pkt, ldns_pkt_rd(query));
    ldns_pkt_set_tc(pkt, !with_sections);
    ldns_pkt_set_rcode(pkt, static_cast<uint8_t>(rcode_for(script.action)));

    RrPtr asked = clone_rr(question);
    if (echo.swap_case) {
        swap_case(ldns_rr_owner(asked.get()));
    }
    if (echo.rr_class != 0) {
        ldns_rr_set_class(asked.get(), echo.rr_class);
    }
    if (echo.name != nullptr) {
        RdfPtr name(ldns_dname_new_frm_str(echo.name));
        if (!name) {
            throw std::bad_alloc();
        }
        RdfPtr previous(ldns_rr_owner(asked.get())); // ldns_rr_set_owner does not free it
        ldns_rr_set_owner(asked.get(), name.release());
    }
    if (script.action != Action::FormErrWithoutQuestion) {
        push_rr(pkt, LDNS_SECTION_QUESTION, std::move(asked));
    }

    // An EDNS version it does not know: BADVERS, no records (RFC 6891 6.1.3).
    const bool bad_version =
        ldns_pkt_edns(query) && ldns_pkt_edns_version(query) > 0 && !script.ignore_edns_version;
    if (bad_version) {
        ldns_pkt_set_rcode(pkt, 0);
        ldns_pkt_set_edns_extended_rcode(pkt, 1); // BADVERS: 16 = 1 << 4
    }
    const bool capitals = script.nxdomain_for_capitals && has_capital(ldns_rr_owner(question));
    if (capitals) {
        ldns_pkt_set_rcode(pkt, LDNS_RCODE_NXDOMAIN);
    }
    const bool edns_failed =
        ldns_pkt_edns(query) && (script.formerr_on_edns || script.refused_on_edns);
    if (edns_failed) {
        ldns_pkt_set_rcode(pkt, script.formerr_on_edns ? LDNS_RCODE_FORMERR : LDNS_RCODE_REFUSED);
    }
    if (with_sections && !bad_version && !capitals && !edns_failed) {
        const std::pair<ldns_pkt_section, const std::vector<RrPtr>*> sections[] = {
            {LDNS_SECTION_ANSWER, &script.answer},
            {LDNS_SECTION_AUTHORITY, &script.authority},
            {LDNS_SECTION_ADDITIONAL, &script.additional},
        };
        for (const auto& [section, records] : sections) {
            for (const auto& rr : *records) {
                push_rr(pkt, section, clone_rr(rr.get()));
            }
        }
    }

    if (ldns_pkt_edns(query) && !(edns_failed && script.formerr_on_edns) &&
        !(!with_sections && script.truncated_without_edns)) {
        ldns_pkt_set_edns_udp_size(pkt,
                                   script.edns_payload != 0 ? script.edns_payload : kServerUdpSize);
        if (script.echo_edns_flags) {
            ldns_pkt_set_edns_z(pkt, ldns_pkt_edns_z(query));
        }
        ldns_pkt_set_edns_do(pkt, ldns_pkt_edns_do(query));
        if (script.echo_edns_options && ldns_pkt_edns_data(query) != nullptr) {
            ldns_pkt_set_edns_data(pkt, ldns_rdf_clone(ldns_pkt_edns_data(query)));
        }
    }
    return reply;
}

// The wire form of a reply, cut down to a TC reply when it must be (UDP and
// too big, or truncate_udp) or can't be framed over TCP.
std::vector<uint8_t> encode_reply(const ldns_pkt* query, const ldns_rr* question,
                                  const CompiledScript& script, bool tcp, const Echo& echo) {
    std::vector<uint8_t> wire = to_wire(make_reply(query, question, script, echo, true).get());
    bool truncate = false;
    if (tcp) {
        if (wire.size() > kMaxTcpMessage) {
            std::fprintf(stderr,
                         "ScriptedDnsServer: scripted reply of %zu bytes exceeds 65535; "
                         "sending it truncated\n",
                         wire.size());
            truncate = true;
        }
    } else {
        truncate = script.truncate_udp || wire.size() > udp_limit(query);
    }
    if (truncate) {
        wire = to_wire(make_reply(query, question, script, echo, false).get());
    }
    return wire;
}

// A reply's bytes with RCODE NXDOMAIN: a decoy that says something other than
// the real reply, so a client that took it would show it.
std::vector<uint8_t> as_nxdomain(std::vector<uint8_t> reply) {
    if (reply.size() > 3) {
        reply[3] = static_cast<uint8_t>((reply[3] & 0xf0) | LDNS_RCODE_NXDOMAIN);
    }
    return reply;
}

// A reply's bytes with another ID: the decoy of wrong_id_first.
std::vector<uint8_t> with_other_id(std::vector<uint8_t> reply) {
    if (reply.size() >= 2) {
        reply[0] = static_cast<uint8_t>(reply[0] ^ (kWrongIdMask >> 8));
        reply[1] = static_cast<uint8_t>(reply[1] ^ (kWrongIdMask & 0xff));
    }
    return reply;
}

// The query's ID, a header that claims a response with one question and five
// answers, then a question name whose first label runs past the end of the
// message. Client code matches it by ID and must then fail to parse it.
std::vector<uint8_t> malformed_reply(uint16_t id) {
    const auto id_high = static_cast<uint8_t>(id >> 8);
    const auto id_low = static_cast<uint8_t>(id & 0xff);
    // clang-format off
    return {
        id_high, id_low,
        0x81, 0x80,          // QR RD RA, NOERROR
        0x00, 0x01,          // QDCOUNT
        0x00, 0x05,          // ANCOUNT
        0x00, 0x00,          // NSCOUNT
        0x00, 0x00,          // ARCOUNT
        0x3f, 'b', 'a', 'd', // a 63-byte label with 3 bytes present
    };
    // clang-format on
}

// ---------------------------------------------------------------------------
// Event loop state.

struct PendingReply {
    Clock::time_point due;
    uint64_t sequence = 0; // keeps replies due at the same time in order
    bool tcp = false;
    bool from_other_address = false; // UDP only
    SockAddr destination;            // UDP only
    uint64_t connection = 0;         // TCP only
    std::vector<uint8_t> bytes;      // without the TCP length prefix, unless a piece
    bool piece = false;              // TCP only: stream bytes to write as they are
    bool answers_question = false;   // the real reply, not a decoy
};

struct DueLater {
    bool operator()(const PendingReply& a, const PendingReply& b) const {
        return std::tie(a.due, a.sequence) > std::tie(b.due, b.sequence);
    }
};

struct Connection {
    Fd fd;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    std::size_t out_sent = 0;
    std::size_t replies_pending = 0;
    bool peer_closed = false; // read side at EOF; still owed the pending replies
    bool broken = false;

    bool finished() const {
        return broken || (peer_closed && replies_pending == 0 && out_sent == out.size());
    }
};

struct Recorded {
    ReceivedQuery query;
    std::string name_key;
    int type = 0;
};

constexpr std::size_t kMaxDatagram = 65535;
// Long enough that a reading client sees each piece of a message on its own.
constexpr std::chrono::milliseconds kPiecePause{15};
// Where a framed message of `size` bytes is cut (tcp_in_pieces): after each
// length byte, inside the header, and half-way through the body.
std::vector<std::size_t> piece_ends(std::size_t size) {
    constexpr std::size_t kInsideHeader = 2 + 7;
    std::vector<std::size_t> ends = {1, 2, kInsideHeader, 2 + (size - 2) / 2, size};
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    std::erase_if(ends, [size](std::size_t end) { return end > size; });
    return ends;
}
constexpr int kBindAttempts = 16;
constexpr int kListenBacklog = 64;

} // namespace

struct ScriptedDnsServer::Impl {
    std::string address;
    uint16_t port = 0;
    Fd udp;
    Fd listener;
    Fd wake;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::atomic<std::size_t> sent_from_other_address{0};

    // Shared with the test thread; guarded by `mutex`.
    mutable std::mutex mutex;
    std::map<std::pair<std::string, int>, std::shared_ptr<const CompiledScript>> scripts;
    std::shared_ptr<const CompiledScript> default_script;
    std::chrono::milliseconds reply_delay{0};
    std::vector<Recorded> received;
    std::atomic<bool> held{false}; // no reply goes out while set
    std::size_t in_flight = 0;     // questions whose reply has not gone out
    std::size_t in_flight_peak = 0;

    // Owned by the loop thread alone.
    std::map<uint64_t, Connection> connections;
    uint64_t next_connection = 1;
    std::vector<PendingReply> pending; // a heap ordered by DueLater
    uint64_t next_sequence = 0;

    Impl(std::string addr, uint16_t requested_port);
    void bind_sockets(uint16_t requested_port);
    void run();
    int poll_timeout() const;
    void read_udp();
    void accept_connections();
    void read_connection(uint64_t id, Connection& conn);
    void handle_query(const uint8_t* data, std::size_t size, bool tcp, const SockAddr& from,
                      uint64_t connection);
    void schedule(Clock::time_point due, bool tcp, const SockAddr& to, uint64_t connection,
                  std::vector<uint8_t> bytes, bool from_other_address = false,
                  bool answers_question = false, bool piece = false);
    Clock::time_point schedule_pieces(Clock::time_point due, uint64_t connection,
                                      const std::vector<uint8_t>& message, bool answers_question);
    void send_due_replies();
    void send_from_other_address(const PendingReply& reply) const;
    static void flush(Connection& conn);
};

ScriptedDnsServer::Impl::Impl(std::string addr, uint16_t requested_port)
    : address(std::move(addr)), default_script(compile(Script{})) {
    bind_sockets(requested_port);
    wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) {
        throw_errno("eventfd");
    }
}

void ScriptedDnsServer::Impl::bind_sockets(uint16_t requested_port) {
    SockAddr local = parse_address(address, requested_port);
    // With port 0 the kernel picks a free UDP port, which may be taken for TCP;
    // then start over with another one.
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        Fd udp_socket(::socket(local.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!udp_socket.valid()) {
            throw_errno("UDP socket");
        }
        local.set_port(requested_port);
        if (::bind(udp_socket.get(), local.get(), local.length) != 0) {
            throw_errno("cannot bind UDP " + address + " port " + std::to_string(requested_port));
        }
        SockAddr bound;
        bound.length = sizeof(bound.storage);
        if (::getsockname(udp_socket.get(), bound.get(), &bound.length) != 0) {
            throw_errno("getsockname");
        }
        local.set_port(bound.port());

        Fd tcp_socket(::socket(local.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!tcp_socket.valid()) {
            throw_errno("TCP socket");
        }
        const int on = 1;
        ::setsockopt(tcp_socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(tcp_socket.get(), local.get(), local.length) != 0) {
            if (errno == EADDRINUSE && requested_port == 0) {
                continue;
            }
            throw_errno("cannot bind TCP " + address + " port " + std::to_string(bound.port()));
        }
        if (::listen(tcp_socket.get(), kListenBacklog) != 0) {
            throw_errno("listen");
        }
        udp = std::move(udp_socket);
        listener = std::move(tcp_socket);
        port = bound.port();
        return;
    }
    throw std::runtime_error("ScriptedDnsServer: no port free for both UDP and TCP on " + address);
}

int ScriptedDnsServer::Impl::poll_timeout() const {
    if (pending.empty() || held.load()) {
        return -1;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
}

void ScriptedDnsServer::Impl::run() {
    std::vector<pollfd> fds;
    std::vector<uint64_t> polled_connections;
    while (!stopping.load()) {
        fds.clear();
        polled_connections.clear();
        fds.push_back({wake.get(), POLLIN, 0});
        fds.push_back({udp.get(), POLLIN, 0});
        fds.push_back({listener.get(), POLLIN, 0});
        for (const auto& [id, conn] : connections) {
            short events = conn.peer_closed ? 0 : POLLIN;
            if (conn.out_sent < conn.out.size()) {
                events = static_cast<short>(events | POLLOUT);
            }
            fds.push_back({conn.fd.get(), events, 0});
            polled_connections.push_back(id);
        }

        const int ready = ::poll(fds.data(), fds.size(), poll_timeout());
        if (ready < 0 && errno != EINTR) {
            std::perror("ScriptedDnsServer: poll");
            return;
        }
        if (ready > 0) {
            if ((fds[0].revents & POLLIN) != 0) {
                uint64_t value = 0;
                static_cast<void>(::read(wake.get(), &value, sizeof(value)));
            }
            if (stopping.load()) {
                return;
            }
            if (fds[1].revents != 0) {
                read_udp();
            }
            if (fds[2].revents != 0) {
                accept_connections();
            }
            for (std::size_t i = 0; i < polled_connections.size(); ++i) {
                const short revents = fds[i + 3].revents;
                auto it = connections.find(polled_connections[i]);
                if (revents == 0 || it == connections.end()) {
                    continue;
                }
                Connection& conn = it->second;
                if ((revents & POLLERR) != 0) {
                    conn.broken = true;
                    continue;
                }
                if (!conn.peer_closed && (revents & (POLLIN | POLLHUP)) != 0) {
                    read_connection(it->first, conn);
                }
                if ((revents & POLLHUP) != 0 && conn.peer_closed) {
                    conn.broken = true; // both directions are gone
                }
                if ((revents & POLLOUT) != 0) {
                    flush(conn);
                }
            }
        }
        send_due_replies();
        std::erase_if(connections, [](const auto& entry) { return entry.second.finished(); });
    }
}

void ScriptedDnsServer::Impl::read_udp() {
    std::vector<uint8_t> buffer(kMaxDatagram);
    for (;;) {
        SockAddr from;
        from.length = sizeof(from.storage);
        const ssize_t n =
            ::recvfrom(udp.get(), buffer.data(), buffer.size(), 0, from.get(), &from.length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // EAGAIN, or an error we can't act on
        }
        handle_query(buffer.data(), static_cast<std::size_t>(n), false, from, 0);
    }
}

void ScriptedDnsServer::Impl::accept_connections() {
    for (;;) {
        Fd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        // Each piece of a reply written in pieces goes out as its own segment.
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        Connection conn;
        conn.fd = std::move(fd);
        connections.emplace(next_connection++, std::move(conn));
    }
}

void ScriptedDnsServer::Impl::read_connection(uint64_t id, Connection& conn) {
    uint8_t chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(conn.fd.get(), chunk, sizeof(chunk), 0);
        if (n > 0) {
            conn.in.insert(conn.in.end(), chunk, chunk + n);
            continue;
        }
        if (n == 0) {
            conn.peer_closed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            conn.broken = true;
        }
        break;
    }

    // Each message is a 2-byte big-endian length and that many bytes; a message
    // may arrive in pieces, and several may arrive at once.
    std::size_t consumed = 0;
    while (conn.in.size() - consumed >= 2) {
        const std::size_t length =
            (std::size_t{conn.in[consumed]} << 8) | std::size_t{conn.in[consumed + 1]};
        if (conn.in.size() - consumed - 2 < length) {
            break;
        }
        handle_query(conn.in.data() + consumed + 2, length, true, SockAddr{}, id);
        consumed += 2 + length;
    }
    conn.in.erase(conn.in.begin(), conn.in.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void ScriptedDnsServer::Impl::handle_query(const uint8_t* data, std::size_t size, bool tcp,
                                           const SockAddr& from, uint64_t connection) {
    // The loop thread must survive anything a query leads to; a failure here
    // costs one reply, which the test will notice.
    try {
        ldns_pkt* raw = nullptr;
        const ldns_status status = ldns_wire2pkt(&raw, data, size);
        const PktPtr query(raw);
        if (status != LDNS_STATUS_OK) {
            return; // not recorded: there is no question to record
        }
        const ldns_rr* question = ldns_rr_list_rr(ldns_pkt_question(query.get()), 0);
        if (ldns_pkt_qr(query.get()) || question == nullptr) {
            return; // a response, or nothing asked: not a query
        }

        Recorded record;
        const CString name(ldns_rdf2str(ldns_rr_owner(question)));
        const ldns_rr_type type = ldns_rr_get_type(question);
        const CString type_name(ldns_rr_type2str(type));
        if (!name || !type_name) {
            throw std::bad_alloc();
        }
        record.query.name = name.get();
        record.query.type = type_name.get();
        record.query.tcp = tcp;
        record.query.recursion_desired = ldns_pkt_rd(query.get());
        record.query.dnssec_ok = ldns_pkt_edns_do(query.get());
        record.query.id = ldns_pkt_id(query.get());
        record.query.received_at = Clock::now();
        if (tcp) {
            SockAddr peer;
            peer.length = sizeof(peer.storage);
            if (::getpeername(connections.at(connection).fd.get(), peer.get(), &peer.length) == 0) {
                record.query.source_port = peer.port();
            }
        } else {
            record.query.source_port = from.port();
        }
        record.name_key = name_key(record.query.name);
        record.type = static_cast<int>(type);

        std::shared_ptr<const CompiledScript> script;
        std::chrono::milliseconds delay{0};
        {
            const std::lock_guard lock(mutex);
            auto it = scripts.find({record.name_key, record.type});
            if (it == scripts.end()) {
                it = scripts.find({record.name_key, kAnyType});
            }
            script = it != scripts.end() ? it->second : default_script;
            delay = script->delay + reply_delay;
            received.push_back(std::move(record));
        }

        if (script->action == Action::NoReply) {
            return;
        }
        if (script->drop_unknown_edns_version && ldns_pkt_edns(query.get()) &&
            ldns_pkt_edns_version(query.get()) > 0) {
            return;
        }
        if (tcp && script->drop_tcp) {
            connections.at(connection).broken = true;
            return;
        }
        const std::vector<uint8_t> reply =
            script->action == Action::Malformed
                ? malformed_reply(ldns_pkt_id(query.get()))
                : encode_reply(query.get(), question, *script, tcp,
                               Echo{.swap_case = script->swap_question_case});

        // Messages go out in this order; over TCP in pieces, each message's
        // pieces after the previous message's.
        Clock::time_point due = Clock::now() + delay;
        const auto send = [&](std::vector<uint8_t> bytes, bool answers_question) {
            if (tcp && script->tcp_in_pieces) {
                due = schedule_pieces(due, connection, bytes, answers_question);
                return;
            }
            schedule(due, tcp, from, connection, std::move(bytes),
                     !tcp && answers_question && script->reply_from_other_address,
                     answers_question);
        };
        if (script->wrong_id_first) {
            send(with_other_id(as_nxdomain(reply)), false);
        }
        if (script->malformed_first) {
            send(malformed_reply(ldns_pkt_id(query.get())), false);
        }
        // A malformed reply has no question to get wrong.
        if (script->wrong_question_first && script->action != Action::Malformed) {
            send(as_nxdomain(encode_reply(query.get(), question, *script, tcp,
                                          Echo{.name = "wrong.invalid."})),
                 false);
        }
        if (script->other_class_first && script->action != Action::Malformed) {
            send(as_nxdomain(encode_reply(query.get(), question, *script, tcp,
                                          Echo{.rr_class = LDNS_RR_CLASS_CH})),
                 false);
        }
        {
            const std::lock_guard lock(mutex);
            in_flight_peak = std::max(in_flight_peak, ++in_flight);
        }
        note_process_in_flight(+1);
        send(reply, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ScriptedDnsServer: dropped a query: %s\n", e.what());
    }
}

void ScriptedDnsServer::Impl::schedule(Clock::time_point due, bool tcp, const SockAddr& to,
                                       uint64_t connection, std::vector<uint8_t> bytes,
                                       bool from_other_address, bool answers_question, bool piece) {
    PendingReply reply;
    reply.answers_question = answers_question;
    reply.piece = piece;
    reply.from_other_address = from_other_address;
    reply.due = due;
    reply.sequence = next_sequence++;
    reply.tcp = tcp;
    reply.destination = to;
    reply.connection = connection;
    reply.bytes = std::move(bytes);
    pending.push_back(std::move(reply));
    std::push_heap(pending.begin(), pending.end(), DueLater{});
    if (tcp) {
        ++connections.at(connection).replies_pending;
    }
}

// Schedules a TCP message, length prefix included, as pieces kPiecePause
// apart from `due` on; the real reply counts as sent with its last piece.
// Returns when the next message may start.
Clock::time_point ScriptedDnsServer::Impl::schedule_pieces(Clock::time_point due,
                                                           uint64_t connection,
                                                           const std::vector<uint8_t>& message,
                                                           bool answers_question) {
    std::vector<uint8_t> framed = {static_cast<uint8_t>(message.size() >> 8),
                                   static_cast<uint8_t>(message.size() & 0xff)};
    framed.insert(framed.end(), message.begin(), message.end());
    const std::vector<std::size_t> ends = piece_ends(framed.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        schedule(due, true, SockAddr{}, connection,
                 std::vector<uint8_t>(framed.begin() + static_cast<std::ptrdiff_t>(begin),
                                      framed.begin() + static_cast<std::ptrdiff_t>(end)),
                 false, answers_question && end == framed.size(), true);
        begin = end;
        due += kPiecePause;
    }
    return due;
}

// Sends a datagram from a socket bound to another loopback address, as a
// spoofed or misrouted reply would arrive. IPv4 only.
void ScriptedDnsServer::Impl::send_from_other_address(const PendingReply& reply) const {
    if (reply.destination.family() != AF_INET) {
        return;
    }
    Fd other(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    SockAddr local = parse_address("127.0.0.254", 0);
    if (!other.valid() || ::bind(other.get(), local.get(), local.length) != 0) {
        return;
    }
    if (::sendto(other.get(), reply.bytes.data(), reply.bytes.size(), 0, reply.destination.get(),
                 reply.destination.length) == static_cast<ssize_t>(reply.bytes.size())) {
        ++sent_from_other_address;
    }
}

void ScriptedDnsServer::Impl::send_due_replies() {
    if (held.load()) {
        return;
    }
    const Clock::time_point now = Clock::now();
    while (!pending.empty() && pending.front().due <= now) {
        std::pop_heap(pending.begin(), pending.end(), DueLater{});
        PendingReply reply = std::move(pending.back());
        pending.pop_back();
        if (reply.answers_question) {
            // Before it goes out, so the client can't ask again before the
            // count has dropped.
            const std::lock_guard lock(mutex);
            --in_flight;
            note_process_in_flight(-1);
        }
        if (!reply.tcp && reply.from_other_address) {
            send_from_other_address(reply);
            continue;
        }
        if (!reply.tcp) {
            // A lost datagram is what UDP allows; the test sees it as a timeout.
            static_cast<void>(::sendto(udp.get(), reply.bytes.data(), reply.bytes.size(), 0,
                                       reply.destination.get(), reply.destination.length));
            continue;
        }
        const auto it = connections.find(reply.connection);
        if (it == connections.end()) {
            continue;
        }
        Connection& conn = it->second;
        --conn.replies_pending;
        if (conn.broken) {
            continue;
        }
        if (!reply.piece) {
            const std::size_t length = reply.bytes.size();
            conn.out.push_back(static_cast<uint8_t>(length >> 8));
            conn.out.push_back(static_cast<uint8_t>(length & 0xff));
        }
        conn.out.insert(conn.out.end(), reply.bytes.begin(), reply.bytes.end());
        flush(conn);
    }
}

void ScriptedDnsServer::Impl::flush(Connection& conn) {
    while (conn.out_sent < conn.out.size()) {
        const ssize_t n = ::send(conn.fd.get(), conn.out.data() + conn.out_sent,
                                 conn.out.size() - conn.out_sent, MSG_NOSIGNAL);
        if (n > 0) {
            conn.out_sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                conn.broken = true;
            }
            return;
        }
    }
    conn.out.clear();
    conn.out_sent = 0;
}

// ---------------------------------------------------------------------------

ScriptedDnsServer::ScriptedDnsServer(std::string address, uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(address), port)) {
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

ScriptedDnsServer::~ScriptedDnsServer() {
    impl_->stopping.store(true);
    const uint64_t one = 1;
    static_cast<void>(::write(impl_->wake.get(), &one, sizeof(one)));
    impl_->thread.join();
}

const std::string& ScriptedDnsServer::address() const {
    return impl_->address;
}

uint16_t ScriptedDnsServer::port() const {
    return impl_->port;
}

std::string ScriptedDnsServer::endpoint() const {
    const bool ipv6 = impl_->address.find(':') != std::string::npos;
    return (ipv6 ? "[" + impl_->address + "]" : impl_->address) + ":" + std::to_string(impl_->port);
}

void ScriptedDnsServer::on(const std::string& name, const std::string& type, Script script) {
    auto key = std::make_pair(name_key(name), type_key(type));
    auto compiled = compile(script);
    const std::lock_guard lock(impl_->mutex);
    impl_->scripts[std::move(key)] = std::move(compiled);
}

void ScriptedDnsServer::set_default(Script script) {
    auto compiled = compile(script);
    const std::lock_guard lock(impl_->mutex);
    impl_->default_script = std::move(compiled);
}

void ScriptedDnsServer::set_reply_delay(std::chrono::milliseconds delay) {
    const std::lock_guard lock(impl_->mutex);
    impl_->reply_delay = delay;
}

void ScriptedDnsServer::hold_replies() {
    impl_->held.store(true);
}

void ScriptedDnsServer::release_replies() {
    impl_->held.store(false);
    const uint64_t one = 1;
    static_cast<void>(::write(impl_->wake.get(), &one, sizeof(one)));
}

std::size_t ScriptedDnsServer::replies_from_other_address() const {
    return impl_->sent_from_other_address.load();
}

std::vector<ReceivedQuery> ScriptedDnsServer::queries() const {
    const std::lock_guard lock(impl_->mutex);
    std::vector<ReceivedQuery> result;
    result.reserve(impl_->received.size());
    for (const auto& record : impl_->received) {
        result.push_back(record.query);
    }
    return result;
}

std::size_t ScriptedDnsServer::count(const std::string& name, const std::string& type) const {
    const std::string key = name_key(name);
    const int wanted = type_key(type);
    const std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(
        std::count_if(impl_->received.begin(), impl_->received.end(), [&](const Recorded& r) {
            return r.name_key == key && (wanted == kAnyType || r.type == wanted);
        }));
}

std::size_t ScriptedDnsServer::max_in_flight_in_process() {
    return process_in_flight_peak().load();
}

void ScriptedDnsServer::clear_in_flight_peak_in_process() {
    process_in_flight_peak().store(process_in_flight().load());
}

std::size_t ScriptedDnsServer::max_in_flight() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->in_flight_peak;
}

void ScriptedDnsServer::clear_queries() {
    const std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
    impl_->in_flight_peak = impl_->in_flight;
}

} // namespace quorvane::testing
