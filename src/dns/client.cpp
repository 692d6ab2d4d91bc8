#include "dns/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dns/ldns_ptr.h"
#include "dns/names.h"
#include "dns/record_text.h"

namespace quorvane::dns {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t EDNS_PAYLOAD = 1232;
constexpr std::size_t MAX_MESSAGE = 65535;
constexpr int MAX_CHAIN = 16;

// ---- sockets ------------------------------------------------------------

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

struct SockAddr {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

std::optional<SockAddr> to_sockaddr(const Server& server) {
    SockAddr out;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (inet_pton(AF_INET, server.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(server.port);
        out.length = sizeof(sockaddr_in);
        return out;
    }
    // An IPv6 address may carry a zone, by interface name or index
    // (fe80::1%eth0), as link-local resolvers in resolv.conf do.
    const auto percent = server.address.find('%');
    const std::string bare = server.address.substr(0, percent);
    uint32_t scope = 0;
    if (percent != std::string::npos) {
        const std::string zone = server.address.substr(percent + 1);
        scope = if_nametoindex(zone.c_str());
        if (scope == 0 && !zone.empty() && zone.size() < 10 &&
            std::all_of(zone.begin(), zone.end(), ::isdigit)) {
            scope = static_cast<uint32_t>(std::stoul(zone));
        }
        if (scope == 0) {
            return std::nullopt;
        }
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (inet_pton(AF_INET6, bare.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_scope_id = scope;
        v6->sin6_port = htons(server.port);
        out.length = sizeof(sockaddr_in6);
        return out;
    }
    return std::nullopt;
}

int millis_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Round up so a poll never returns just before the deadline and spins.
    return left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
}

// Waits for events on fd until the deadline; false on timeout.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd pfd{fd, events, 0};
        const int timeout = millis_until(deadline);
        const int rc = ::poll(&pfd, 1, timeout);
        if (rc > 0) {
            return true;
        }
        if (rc == 0 || (rc < 0 && errno != EINTR)) {
            if (Clock::now() >= deadline || rc < 0) {
                return false;
            }
        }
    }
}

// strerror may share one buffer between threads; the GNU strerror_r doesn't.
std::string errno_text(int err) {
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer);
}

uint16_t random_id() {
    uint16_t id = 0;
    while (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
    }
    return id;
}

// ---- messages -----------------------------------------------------------

struct Question {
    const ldns_rdf* name;
    ldns_rr_type type;
    // Whether a failure reply without a question section is taken as the
    // server's reply (see question_matches).
    bool accept_failure_without_question = true;
};

std::vector<uint8_t> build_query(const Question& q, uint16_t id, bool dnssec_ok) {
    PacketPtr pkt(ldns_pkt_query_new(ldns_rdf_clone(q.name), q.type, LDNS_RR_CLASS_IN, LDNS_RD));
    if (!pkt) {
        return {};
    }
    ldns_pkt_set_id(pkt.get(), id);
    ldns_pkt_set_edns_udp_size(pkt.get(), EDNS_PAYLOAD);
    if (dnssec_ok) {
        ldns_pkt_set_edns_do(pkt.get(), true);
    }
    uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, pkt.get(), &size) != LDNS_STATUS_OK) {
        return {};
    }
    MallocPtr<uint8_t> owned(wire);
    return std::vector<uint8_t>(wire, wire + size);
}

// Whether a reply (its ID already matched) answers question q. Unless q says
// otherwise, a failure reply without a question section counts too: servers
// answer a query they cannot parse (one with EDNS, say) with FORMERR and no
// question, and that server has then failed fast rather than stayed silent.
// NXDOMAIN, a verdict on the name, must name the question.
bool question_matches(const ldns_pkt* reply, const Question& q) {
    if (!ldns_pkt_qr(reply)) {
        return false;
    }
    const ldns_rr_list* question = ldns_pkt_question(reply);
    const std::size_t asked = question ? ldns_rr_list_rr_count(question) : 0;
    const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(reply);
    if (asked == 0 && q.accept_failure_without_question && rcode != LDNS_RCODE_NOERROR &&
        rcode != LDNS_RCODE_NXDOMAIN) {
        return true;
    }
    if (asked != 1) {
        return false;
    }
    const ldns_rr* rr = ldns_rr_list_rr(question, 0);
    return ldns_rr_get_type(rr) == q.type && ldns_rr_get_class(rr) == LDNS_RR_CLASS_IN &&
           ldns_dname_compare(ldns_rr_owner(rr), q.name) == 0;
}

// Parses a reply of at least 12 bytes; null when it does not parse. The
// additional section is left unread (its count is set to zero in place):
// nothing here uses it, and ldns leaks a TSIG record when a reply carries more
// than one there.
PacketPtr parse_reply(uint8_t* wire, std::size_t size) {
    wire[10] = 0;
    wire[11] = 0;
    ldns_pkt* raw = nullptr;
    if (ldns_wire2pkt(&raw, wire, size) != LDNS_STATUS_OK) {
        return nullptr;
    }
    return PacketPtr(raw);
}

uint16_t wire_id(const uint8_t* data) {
    return static_cast<uint16_t>((data[0] << 8) | data[1]);
}

// ---- one exchange with one server ---------------------------------------

struct Exchange {
    enum class Status { Reply, Timeout, Failed };
    Status status = Status::Failed;
    PacketPtr reply;
    std::string error;
};

Exchange failed(std::string error) {
    return {Exchange::Status::Failed, nullptr, std::move(error)};
}
Exchange timed_out() {
    return {Exchange::Status::Timeout, nullptr, {}};
}

// Sends the query over UDP from a fresh socket (so a fresh random source port)
// connected to the server, and waits for the matching reply. Datagrams with
// another ID or question are ignored; the connected socket already drops those
// from other addresses.
Exchange udp_exchange(const SockAddr& to, const std::vector<uint8_t>& query, uint16_t id,
                      const Question& q, Clock::time_point deadline) {
    Socket sock(::socket(to.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
        return failed(errno_text(errno));
    }
    if (::connect(sock.fd(), to.get(), to.length) != 0) {
        return failed(errno_text(errno));
    }
    if (::send(sock.fd(), query.data(), query.size(), 0) < 0) {
        return failed(errno_text(errno));
    }
    std::vector<uint8_t> buffer(MAX_MESSAGE);
    for (;;) {
        if (!wait_for(sock.fd(), POLLIN, deadline)) {
            return timed_out();
        }
        const ssize_t n = ::recv(sock.fd(), buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return failed(errno_text(errno));
        }
        if (n < 12 || wire_id(buffer.data()) != id) {
            continue; // not a reply to this query
        }
        PacketPtr reply = parse_reply(buffer.data(), static_cast<std::size_t>(n));
        if (!reply) {
            return failed("malformed reply");
        }
        if (!question_matches(reply.get(), q)) {
            continue;
        }
        return {Exchange::Status::Reply, std::move(reply), {}};
    }
}

bool send_all(int fd, const uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLOUT, deadline)) {
            return false;
        }
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; 0 on success, else an errno value (ETIMEDOUT for
// the deadline, ECONNRESET for a closed connection).
int recv_all(int fd, uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!wait_for(fd, POLLIN, deadline)) {
            return ETIMEDOUT;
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

Exchange tcp_exchange(const SockAddr& to, const std::vector<uint8_t>& query, uint16_t id,
                      const Question& q, Clock::time_point deadline) {
    Socket sock(::socket(to.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.valid()) {
        return failed(errno_text(errno));
    }
    if (::connect(sock.fd(), to.get(), to.length) != 0) {
        if (errno != EINPROGRESS) {
            return failed("TCP: " + errno_text(errno));
        }
        if (!wait_for(sock.fd(), POLLOUT, deadline)) {
            return timed_out();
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
    if (!send_all(sock.fd(), framed.data(), framed.size(), deadline)) {
        return Clock::now() >= deadline ? timed_out() : failed("TCP: " + errno_text(errno));
    }
    std::array<uint8_t, 2> prefix{};
    if (int err = recv_all(sock.fd(), prefix.data(), prefix.size(), deadline); err != 0) {
        return err == ETIMEDOUT ? timed_out() : failed("TCP: " + errno_text(err));
    }
    const std::size_t length = static_cast<std::size_t>((prefix[0] << 8) | prefix[1]);
    std::vector<uint8_t> buffer(length);
    if (int err = recv_all(sock.fd(), buffer.data(), length, deadline); err != 0) {
        return err == ETIMEDOUT ? timed_out() : failed("TCP: " + errno_text(err));
    }
    if (length < 12 || wire_id(buffer.data()) != id) {
        return failed("TCP reply does not match the query");
    }
    PacketPtr reply = parse_reply(buffer.data(), length);
    if (!reply) {
        return failed("malformed reply over TCP");
    }
    if (!question_matches(reply.get(), q)) {
        return failed("TCP reply does not match the query");
    }
    return {Exchange::Status::Reply, std::move(reply), {}};
}

// The record texts of type q.type at q.name in the answer section, following a
// CNAME chain inside the answer (for CNAME questions, the CNAME itself).
// No value when the chain loops or runs too long.
std::optional<std::vector<std::string>> extract_answer(const ldns_pkt* reply, const Question& q) {
    const ldns_rr_list* answer = ldns_pkt_answer(reply);
    const std::size_t count = answer ? ldns_rr_list_rr_count(answer) : 0;
    const ldns_rdf* current = q.name;
    for (int hop = 0; hop <= MAX_CHAIN; ++hop) {
        std::vector<std::string> texts;
        const ldns_rdf* alias_target = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            const ldns_rr* rr = ldns_rr_list_rr(answer, i);
            if (ldns_rr_get_class(rr) != LDNS_RR_CLASS_IN ||
                ldns_dname_compare(ldns_rr_owner(rr), current) != 0) {
                continue;
            }
            if (ldns_rr_get_type(rr) == q.type) {
                texts.push_back(record_text(rr));
            } else if (ldns_rr_get_type(rr) == LDNS_RR_TYPE_CNAME && !alias_target &&
                       ldns_rr_rd_count(rr) == 1) {
                alias_target = ldns_rr_rdf(rr, 0);
            }
        }
        if (!texts.empty() || q.type == LDNS_RR_TYPE_CNAME || !alias_target) {
            return texts;
        }
        current = alias_target;
    }
    return std::nullopt;
}

std::string rcode_text(ldns_pkt_rcode rcode) {
    switch (rcode) {
    case LDNS_RCODE_FORMERR:
        return "FORMERR";
    case LDNS_RCODE_SERVFAIL:
        return "SERVFAIL";
    case LDNS_RCODE_NOTIMPL:
        return "NOTIMP";
    case LDNS_RCODE_REFUSED:
        return "REFUSED";
    default:
        return "RCODE " + std::to_string(static_cast<int>(rcode));
    }
}

Outcome failure(std::string message) {
    Outcome out;
    out.status = Outcome::Status::Failure;
    out.message = std::move(message);
    return out;
}

Outcome not_asked(std::string message) {
    Outcome out;
    out.status = Outcome::Status::NotAsked;
    out.message = std::move(message);
    return out;
}

// A question's name and type as the wire needs them, or why it can't be put.
struct PreparedQuestion {
    WireName name;
    ldns_rr_type type;
    std::string error; // set when the question can't be put

    Question question(bool accept_failure_without_question = true) const {
        return {name.rdf.get(), type, accept_failure_without_question};
    }
};

PreparedQuestion prepare_question(const std::string& name, const std::string& type) {
    PreparedQuestion out{make_wire_name(name), ldns_get_rr_type_by_name(type.c_str()), {}};
    if (!out.name.rdf) {
        out.error = out.name.error;
    } else if (out.type == 0) {
        out.error = "Unknown record type " + type;
    }
    return out;
}

// What one matching reply means: an answer, NXDOMAIN, or a failure of that
// server (its message follows the server's name).
Outcome judge_reply(const ldns_pkt* reply, const Question& q) {
    const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(reply);
    if (rcode == LDNS_RCODE_NXDOMAIN) {
        return {Outcome::Status::NxDomain, {}, {}};
    }
    if (rcode != LDNS_RCODE_NOERROR) {
        return failure(" answered " + rcode_text(rcode));
    }
    auto records = extract_answer(reply, q);
    if (!records) {
        return failure(": CNAME chain in the answer loops or is too long");
    }
    return {Outcome::Status::Answer, std::move(*records), {}};
}

Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// ---- servers and profiles -------------------------------------------------

std::string Server::text() const {
    if (port == 53) {
        return address;
    }
    if (address.find(':') != std::string::npos) {
        return "[" + address + "]:" + std::to_string(port);
    }
    return address + ":" + std::to_string(port);
}

std::optional<Server> parse_server(const std::string& text, uint16_t default_port) {
    auto parse_port = [](const std::string& s) -> std::optional<uint16_t> {
        if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), ::isdigit)) {
            return std::nullopt;
        }
        const unsigned long value = std::stoul(s);
        if (value == 0 || value > 65535) {
            return std::nullopt;
        }
        return static_cast<uint16_t>(value);
    };
    Server server{text, default_port};
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        server.address = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                return std::nullopt;
            }
            auto port = parse_port(text.substr(close + 2));
            if (!port) {
                return std::nullopt;
            }
            server.port = *port;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const auto colon = text.find(':');
        server.address = text.substr(0, colon);
        auto port = parse_port(text.substr(colon + 1));
        if (!port) {
            return std::nullopt;
        }
        server.port = *port;
    }
    if (!to_sockaddr(server)) {
        return std::nullopt;
    }
    return server;
}

ResolverProfile ResolverProfile::from_servers(const std::vector<std::string>& servers,
                                              double timeout, double lifetime,
                                              uint16_t default_port) {
    ResolverProfile profile;
    profile.timeout = timeout;
    profile.lifetime = lifetime;
    for (const auto& text : servers) {
        if (auto server = parse_server(text, default_port)) {
            profile.servers.push_back(*server);
        }
    }
    return profile;
}

ResolverProfile ResolverProfile::from_system(const std::string& resolv_conf_path, double timeout,
                                             double lifetime) {
    std::ifstream in(resolv_conf_path);
    if (!in) {
        throw ResolverConfigError("Could not read the resolver configuration " + resolv_conf_path +
                                  ": " + errno_text(errno));
    }
    ResolverProfile profile;
    profile.timeout = timeout;
    profile.lifetime = lifetime;
    std::vector<std::string> unusable;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword;
        std::string address;
        if (!(words >> keyword) || keyword != "nameserver" || !(words >> address)) {
            continue;
        }
        Server server{address, 53};
        if (to_sockaddr(server)) {
            profile.servers.push_back(server);
        } else {
            unusable.push_back(address);
        }
    }
    if (in.bad()) {
        throw ResolverConfigError("Could not read the resolver configuration " + resolv_conf_path);
    }
    if (profile.servers.empty() && !unusable.empty()) {
        std::string list;
        for (const auto& address : unusable) {
            list += (list.empty() ? "" : ", ") + address;
        }
        throw ResolverConfigError("The resolver configuration " + resolv_conf_path +
                                  " names no usable nameservers (not an address: " + list + ")");
    }
    if (profile.servers.empty()) {
        throw ResolverConfigError("The resolver configuration " + resolv_conf_path +
                                  " names no nameservers");
    }
    return profile;
}

// ---- resolution -------------------------------------------------------------

Outcome resolve(const ResolverProfile& profile, const std::string& name, const std::string& type) {
    const auto deadline = after(profile.lifetime);
    const PreparedQuestion prepared = prepare_question(name, type);
    if (!prepared.error.empty()) {
        return not_asked(prepared.error);
    }
    const Question q = prepared.question();
    const std::string question_text = take_string(ldns_rdf2str(q.name)) + " IN " + type;

    std::vector<std::string> failures;
    std::vector<Server> pending = profile.servers;
    while (!pending.empty()) {
        std::vector<Server> silent;
        for (const Server& server : pending) {
            if (Clock::now() >= deadline) {
                return {Outcome::Status::Timeout, {}, {}};
            }
            const auto to = to_sockaddr(server);
            if (!to) {
                failures.push_back(server.text() + ": not an address");
                continue;
            }
            const uint16_t id = random_id();
            const auto query = build_query(q, id, false);
            if (query.empty()) {
                return failure("Could not build a query for " + question_text);
            }
            const auto try_deadline = std::min(deadline, after(profile.timeout));
            Exchange ex = udp_exchange(*to, query, id, q, try_deadline);
            if (ex.status == Exchange::Status::Reply && ldns_pkt_tc(ex.reply.get())) {
                ex = tcp_exchange(*to, query, id, q, deadline);
            }
            if (ex.status == Exchange::Status::Timeout) {
                silent.push_back(server);
                continue;
            }
            if (ex.status == Exchange::Status::Failed) {
                failures.push_back(server.text() + ": " + ex.error);
                continue;
            }
            Outcome verdict = judge_reply(ex.reply.get(), q);
            if (verdict.status == Outcome::Status::Failure) {
                failures.push_back(server.text() + verdict.message);
                continue;
            }
            return verdict;
        }
        // Servers that stayed silent are asked again while the lifetime lasts;
        // those that failed fast are not.
        pending = std::move(silent);
        if (!pending.empty() && Clock::now() >= deadline) {
            return {Outcome::Status::Timeout, {}, {}};
        }
    }
    if (failures.empty()) {
        return failure("No nameservers to ask for " + question_text);
    }
    std::string message = "All nameservers failed to answer the query " + question_text + ": ";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        message += (i ? "; " : "") + failures[i];
    }
    return failure(message);
}

RawOutcome raw_query(const Server& server, const std::string& name, const std::string& type,
                     double timeout) {
    RawOutcome out;
    const auto deadline = after(timeout);
    const PreparedQuestion prepared = prepare_question(name, type);
    const auto to = to_sockaddr(server);
    if (!prepared.error.empty() || !to) {
        out.error =
            !prepared.error.empty() ? prepared.error : "Not a server address: " + server.address;
        return out;
    }
    // The one raw question takes only the reply that names it.
    const Question q = prepared.question(false);
    const uint16_t id = random_id();
    const auto query = build_query(q, id, true);
    Exchange ex = udp_exchange(*to, query, id, q, deadline);
    if (ex.status == Exchange::Status::Timeout) {
        out.error = "No reply from " + server.text() + " in time";
        return out;
    }
    if (ex.status == Exchange::Status::Failed) {
        out.error = server.text() + ": " + ex.error;
        return out;
    }
    if (ldns_pkt_tc(ex.reply.get())) {
        out.error = "Truncated reply from " + server.text() + ": the answer does not fit in UDP";
        return out;
    }
    const ldns_rr_list* answer = ldns_pkt_answer(ex.reply.get());
    const std::size_t count = answer ? ldns_rr_list_rr_count(answer) : 0;
    struct Key {
        const ldns_rdf* owner;
        ldns_rr_type type;
        ldns_rr_type covered;
    };
    std::vector<Key> keys;
    for (std::size_t i = 0; i < count; ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(answer, i);
        const ldns_rr_type t = ldns_rr_get_type(rr);
        ldns_rr_type covered = static_cast<ldns_rr_type>(0);
        if (t == LDNS_RR_TYPE_RRSIG && ldns_rr_rd_count(rr) > 0) {
            covered = ldns_rdf2rr_type(ldns_rr_rdf(rr, 0));
        }
        auto it = std::find_if(keys.begin(), keys.end(), [&](const Key& k) {
            return k.type == t && k.covered == covered &&
                   ldns_dname_compare(k.owner, ldns_rr_owner(rr)) == 0;
        });
        std::size_t index = static_cast<std::size_t>(it - keys.begin());
        if (it == keys.end()) {
            keys.push_back({ldns_rr_owner(rr), t, covered});
            out.answer.push_back({take_string(ldns_rdf2str(ldns_rr_owner(rr))), type_name(t), {}});
        }
        out.answer[index].records.push_back(record_text(rr));
    }
    out.ok = true;
    return out;
}

Outcome interpret_reply(const std::vector<uint8_t>& bytes, const std::string& name,
                        const std::string& type) {
    const PreparedQuestion prepared = prepare_question(name, type);
    if (!prepared.error.empty()) {
        return not_asked(prepared.error);
    }
    const Question q = prepared.question();
    if (bytes.size() < 12) {
        return failure("malformed reply");
    }
    std::vector<uint8_t> wire = bytes;
    PacketPtr reply = parse_reply(wire.data(), wire.size());
    if (!reply) {
        return failure("malformed reply");
    }
    if (!question_matches(reply.get(), q)) {
        return failure("reply does not match the query");
    }
    Outcome verdict = judge_reply(reply.get(), q);
    if (verdict.status == Outcome::Status::Failure) {
        verdict.message = "server" + verdict.message;
    }
    return verdict;
}

} // namespace quorvane::dns
