#pragma once
// DNS messages: a question put on the wire, and what the bytes of a reply to
// it mean. Pure: no sockets, no clock, no shared state; every function may be
// called from any thread and takes bytes that may be anything.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::dns {

// The outcome of one resolution, or of one reply judged on its own.
struct Outcome {
    // NotAsked: the question could not be put (an invalid name, an unknown
    // type) and nothing was sent; message says why. Stopped: the caller's stop
    // request ended the resolution before it had an outcome.
    enum class Status { Answer, NxDomain, Timeout, Failure, NotAsked, Stopped };
    Status status = Status::Failure;
    // Answer: the record texts of the requested type at the queried name (after
    // following any CNAME chain in the answer section), in answer order;
    // possibly empty.
    std::vector<std::string> records;
    // Failure and NotAsked: what happened, for the user.
    std::string message;
    // Failure: no server answered at all, each one failing at the network
    // (the connection refused, the host unreachable): the question never
    // reached a server that could have given an error of its own.
    bool network = false;
    // Answer with an empty answer section, without AA, whose authority
    // section hands the question on (a referral: one zone's NS set and no
    // SOA): the zone it hands it to ("com.", lower case, absolute) and the
    // smallest TTL of that zone's NS records, in seconds. Empty for every
    // other reply, an authoritative empty answer included.
    std::string referral_zone{};
    std::uint32_t referral_ttl = 0;
};

// One record set of an answer section: records of one owner and type (and,
// for RRSIG, covered type), in order of first appearance, and the smallest
// TTL among them (the set's TTL: RFC 2181 5.2 gives a set one TTL).
struct RecordSet {
    std::string owner;
    std::string type;
    std::vector<std::string> records;
    std::uint32_t ttl = 0;
};

// How a message that arrived relates to a question that was sent.
enum class ReplyMatch {
    Reply,     // a response with the query's ID that answers the question
    Foreign,   // too short, another ID, not a response, or another question
    Malformed, // the query's ID, but the bytes do not parse as a DNS message
};

// A question ready to be put on the wire: an absolute name (non-ASCII names
// in their A-label form) and a record type, class IN. Movable, not copyable.
class Question {
public:
    // A question for name (as typed; always taken as absolute) and type (a
    // mnemonic such as "A", "PTR"), of class IN or, with chaos, CH (the
    // class of a server's names about itself: version.bind). When it can't
    // be put, error() says why.
    Question(const std::string& name, const std::string& type, bool chaos = false);
    ~Question();
    Question(Question&&) noexcept;
    Question& operator=(Question&&) noexcept;

    // Non-empty when the question can't be put: nothing may be sent then.
    const std::string& error() const { return error_; }
    // "example.com. IN A" (the name as it goes on the wire).
    const std::string& text() const { return text_; }
    // Whether it asks for a CNAME (whose answers are not followed).
    bool asks_cname() const;

    // The query message with recursion desired and EDNS0 advertising
    // payload bytes (with the DO bit when dnssec_ok). Empty when it can't be
    // built (a question with an error).
    std::vector<uint8_t> query(uint16_t id, uint16_t payload, bool dnssec_ok) const;
    // The same with recursion desired only when asked, and no EDNS at all
    // when payload is 0 (dnssec_ok is then ignored).
    std::vector<uint8_t> query(uint16_t id, uint16_t payload, bool dnssec_ok,
                               bool recursion_desired) const;
    // What else an EDNS query may carry, as a server's tests put it: another
    // EDNS version, flags beyond DO (the Z bits), an option (its code, with no
    // data; 0 for none).
    struct EdnsExtras {
        uint8_t version = 0;
        uint16_t flags = 0;
        uint16_t option = 0;
    };
    std::vector<uint8_t> query(uint16_t id, uint16_t payload, bool dnssec_ok,
                               bool recursion_desired, const EdnsExtras& extras) const;

    // Whether bytes are the reply to this question sent with id. Unless
    // accept_failure_without_question is false, a failure reply (other than
    // NXDOMAIN) with the right ID and no question section counts as the reply:
    // servers answer a query they cannot parse (one with EDNS, say) with
    // FORMERR and no question, and that server has then failed fast rather
    // than stayed silent. NXDOMAIN, a verdict on the name, must name the
    // question.
    ReplyMatch match(const std::vector<uint8_t>& bytes, uint16_t id,
                     bool accept_failure_without_question = true) const;

    // For bytes that match() took as the reply:
    // whether the server set TC (the answer did not fit);
    static bool truncated(const std::vector<uint8_t>& bytes);
    // what it says: an answer (the records of the asked type at the name,
    // following a CNAME chain in the answer section for every type but CNAME),
    // NXDOMAIN, or a Failure whose message continues a server's name
    // (" answered SERVFAIL", ": CNAME chain in the answer loops or is too long");
    Outcome judge(const std::vector<uint8_t>& bytes) const;
    // one section as record sets, in order; empty when it doesn't parse.
    enum class Section { Answer, Authority, Additional };
    static std::vector<RecordSet> section_sets(const std::vector<uint8_t>& bytes, Section section);
    static std::vector<RecordSet> answer_sets(const std::vector<uint8_t>& bytes) {
        return section_sets(bytes, Section::Answer);
    }
    // its header as a server's behaviour shows in it; no value when the bytes
    // don't parse.
    struct Header {
        std::string rcode;                // "NOERROR", "REFUSED", "BADVERS", ...
        bool authoritative = false;       // AA
        bool recursion_available = false; // RA
        bool edns = false;                // an OPT record came back
        // With edns, what the OPT record says: its version, the UDP payload
        // size the server offers, its flags beyond DO (the Z bits) and the
        // codes of its options, in order.
        uint8_t edns_version = 0;
        uint16_t edns_payload = 0;
        uint16_t edns_flags = 0;
        std::vector<uint16_t> edns_options{};
        // The question section's name as the reply writes it (letter case
        // kept, absolute); empty when it has none.
        std::string question{};
    };
    static std::optional<Header> header(const std::vector<uint8_t>& bytes);

private:
    struct Wire;
    std::unique_ptr<Wire> wire_;
    std::string error_;
    std::string text_;
};

// Interprets the bytes of a reply to name/type the way a resolution does once
// a reply's ID has matched: its question must match, then it is an answer,
// NXDOMAIN or a failure with a message. Never throws; bytes may be anything.
Outcome interpret_reply(const std::vector<uint8_t>& bytes, const std::string& name,
                        const std::string& type);

} // namespace quorvane::dns
