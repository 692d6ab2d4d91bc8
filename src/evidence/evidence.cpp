/*
 * Turns a run's DNS exchanges and HTTPS fetches into JSON text and back, and hands recorded
 * answers out again by question. Writing goes from to_text through the *_json functions; reading
 * goes from parse through the *_of functions, where the first faulty field throws a Bad that parse
 * turns into an EvidenceError. An Evidence either records, appending to its document, or replays,
 * looking answers up through indexes its constructor builds from the same key functions that
 * replay uses. One mutex guards the document and the replay positions. A field added to a question
 * has to be handled in its writer, its reader and its key alike.
 */
#include "evidence/evidence.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quorvane::evidence {

namespace {

using Json = nlohmann::ordered_json;

// ---- writing ------------------------------------------------------------------

std::string hex(const std::vector<uint8_t>& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        // High half first: the byte 74 (0x4a) becomes "4a", which unhex turns back into 4 * 16 +
        // 10.
        text += DIGITS[b >> 4];
        text += DIGITS[b & 0xf];
    }
    return text;
}

// Each char is converted to its unsigned value, so a byte above 0x7f keeps its bits whether or not
// char is signed, and hex can index its digits with it.
std::vector<uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// These are the words exchange_of compares against; a change here must be made there too, or
// written files no longer parse.
const char* outcome_word(Exchange::Outcome outcome) {
    switch (outcome) {
    case Exchange::Outcome::Reply:
        return "reply";
    case Exchange::Outcome::Timeout:
        return "timeout";
    case Exchange::Outcome::Error:
        break;
    }
    return "error";
}

using FetchStatus = net::HttpsResponse::Status;
// One table serves both directions: fetch_status_word looks up the word, fetch_of the status. A
// status without a row would be written as "failed" and so come back as Failed.
constexpr std::pair<FetchStatus, const char*> FETCH_STATUSES[] = {
    {FetchStatus::Ok, "ok"},
    {FetchStatus::Connect, "connect"},
    {FetchStatus::Tls, "tls"},
    {FetchStatus::Timeout, "timeout"},
    {FetchStatus::HttpStatus, "http-status"},
    {FetchStatus::TooLarge, "too-large"},
    {FetchStatus::WrongType, "wrong-type"},
    {FetchStatus::Stopped, "stopped"},
    {FetchStatus::Failed, "failed"},
};

const char* fetch_status_word(FetchStatus status) {
    for (const auto& [s, word] : FETCH_STATUSES) {
        if (s == status) {
            return word;
        }
    }
    return "failed";
}

Json question_json(const Question& q) {
    Json j = Json::object();
    j["name"] = q.name;
    j["type"] = q.type;
    j["class"] = q.klass;
    j["rd"] = q.recursion_desired;
    j["cd"] = q.checking_disabled;
    // A negative payload is written as null, while 0 stays a number. On reading, null leaves the
    // field at Question's own default, and that value then goes into the replay key.
    j["edns"] = q.edns_payload < 0 ? Json(nullptr) : Json(q.edns_payload);
    j["do"] = q.dnssec_ok;
    // What only a test of a server's EDNS puts: written when set, so that
    // every other question reads as it always did.
    if (q.edns_version != 0) {
        j["edns_version"] = q.edns_version;
    }
    if (q.edns_flags != 0) {
        j["edns_flags"] = q.edns_flags;
    }
    if (!q.edns_options.empty()) {
        j["edns_options"] = q.edns_options;
    }
    return j;
}

Json exchange_json(const Exchange& e) {
    Json j = Json::object();
    j["server"] = e.server;
    j["port"] = e.port;
    j["transport"] = e.tcp ? "tcp" : "udp";
    j["question"] = question_json(e.question);
    j["outcome"] = outcome_word(e.outcome);
    // Only the field that belongs to the outcome is written: a timeout has neither "reply" nor
    // "error". exchange_of requires the same pairing.
    if (e.outcome == Exchange::Outcome::Reply) {
        j["reply"] = hex(e.reply);
    } else if (e.outcome == Exchange::Outcome::Error) {
        j["error"] = hex(bytes_of(e.error));
    }
    // An absent "from" and an empty one mean the same; exchange_of treats the key as optional.
    if (!e.from.empty()) {
        j["from"] = e.from;
    }
    return j;
}

// Texts that come from outside (a body, a server's header) may hold any byte:
// they are kept as hex, so the file is always well-formed UTF-8.
Json fetch_json(const Fetch& f) {
    Json j = Json::object();
    j["host"] = f.host;
    j["port"] = f.port;
    j["path"] = f.path;
    j["addresses"] = f.addresses;
    const net::HttpsResponse& r = f.response;
    j["status"] = fetch_status_word(r.status);
    j["http_status"] = r.http_status;
    j["content_type"] = hex(bytes_of(r.content_type));
    j["location"] = hex(bytes_of(r.location));
    j["body"] = hex(bytes_of(r.body));
    j["message"] = hex(bytes_of(r.message));
    j["url"] = hex(bytes_of(r.url));
    return j;
}

// run_of requires every key written here, so the two functions must change together.
Json run_json(const Run& r) {
    Json j = Json::object();
    j["program"] = r.program;
    j["kind"] = r.kind;
    j["domain"] = r.domain;
    j["selectors"] = r.selectors;
    j["time"] = r.time;
    j["primary"] = r.primary;
    j["fallback"] = r.fallback;
    j["root_servers"] = r.root_servers;
    j["resolv_conf"] = r.resolv_conf;
    j["system_servers"] = r.system_servers;
    j["discovered_port"] = r.discovered_port;
    j["system_port"] = r.system_port;
    j["https_port"] = r.https_port;
    j["ca_file"] = r.ca_file;
    j["trust_anchor"] = r.trust_anchor;
    return j;
}

// ---- reading ------------------------------------------------------------------

// A field that is missing or of the wrong type ends the parse with its path.
struct Bad {
    // The whole message, path included; parse passes it on unchanged as the error's reason.
    std::string reason;
};

// The reference points into object, so it is valid only as long as the parsed JSON is. An empty
// path stands for the top level: a missing key reads there as: no "run", and inside the run as:
// run: no "kind".
const Json& member(const Json& object, const std::string& path, const char* key) {
    if (!object.is_object()) {
        throw Bad{path + " is not an object"};
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw Bad{(path.empty() ? "" : path + ": ") + "no \"" + key + "\""};
    }
    return *it;
}

// "run" and "time" give "run.time"; at the top level the key stands alone.
std::string where(const std::string& path, const char* key) {
    return path.empty() ? std::string(key) : path + "." + key;
}

std::string text(const Json& object, const std::string& path, const char* key) {
    const Json& v = member(object, path, key);
    if (!v.is_string()) {
        throw Bad{where(path, key) + " is not a string"};
    }
    return v.get<std::string>();
}

bool flag(const Json& object, const std::string& path, const char* key) {
    const Json& v = member(object, path, key);
    if (!v.is_boolean()) {
        throw Bad{where(path, key) + " is not true or false"};
    }
    return v.get<bool>();
}

// Both bounds are inclusive, and a number written with a fraction, even 53.0, is refused.
std::int64_t number(const Json& object, const std::string& path, const char* key, std::int64_t low,
                    std::int64_t high) {
    const Json& v = member(object, path, key);
    // The type test has to come first: get on a value that is no number throws the library's own
    // exception, which parse's handler for Bad does not catch. An unsigned value beyond INT64_MAX
    // turns negative in the conversion and fails the lower bound, which is 0 or 1 for every caller
    // here.
    if (!v.is_number_integer() || v.get<std::int64_t>() < low || v.get<std::int64_t>() > high) {
        throw Bad{where(path, key) + " is not a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high)};
    }
    return v.get<std::int64_t>();
}

uint16_t port(const Json& object, const std::string& path, const char* key) {
    // The range check comes before the cast, so nothing is cut off; port 0 is refused.
    return static_cast<uint16_t>(number(object, path, key, 1, 65535));
}

std::vector<std::string> texts(const Json& object, const std::string& path, const char* key) {
    const Json& v = member(object, path, key);
    std::vector<std::string> out;
    if (v.is_array()) {
        for (const Json& e : v) {
            if (!e.is_string()) {
                break;
            }
            out.push_back(e.get<std::string>());
        }
        // The loop stops at the first element that is no string, which leaves out shorter than the
        // list: ["a", 5, "b"] gives 1 against 3 and is refused. An empty list gives 0 against 0
        // and passes.
        if (out.size() == v.size()) {
            return out;
        }
    }
    throw Bad{where(path, key) + " is not a list of strings"};
}

// Upper case is accepted as well, though hex writes lower case only. -1 marks any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::vector<uint8_t> unhex(const Json& object, const std::string& path, const char* key) {
    const std::string t = text(object, path, key);
    std::vector<uint8_t> out;
    out.reserve(t.size() / 2);
    // Comparing i + 1 with the size, rather than i with the size less one, avoids unsigned
    // wraparound on an empty text.
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
        const int high = hex_digit(t[i]);
        const int low = hex_digit(t[i + 1]);
        if (high < 0 || low < 0) {
            out.clear();
            break;
        }
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    // This one test catches both faults. A bad digit has cleared out, so 0 differs from the text's
    // length; an odd length leaves its last digit unread, so "abc" gives one byte and 2 differs
    // from 3. An empty text passes as no bytes.
    if (out.size() * 2 != t.size()) {
        throw Bad{where(path, key) + " is not hexadecimal bytes"};
    }
    return out;
}

std::string unhex_text(const Json& object, const std::string& path, const char* key) {
    const auto bytes = unhex(object, path, key);
    return {bytes.begin(), bytes.end()};
}

Question question_of(const Json& j, const std::string& path) {
    Question q;
    q.name = text(j, path, "name");
    q.type = text(j, path, "type");
    q.klass = text(j, path, "class");
    q.recursion_desired = flag(j, path, "rd");
    q.checking_disabled = flag(j, path, "cd");
    // The key must be there even when its value is null; leaving it out is an error, unlike the
    // three optional keys below.
    if (!member(j, path, "edns").is_null()) {
        q.edns_payload = static_cast<int>(number(j, path, "edns", 0, 65535));
    }
    q.dnssec_ok = flag(j, path, "do");
    // question_json leaves these keys out when they are zero or empty, so their absence keeps
    // Question's defaults and is no error.
    if (j.contains("edns_version")) {
        q.edns_version = static_cast<int>(number(j, path, "edns_version", 0, 255));
    }
    if (j.contains("edns_flags")) {
        // The range leaves out the top bit of the 16-bit EDNS flags: that bit is DO, which has the
        // key "do" of its own.
        q.edns_flags = static_cast<int>(number(j, path, "edns_flags", 0, 0x7fff));
    }
    if (j.contains("edns_options")) {
        // The const operator[] must not be used with a key that is missing; the contains test
        // above makes sure of it.
        const Json& codes = j["edns_options"];
        if (!codes.is_array()) {
            throw Bad{where(path, "edns_options") + " is not a list of option codes"};
        }
        for (const Json& code : codes) {
            if (!code.is_number_integer() || code.get<std::int64_t>() < 0 ||
                code.get<std::int64_t>() > 65535) {
                throw Bad{where(path, "edns_options") + " is not a list of option codes"};
            }
            q.edns_options.push_back(code.get<int>());
        }
    }
    return q;
}

Exchange exchange_of(const Json& j, const std::string& path) {
    Exchange e;
    e.server = text(j, path, "server");
    e.port = port(j, path, "port");
    const std::string transport = text(j, path, "transport");
    // The words are compared exactly, so "UDP" is refused rather than taken for one of the two.
    if (transport != "udp" && transport != "tcp") {
        throw Bad{path + ".transport is neither \"udp\" nor \"tcp\""};
    }
    e.tcp = transport == "tcp";
    e.question = question_of(member(j, path, "question"), path + ".question");
    const std::string outcome = text(j, path, "outcome");
    // Only the outcome's own field is read: a "reply" without its bytes is an error, while a
    // "reply" key beside a timeout is ignored.
    if (outcome == "reply") {
        e.outcome = Exchange::Outcome::Reply;
        e.reply = unhex(j, path, "reply");
    } else if (outcome == "timeout") {
        e.outcome = Exchange::Outcome::Timeout;
    } else if (outcome == "error") {
        e.outcome = Exchange::Outcome::Error;
        e.error = unhex_text(j, path, "error");
    } else {
        throw Bad{path + ".outcome is not \"reply\", \"timeout\" or \"error\""};
    }
    if (j.contains("from")) {
        e.from = text(j, path, "from");
    }
    return e;
}

Fetch fetch_of(const Json& j, const std::string& path) {
    Fetch f;
    f.host = text(j, path, "host");
    f.port = port(j, path, "port");
    f.path = text(j, path, "path");
    f.addresses = texts(j, path, "addresses");
    const std::string status = text(j, path, "status");
    bool known = false;
    for (const auto& [s, word] : FETCH_STATUSES) {
        if (status == word) {
            f.response.status = s;
            known = true;
        }
    }
    // Reading is stricter than writing: an unknown word is refused here instead of becoming
    // Failed.
    if (!known) {
        throw Bad{path + ".status is not a fetch status"};
    }
    f.response.http_status = static_cast<long>(number(j, path, "http_status", 0, 999));
    f.response.content_type = unhex_text(j, path, "content_type");
    f.response.location = unhex_text(j, path, "location");
    f.response.body = unhex_text(j, path, "body");
    f.response.message = unhex_text(j, path, "message");
    f.response.url = unhex_text(j, path, "url");
    return f;
}

Run run_of(const Json& j) {
    const std::string path = "run";
    Run r;
    r.program = text(j, path, "program");
    r.kind = text(j, path, "kind");
    r.domain = text(j, path, "domain");
    r.selectors = texts(j, path, "selectors");
    r.time = number(j, path, "time", 0, INT64_MAX);
    r.primary = texts(j, path, "primary");
    r.fallback = texts(j, path, "fallback");
    r.root_servers = texts(j, path, "root_servers");
    r.resolv_conf = text(j, path, "resolv_conf");
    r.system_servers = texts(j, path, "system_servers");
    r.discovered_port = port(j, path, "discovered_port");
    r.system_port = port(j, path, "system_port");
    r.https_port = port(j, path, "https_port");
    r.ca_file = text(j, path, "ca_file");
    r.trust_anchor = text(j, path, "trust_anchor");
    return r;
}

// Calls read for each element with a path such as "exchanges[3]", so that a fault deep inside
// reads "exchanges[3].question.name is not a string". One bad element ends the whole parse; no
// partial list is returned.
template <typename T, typename Read>
std::vector<T> list_of(const Json& document, const char* key, Read read) {
    const Json& list = member(document, "", key);
    if (!list.is_array()) {
        throw Bad{std::string(key) + " is not a list"};
    }
    std::vector<T> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back(read(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    }
    return out;
}

// ---- keys -----------------------------------------------------------------------

std::string exchange_key(const std::string& server, uint16_t port, bool tcp, const Question& q) {
    // Two questions share an answer only if all of this is equal, letter case of the name and
    // order of the option codes included. The line breaks keep neighbouring fields from running
    // together. The three flags print as digits: recursion and DNSSEC set with checking left on
    // gives "101".
    std::ostringstream key;
    key << server << '\n'
        << port << '\n'
        << (tcp ? "tcp" : "udp") << '\n'
        << q.name << '\n'
        << q.type << '\n'
        << q.klass << '\n'
        << q.recursion_desired << q.checking_disabled << q.dnssec_ok << '\n'
        << q.edns_payload << '\n'
        << q.edns_version << ' ' << q.edns_flags;
    for (const int code : q.edns_options) {
        key << ' ' << code;
    }
    return key.str();
}

std::string fetch_key(const std::string& host, uint16_t port, const std::string& path,
                      const std::vector<std::string>& addresses) {
    // The addresses count in the order given, so the same set in another order is a different
    // fetch.
    std::string key = host + '\n' + std::to_string(port) + '\n' + path;
    for (const auto& a : addresses) {
        key += '\n' + a;
    }
    return key;
}

} // namespace

// Json is the ordered kind, so keys come out in the order they are set and equal documents give
// equal text.
std::string to_text(const Document& document) {
    Json j = Json::object();
    j["format"] = FORMAT_VERSION;
    j["run"] = run_json(document.run);
    Json exchanges = Json::array();
    for (const auto& e : document.exchanges) {
        exchanges.push_back(exchange_json(e));
    }
    j["exchanges"] = std::move(exchanges);
    Json fetches = Json::array();
    for (const auto& f : document.fetches) {
        fetches.push_back(fetch_json(f));
    }
    j["fetches"] = std::move(fetches);
    // Names and addresses are the program's own ASCII, every outside text is
    // hex: nothing here can be malformed UTF-8.
    return j.dump(2) + "\n";
}

std::variant<Document, EvidenceError> parse(std::string_view text) {
    Json j;
    try {
        // Only broken JSON syntax ends here; well-formed JSON of the wrong shape is reported by
        // the second try block.
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        return EvidenceError{std::string("not JSON: ") + e.what()};
    }
    try {
        if (!j.is_object()) {
            throw Bad{"not an evidence object"};
        }
        // The format is checked before any other field, so a document of another format is refused
        // by its number and not by whichever field happens to differ. The wide range lets the
        // message name that number.
        if (const std::int64_t format = number(j, "", "format", 0, INT64_MAX);
            format != FORMAT_VERSION) {
            throw Bad{"format " + std::to_string(format) + " is not " +
                      std::to_string(FORMAT_VERSION)};
        }
        Document d;
        d.run = run_of(member(j, "", "run"));
        d.exchanges = list_of<Exchange>(j, "exchanges", exchange_of);
        d.fetches = list_of<Fetch>(j, "fetches", fetch_of);
        return d;
    } catch (const Bad& bad) {
        return EvidenceError{bad.reason};
    }
}

std::variant<Document, EvidenceError> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return EvidenceError{"cannot read " + path + ": " + std::strerror(errno)};
    }
    std::ostringstream text;
    // An empty file leaves an empty text, which parse then reports as not JSON.
    text << in.rdbuf();
    if (in.bad()) {
        return EvidenceError{"cannot read " + path};
    }
    return parse(text.str());
}

std::optional<EvidenceError> save(const Document& document, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return EvidenceError{"cannot write " + path + ": " + std::strerror(errno)};
    }
    out << to_text(document);
    // Closing writes out what is still buffered, so a failure such as a full disk may show only
    // now. The stream is therefore tested after the close; the destructor would give no sign of
    // it.
    out.close();
    if (!out) {
        return EvidenceError{"cannot write " + path};
    }
    return std::nullopt;
}

Evidence::Evidence(Document document, bool replaying)
    : replaying_(replaying), document_(std::move(document)) {
    // When recording, both indexes stay empty, so replay finds nothing.
    if (!replaying_) {
        return;
    }
    for (std::size_t i = 0; i < document_.exchanges.size(); ++i) {
        const Exchange& e = document_.exchanges[i];
        // The same question asked more than once collects its positions in recorded order, for
        // example 2 and 7. Positions stay right because a replaying object's document is not
        // changed after this.
        exchanges_[exchange_key(e.server, e.port, e.tcp, e.question)].indexes.push_back(i);
    }
    for (std::size_t i = 0; i < document_.fetches.size(); ++i) {
        const Fetch& f = document_.fetches[i];
        fetches_[fetch_key(f.host, f.port, f.path, f.addresses)].indexes.push_back(i);
    }
}

// The run's settings are fixed at the start; a document taken before anything is recorded has two
// empty lists and still parses.
std::shared_ptr<Evidence> Evidence::recording(Run run) {
    Document d;
    d.run = std::move(run);
    return std::shared_ptr<Evidence>(new Evidence(std::move(d), false));
}

std::shared_ptr<Evidence> Evidence::replaying(Document document) {
    return std::shared_ptr<Evidence>(new Evidence(std::move(document), true));
}

void Evidence::record(Exchange exchange) {
    // Dropped without an error, so callers need not ask which mode they are in. replaying_ is set
    // at construction and not changed here later, so it is read without the lock.
    if (replaying_) {
        return;
    }
    // Threads append in the order they get the lock, and that order decides which of several equal
    // questions is answered first in a replay.
    const std::lock_guard lock(mutex_);
    document_.exchanges.push_back(std::move(exchange));
}

void Evidence::record(Fetch fetch) {
    if (replaying_) {
        return;
    }
    const std::lock_guard lock(mutex_);
    document_.fetches.push_back(std::move(fetch));
}

std::optional<Exchange> Evidence::replay(const std::string& server, uint16_t port, bool tcp,
                                         const Question& question) {
    const std::lock_guard lock(mutex_);
    const auto it = exchanges_.find(exchange_key(server, port, tcp, question));
    // Nothing is returned both for a question that was not recorded and for one whose answers are
    // used up. A recorded timeout or error is different: it comes back as an Exchange with that
    // outcome.
    if (it == exchanges_.end() || it->second.next >= it->second.indexes.size()) {
        return std::nullopt;
    }
    // Each call moves on by one: with positions 2 and 7, the first call returns exchange 2, the
    // second exchange 7, and the third finds next at 2 and returns nothing. The copy is made while
    // the lock is still held.
    return document_.exchanges[it->second.indexes[it->second.next++]];
}

std::optional<net::HttpsResponse> Evidence::replay(const std::string& host, uint16_t port,
                                                   const std::string& path,
                                                   const std::vector<std::string>& addresses) {
    const std::lock_guard lock(mutex_);
    const auto it = fetches_.find(fetch_key(host, port, path, addresses));
    // Fetches are used up in the same way. A fetch that failed when recorded still returns its
    // response, with that status, so an empty result only means that no record is left.
    if (it == fetches_.end() || it->second.next >= it->second.indexes.size()) {
        return std::nullopt;
    }
    return document_.fetches[it->second.indexes[it->second.next++]].response;
}

// Returns a copy taken under the lock, so later records do not change it. In a replay it is the
// whole document, answers already given included.
Document Evidence::document() const {
    const std::lock_guard lock(mutex_);
    return document_;
}

} // namespace quorvane::evidence
