#pragma once
// A scripted DNS server for tests. It binds one loopback address and port for
// both UDP and TCP and answers each question from a table set by the test.
// Every query it receives is recorded, so a test can assert what was sent.
//
// Thread safety: all public operations may be called from any thread while the
// server runs; the server answers on its own thread. Delayed replies never block
// other queries: each reply is scheduled, not slept on.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::testing {

// What the server does with a question.
enum class Action {
    Answer,                 // RCODE NOERROR with the given sections (possibly empty)
    NxDomain,               // RCODE NXDOMAIN (authority section as given)
    ServFail,               // RCODE SERVFAIL
    Refused,                // RCODE REFUSED
    NoReply,                // drop the query: never answer
    Malformed,              // reply with the query's ID followed by bytes that do not parse
    FormErrWithoutQuestion, // RCODE FORMERR and no question section, as servers
                            // answer a query they cannot parse (EDNS, say)
};

struct Script {
    Action action = Action::Answer;
    // Records in master-file form, e.g. "www.example. 300 IN A 192.0.2.1".
    // Replies are name-compressed, so an owner equal to the question's name
    // comes back in the question's case.
    // The {} initialisers let tests name only the fields they set
    // (Script{.action = Action::NxDomain}) without -Wmissing-field-initializers.
    std::vector<std::string> answer{};
    std::vector<std::string> authority{};
    std::vector<std::string> additional{};
    // The AA bit: off for a referral, which hands the question on.
    bool authoritative = true;
    // Wait this long before replying (per reply; other queries go on meanwhile).
    std::chrono::milliseconds delay{0};
    // Over UDP, reply with TC set and empty sections; over TCP, answer in full.
    bool truncate_udp = false;
    // Before the real reply, first send a reply with a different ID. Decoys
    // say NXDOMAIN, so a client that took one would show it.
    bool wrong_id_first = false;
    // Before the real reply, first send a reply (NXDOMAIN) whose question is a
    // different name.
    bool wrong_question_first = false;
    // Before the real reply, first send bytes with the query's ID that do not
    // parse (a forger who guessed the ID).
    bool malformed_first = false;
    // Over UDP, send the reply from another loopback address (127.0.0.254)
    // instead of the one asked: a reply a client must not accept.
    bool reply_from_other_address = false;
    // Over TCP, close the connection without replying (no TCP service).
    bool drop_tcp = false;
    // Before the real reply, first send a reply (NXDOMAIN) with the query's ID,
    // name and type but class CH.
    bool other_class_first = false;
    // Echo the question's name with the case of every ASCII letter swapped, as
    // servers that lower-case names or echo a mixed-case query differently do.
    // Owners equal to the name are compressed to it, so they come back swapped
    // too.
    bool swap_question_case = false;
    // Over TCP, write every message (decoys too) in pieces a short pause
    // apart: each of the two length bytes on its own, then the body in three
    // parts, the first ending inside the header.
    bool tcp_in_pieces = false;
    // EDNS, as the server treats it. By default a query of an EDNS version
    // above 0 gets BADVERS (version 0, no records) and a reply carries none
    // of the query's options and none of its flags but DO; these plant the
    // faults of servers that answer an unknown version as if it were 0, echo
    // unknown options or echo the unassigned flags (the Z bits).
    bool ignore_edns_version = false;
    // A query with an EDNS version above 0 is dropped, never answered (as
    // some servers and middleboxes do).
    bool drop_unknown_edns_version = false;
    bool echo_edns_options = false;
    bool echo_edns_flags = false;
    // The UDP payload size the reply's OPT record offers; 0: 1232.
    uint16_t edns_payload = 0;
    // Answer NXDOMAIN (and nothing else) when the question's name has a
    // capital letter, as a server that compares names by their case does.
    bool nxdomain_for_capitals = false;
    // A query with EDNS gets, instead of its answer, FORMERR with no OPT
    // record (as a server without EDNS answers), or REFUSED.
    bool formerr_on_edns = false;
    bool refused_on_edns = false;
    // A reply truncated over UDP (truncate_udp, or too big) leaves its OPT
    // record out.
    bool truncated_without_edns = false;
};

struct ReceivedQuery {
    std::string name; // as received, absolute with trailing dot, case kept
    std::string type; // mnemonic, e.g. "A", "DNSKEY"
    bool tcp = false;
    bool recursion_desired = false;
    bool dnssec_ok = false; // EDNS0 DO bit
    uint16_t id = 0;
    uint16_t source_port = 0;
    std::chrono::steady_clock::time_point received_at{};
};

class ScriptedDnsServer {
public:
    // Binds UDP and TCP on address:port (port 0 picks a free port, the same for
    // both) and starts answering. Throws std::runtime_error when it can't bind.
    explicit ScriptedDnsServer(std::string address = "127.0.0.1", uint16_t port = 0);
    ~ScriptedDnsServer();
    ScriptedDnsServer(const ScriptedDnsServer&) = delete;
    ScriptedDnsServer& operator=(const ScriptedDnsServer&) = delete;

    const std::string& address() const;
    uint16_t port() const;
    // "address:port", or "[address]:port" for IPv6.
    std::string endpoint() const;

    // Script the answer for (name, type). Names match without regard to case
    // and with or without a trailing dot. The type "*" matches every type.
    void on(const std::string& name, const std::string& type, Script script);
    // What unmatched questions get; by default an empty NOERROR answer.
    void set_default(Script script);
    // Extra delay added to every reply (used by benchmarks).
    void set_reply_delay(std::chrono::milliseconds delay);
    // While held, no reply goes out: questions are recorded and their replies
    // wait, in flight, until released (then each goes when due). Lets a test
    // have several questions waiting at once whatever the machine's load.
    void hold_replies();
    void release_replies();

    std::vector<ReceivedQuery> queries() const;
    // Replies actually sent from the other loopback address (see
    // Script::reply_from_other_address); a test of that case checks it, so it
    // can't pass without the reply having been sent.
    std::size_t replies_from_other_address() const;
    // Queries for (name, type); name matched as in on(); type "*" counts every type.
    std::size_t count(const std::string& name, const std::string& type = "*") const;
    // The most questions that were ever waiting for their reply at once: a
    // question counts from its arrival until its reply goes out (a question
    // never answered, by NoReply or a dropped TCP connection, does not count).
    // A client never has fewer in flight than the server sees waiting.
    std::size_t max_in_flight() const;
    // The same over every server of this process at once, and its reset.
    static std::size_t max_in_flight_in_process();
    static void clear_in_flight_peak_in_process();
    // Forgets the recorded queries and the in-flight peak.
    void clear_queries();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvane::testing
