#pragma once
// Evidence: every exchange a run had with a server, kept so that the run can
// be graded again later with no network.
//
// A run that records hands each DNS exchange (the server, its port, UDP or
// TCP, the question and the reply's wire bytes, or that no reply came) and
// each HTTPS fetch (the request and its response, or the failure) to its
// Evidence as it ends. A run that replays gets them back instead of sending
// anything: an exchange is found by its key (server, port, transport and
// question), not by its place, so questions asked in another order, or on
// other threads, still get their replies; several exchanges with one key (a
// retry) are given back in the order they were recorded. A question the
// evidence does not hold gets no reply, with a cause that says so; it is
// never sent.
//
// The file is JSON (see to_text); load and parse refuse, with an
// EvidenceError naming the reason, anything that is not such a file.
//
// Thread safety: record and replay may be called from any number of threads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/https_fetch.h"

namespace quorvane::evidence {

// The version of the file's layout; a file of another is refused.
inline constexpr int FORMAT_VERSION = 1;

// A question as it went on the wire, with what decides which reply fits it.
struct Question {
    std::string name;         // absolute, lower case: "example.test."
    std::string type;         // "SOA", "TYPE65534"
    std::string klass = "IN"; // "IN", "CH"
    bool recursion_desired = false;
    bool checking_disabled = false;
    int edns_payload = -1; // the EDNS buffer size offered; -1: no EDNS
    bool dnssec_ok = false;
    // With EDNS, what a test of a server's EDNS puts beside: another version,
    // flags beyond DO, option codes.
    int edns_version = 0;
    int edns_flags = 0;
    std::vector<int> edns_options{};

    bool operator==(const Question&) const = default;
};

// One DNS exchange with one server.
struct Exchange {
    enum class Outcome { Reply, Timeout, Error };
    std::string server; // the address, "127.0.0.1", "::1"
    uint16_t port = 53;
    bool tcp = false;
    Question question;
    Outcome outcome = Outcome::Error;
    std::vector<uint8_t> reply; // Reply: the message as it came
    std::string error;          // Error: what happened
    // Reply: the address it came from when not the server's; empty when it
    // came from the server.
    std::string from{};
};

// One HTTPS fetch: where it went and what came back.
struct Fetch {
    std::string host;
    uint16_t port = 443;
    std::string path;
    std::vector<std::string> addresses;
    net::HttpsResponse response;
};

// What a run was, so that it can be run again: the program, the report, and
// the options that decide which servers were asked and how.
struct Run {
    std::string program;                // "quorvane-cli 1.4.0"
    std::string kind;                   // the report kind
    std::string domain;                 // as checked on the command line
    std::vector<std::string> selectors; // report dkim's own selectors
    std::int64_t time = 0;              // seconds since the epoch: the run's clock
    std::vector<std::string> primary;
    std::vector<std::string> fallback;
    std::vector<std::string> root_servers;
    std::string resolv_conf;
    // The servers resolv_conf named ("192.0.2.1:53"); empty when it named
    // none or could not be read.
    std::vector<std::string> system_servers;
    uint16_t discovered_port = 53;
    uint16_t system_port = 53;
    uint16_t https_port = 443;
    std::string ca_file;
    std::string trust_anchor;
};

// A whole evidence file.
struct Document {
    Run run;
    std::vector<Exchange> exchanges; // in the order they ended
    std::vector<Fetch> fetches;
};

// Why a file is no evidence: "not JSON: ...", "format 2 is not 1",
// "exchanges[3]: no \"server\"".
struct EvidenceError {
    std::string reason;
};

// The file's text: one JSON object, {"format": 1, "run": {...}, "exchanges":
// [...], "fetches": [...]}, indented by two spaces, members in that order.
std::string to_text(const Document& document);
std::variant<Document, EvidenceError> parse(std::string_view text);

// Reads and parses the file at path; a file that can't be read is an error
// too ("cannot read PATH: ...").
std::variant<Document, EvidenceError> load(const std::string& path);
// Writes the file at path whole; the error says why it could not be.
std::optional<EvidenceError> save(const Document& document, const std::string& path);

class Evidence {
public:
    // Keeps what the run exchanges, for document().
    static std::shared_ptr<Evidence> recording(Run run);
    // Answers the run's exchanges from document.
    static std::shared_ptr<Evidence> replaying(Document document);

    bool replays() const { return replaying_; }

    // Recording: adds the exchange (or fetch); replaying: does nothing.
    void record(Exchange exchange);
    void record(Fetch fetch);

    // Replaying: the next recorded exchange of this server, port, transport
    // and question (its outcome and reply), or none when every one of them
    // has been given back or there never was one.
    std::optional<Exchange> replay(const std::string& server, uint16_t port, bool tcp,
                                   const Question& question);
    // Replaying: the next recorded response of this host, port, path and
    // addresses; none when there is no such fetch.
    std::optional<net::HttpsResponse> replay(const std::string& host, uint16_t port,
                                             const std::string& path,
                                             const std::vector<std::string>& addresses);

    // What was recorded so far (or the document replayed).
    Document document() const;

private:
    Evidence(Document document, bool replaying);

    const bool replaying_;
    mutable std::mutex mutex_;
    Document document_;
    // Replaying: per key, the indexes of its exchanges (fetches) in order,
    // and how many have been given back.
    struct Sequence {
        std::vector<std::size_t> indexes;
        std::size_t next = 0;
    };
    std::map<std::string, Sequence> exchanges_;
    std::map<std::string, Sequence> fetches_;
};

// The text the transport gives as the cause when the evidence holds no
// exchange for a question.
inline constexpr std::string_view NOT_IN_EVIDENCE = "not in the evidence (nothing was sent)";

} // namespace quorvane::evidence
