#include "dns/client/client.h"

#include <algorithm>
#include <memory>

#include "dns/client/names.h"
#include "dns/client/query_gate.h"
#include "dns/client/transport.h"

namespace quorvane::dns {

namespace {

// EDNS payload sizes: resolutions stay within what crosses the Internet
// without fragmenting (a larger answer comes over TCP); the raw DNSSEC query
// asks for more, since key sets with their signatures are often larger.
constexpr uint16_t EDNS_PAYLOAD = 1232;
constexpr uint16_t RAW_EDNS_PAYLOAD = 4096;

Outcome failure(std::string message) {
    Outcome out;
    out.status = Outcome::Status::Failure;
    out.message = std::move(message);
    return out;
}

Outcome timeout() {
    return {Outcome::Status::Timeout, {}, {}};
}

Outcome stopped() {
    return {Outcome::Status::Stopped, {}, {}};
}

// Waits for the server's turn at the gate, if any, and moves the deadlines
// on by the time waited: a query held back by the pace is not late. False
// when a stop came first.
bool take_turn(QueryGate* gate, const Server& server, const std::stop_token& stop,
               std::initializer_list<Clock::time_point*> deadlines) {
    if (gate == nullptr) {
        return true;
    }
    const auto from = Clock::now();
    if (!gate->wait_turn(server.text(), stop)) {
        return false;
    }
    const auto waited = Clock::now() - from;
    for (auto* deadline : deadlines) {
        *deadline += waited;
    }
    return true;
}

// The run's evidence, which every exchange of a paced query goes through.
evidence::Evidence* evidence_of(const QueryGate* gate) {
    return gate != nullptr ? gate->evidence() : nullptr;
}

} // namespace

Outcome resolve(const ResolverProfile& profile, const std::string& name, const std::string& type,
                const std::stop_token& stop) {
    auto deadline = deadline_after(profile.lifetime);
    const Question q(name, type);
    if (!q.error().empty()) {
        return {Outcome::Status::NotAsked, {}, q.error()};
    }

    std::vector<std::string> failures;
    bool only_network_failures = true; // of the failures so far
    std::vector<Server> pending = profile.servers;
    while (!pending.empty()) {
        std::vector<Server> silent;
        for (const Server& server : pending) {
            if (stop.stop_requested()) {
                return stopped();
            }
            if (Clock::now() >= deadline) {
                return timeout();
            }
            const auto to = socket_address(server);
            if (!to) {
                failures.push_back(server.text() + ": not an address");
                only_network_failures = false;
                continue;
            }
            std::string id_error;
            const auto id = random_id(id_error);
            if (!id) {
                return failure("No random query ID for " + q.text() + ": " + id_error);
            }
            const auto query = q.query(*id, EDNS_PAYLOAD, false);
            if (query.empty()) {
                return failure("Could not build a query for " + q.text());
            }
            const ReplyPredicate is_reply = [&q, id = *id](const std::vector<uint8_t>& message) {
                return q.match(message, id);
            };
            if (!take_turn(profile.gate.get(), server, stop, {&deadline})) {
                return stopped();
            }
            const auto try_deadline = std::min(deadline, deadline_after(profile.timeout));
            Exchange ex = udp_exchange(*to, query, is_reply, try_deadline, stop,
                                       evidence_of(profile.gate.get()));
            if (ex.status == Exchange::Status::Reply && Question::truncated(ex.reply)) {
                if (!take_turn(profile.gate.get(), server, stop, {&deadline})) {
                    return stopped();
                }
                ex = tcp_exchange(*to, query, is_reply, deadline, stop,
                                  evidence_of(profile.gate.get()));
            }
            if (ex.status == Exchange::Status::Stopped) {
                return stopped();
            }
            if (ex.status == Exchange::Status::Timeout) {
                silent.push_back(server);
                continue;
            }
            if (ex.status == Exchange::Status::Failed) {
                failures.push_back(server.text() + ": " + ex.error);
                continue;
            }
            Outcome verdict = q.judge(ex.reply);
            if (verdict.status == Outcome::Status::Failure) {
                failures.push_back(server.text() + verdict.message);
                only_network_failures = false;
                continue;
            }
            return verdict;
        }
        // Servers that stayed silent are asked again while the lifetime lasts;
        // those that failed fast are not.
        pending = std::move(silent);
        if (!pending.empty() && Clock::now() >= deadline) {
            return timeout();
        }
    }
    if (failures.empty()) {
        return failure("No nameservers to ask for " + q.text());
    }
    std::string message = "All nameservers failed to answer the query " + q.text() + ": ";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        message += (i ? "; " : "") + failures[i];
    }
    Outcome out = failure(message);
    out.network = only_network_failures;
    return out;
}

namespace {

// What one question to one server needs before it goes: the question, the
// server's socket address and a random ID.
struct Prepared {
    Question question;
    SocketAddress to;
    uint16_t id = 0;
};

// No value when the question can't be put, the address is not one or no
// random ID could be had; error then says why.
std::optional<Prepared> prepare(const Server& server, const std::string& name,
                                const std::string& type, std::string& error, bool chaos = false) {
    Question q(name, type, chaos);
    const auto to = socket_address(server);
    if (!q.error().empty() || !to) {
        error = !q.error().empty() ? q.error() : "Not a server address: " + server.address;
        return std::nullopt;
    }
    std::string id_error;
    const auto id = random_id(id_error);
    if (!id) {
        error = "No random query ID: " + id_error;
        return std::nullopt;
    }
    return Prepared{std::move(q), *to, *id};
}

} // namespace

RawReply raw_exchange(const Server& server, const std::string& name, const std::string& type,
                      double timeout_seconds, const std::stop_token& stop, QueryGate* gate) {
    RawReply out;
    auto deadline = deadline_after(timeout_seconds);
    const auto ready = prepare(server, name, type, out.error);
    if (!ready) {
        return out;
    }
    const Question& q = ready->question;
    const auto& to = ready->to;
    // The one raw question takes only the reply that names it.
    const ReplyPredicate is_reply = [&q, id = ready->id](const std::vector<uint8_t>& message) {
        return q.match(message, id, false);
    };
    const auto query = q.query(ready->id, RAW_EDNS_PAYLOAD, true);
    Exchange ex;
    if (take_turn(gate, server, stop, {&deadline})) {
        ex = udp_exchange(to, query, is_reply, deadline, stop, evidence_of(gate));
    } else {
        ex.status = Exchange::Status::Stopped;
    }
    // An answer too big for UDP is asked for once more, over TCP, of the same
    // server and within the same time limit.
    const bool retried_over_tcp =
        ex.status == Exchange::Status::Reply && Question::truncated(ex.reply);
    if (retried_over_tcp) {
        ex = take_turn(gate, server, stop, {&deadline})
                 ? tcp_exchange(to, query, is_reply, deadline, stop, evidence_of(gate))
                 : Exchange{Exchange::Status::Stopped, {}, {}};
    }
    if (ex.status == Exchange::Status::Stopped) {
        out.error = "Stopped before a reply from " + server.text();
        return out;
    }
    if (ex.status == Exchange::Status::Timeout) {
        out.error = "No reply from " + server.text() + " in time";
        out.timed_out = true;
        out.tcp = retried_over_tcp;
        return out;
    }
    if (ex.status == Exchange::Status::Failed) {
        out.error = server.text() + ": " + ex.error;
        return out;
    }
    if (Question::truncated(ex.reply)) {
        out.error = "Truncated reply from " + server.text() + " over TCP";
        return out;
    }
    out.message = std::move(ex.reply);
    out.ok = true;
    return out;
}

namespace {

// What one probe's exchange gave, as its reply.
ProbeReply probe_reply_of(const Server& server, const Exchange& ex) {
    ProbeReply out;
    switch (ex.status) {
    case Exchange::Status::Stopped:
        out.status = ProbeReply::Status::Stopped;
        out.error = "Stopped before a reply from " + server.text();
        return out;
    case Exchange::Status::Timeout:
        out.status = ProbeReply::Status::Timeout;
        out.error = "No reply from " + server.text() + " in time";
        return out;
    case Exchange::Status::Failed:
        out.error = server.text() + ": " + ex.error;
        return out;
    case Exchange::Status::Reply:
        break;
    }
    const auto header = Question::header(ex.reply);
    if (!header) {
        out.error = server.text() + ": malformed reply";
        return out;
    }
    out.status = ProbeReply::Status::Reply;
    out.header = *header;
    out.answer = Question::answer_sets(ex.reply);
    out.authority = Question::section_sets(ex.reply, Question::Section::Authority);
    out.additional = Question::section_sets(ex.reply, Question::Section::Additional);
    out.truncated = Question::truncated(ex.reply);
    out.source = std::move(ex.from);
    return out;
}

} // namespace

ProbeReply probe(const Server& server, const std::string& name, const std::string& type,
                 const ProbeOptions& options, double timeout_seconds, const std::stop_token& stop,
                 QueryGate* gate) {
    return std::move(
        probe_all(server, {{name, type, options}}, timeout_seconds, stop, gate).front());
}

std::vector<ProbeReply> probe_all(const Server& server, const std::vector<Probe>& probes,
                                  double timeout_seconds, const std::stop_token& stop,
                                  QueryGate* gate) {
    constexpr uint16_t PROBE_EDNS_PAYLOAD = 1232;
    std::vector<ProbeReply> out(probes.size());
    std::vector<std::size_t> sent; // the probes in the batch, in its order
    const auto to = socket_address(server);
    ExchangeBatch batch(to ? *to : SocketAddress{}, stop, evidence_of(gate));
    bool stopped = false;
    bool silent = false;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        auto ready = prepare(server, p.name, p.type, out[i].error, p.options.chaos);
        if (!ready) {
            continue;
        }
        // Each question takes its own turn at the gate and has its whole
        // time limit from then on; the ones before it are on their way. A
        // server that has let one of them run out of time over UDP, while
        // the gate held the rest back, is asked nothing more.
        if (gate != nullptr && !sent.empty() && !silent) {
            silent = batch.udp_timed_out();
        }
        if (silent) {
            out[i].status = ProbeReply::Status::Timeout;
            out[i].error = not_asked_error(server);
            continue;
        }
        auto deadline = deadline_after(timeout_seconds);
        stopped = stopped || !take_turn(gate, server, stop, {&deadline});
        if (stopped) {
            out[i] = probe_reply_of(server, Exchange{Exchange::Status::Stopped, {}, {}});
            continue;
        }
        // The predicate outlives this loop: it shares the question.
        const auto question = std::make_shared<const Question>(std::move(ready->question));
        const uint16_t payload = !p.options.edns          ? 0
                                 : p.options.payload != 0 ? p.options.payload
                                                          : PROBE_EDNS_PAYLOAD;
        auto query = question->query(
            ready->id, payload, p.options.edns && p.options.dnssec_ok, p.options.recursion_desired,
            {p.options.edns_version, p.options.edns_flags, p.options.edns_option});
        batch.add(
            std::move(query),
            [question, id = ready->id](const std::vector<uint8_t>& message) {
                return question->match(message, id, true);
            },
            p.options.tcp, deadline);
        sent.push_back(i);
    }
    const std::vector<Exchange> exchanges = batch.wait();
    for (std::size_t k = 0; k < sent.size(); ++k) {
        out[sent[k]] = probe_reply_of(server, exchanges[k]);
    }
    return out;
}

RawOutcome raw_query(const Server& server, const std::string& name, const std::string& type,
                     double timeout_seconds, const std::stop_token& stop, QueryGate* gate) {
    return answer_of(raw_exchange(server, name, type, timeout_seconds, stop, gate));
}

RawOutcome answer_of(RawReply reply) {
    RawOutcome out;
    if (!reply.ok) {
        out.error = std::move(reply.error);
        return out;
    }
    out.answer = Question::answer_sets(reply.message);
    out.ok = true;
    return out;
}

std::string not_asked_error(const Server& server) {
    return server.text() + " not asked: no answer to an earlier question";
}

std::string name_problem(const std::string& name) {
    WireName wire = make_wire_name(name);
    if (!wire.rdf && wire.error.empty()) {
        return "not a usable name";
    }
    return wire.error;
}

} // namespace quorvane::dns
