#pragma once
// Session and Runtime: what one job shares with the rest of its program.
//
// A program makes one Runtime: the only executor its queries run on, so that
// one cap bounds the questions in flight over every scan, report and DNSSEC
// walk at once, the executor of the jobs that wait for those questions (the
// open domains of a list), and the one delegation cache every lookup of the
// run reads. Every thread the engine runs on belongs to one of its two
// executors.
//
// Each job (one scan, one report, one domain of a list) gets a Session of
// it: the runtime's executor and cache, a question memory of the job's own
// (no question is sent twice within the job, whether the scan, a report or
// the DNSSEC walk asks it), the job's stop token and the run's rate gate.
//
// A session is the job's only sender: every question of the job (the
// lookups' resolutions, the DNSSEC walk's exchanges, zone health's probes and
// zone transfers) goes out through resolve, exchange or probe below, so that
// its memory, gate and stop apply to each of them alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#include "dns/client/client.h"
#include "dns/client/query_gate.h"
#include "dns/delegation_cache.h"
#include "dns/query_memory.h"
#include "exec/executor.h"

namespace quorvane::dns {

// The servers (address and port) that gave one of the job's questions no
// answer in time, and over which transport. A server silent over UDP is taken
// for dead: it is asked nothing more over either. One silent over TCP alone
// is a server without TCP: it is still asked over UDP. So a dead server costs
// the job one time limit, however many questions and rounds it would have
// been asked; a question not put for this reason reads as unanswered (a
// timeout that says it was not asked), never as an absence.
//
// Thread safety: any number of threads may call it at once.
class SilentServers {
public:
    bool silent(const Server& server, bool tcp) const;
    // A question to server over that transport got no answer in time.
    void timed_out(const Server& server, bool tcp);
    // The text a question that was not put for this reason says.
    static std::string not_asked(const Server& server);

private:
    mutable std::mutex mutex_;
    std::set<std::tuple<std::string, std::uint16_t, bool>> silent_;
};

struct Session {
    // The executor the job's parallel work runs on, under its cap together
    // with all else it runs. None: each call that fans out makes an executor
    // of its own, of the configuration's probe_concurrency.
    std::shared_ptr<exec::Executor> executor{};
    // The root servers' referrals and the DNSSEC walk's replies about the top
    // of the tree, kept for their TTL (see dns/delegation_cache.h). None: the
    // root is asked every time.
    std::shared_ptr<DelegationCache> delegations{};
    // When set, every query waits for its server's turn here first: one gate
    // shared by the lookups of many jobs paces each server for all of them.
    std::shared_ptr<QueryGate> gate{};
    // What the job asked before (see dns/query_memory.h). None: every lookup
    // asks afresh.
    std::shared_ptr<QueryMemory> memory{};
    // Once a stop is requested here, every lookup of the job ends early with
    // an error record: nothing more is sent, and a wait for a reply ends
    // within a few milliseconds. No token: lookups run to their own ends.
    std::stop_token stop{};
    // The job's servers that gave no answer in time (see SilentServers): a
    // session's exchanges and probes ask them nothing more (a question its
    // memory already holds the answer to reads that answer). Resolutions go
    // through resolvers, which have their own time limits and fallbacks, and
    // do not read it. Copies of a session share it, as they share the job.
    std::shared_ptr<SilentServers> silent = std::make_shared<SilentServers>();

    // ---- the one way to ask ---------------------------------------------------
    // Each is the client's call of the same name (dns/client/client.h) under
    // this session: sent at most once within the job when it has a memory
    // (a second asker of the same question, to the same server, over the
    // same transport, with the same flags, reads the first one's answer),
    // ended early by its stop, and paced by its gate.

    // dns::resolve through profile; the profile's own gate, else this one's.
    Outcome resolve(const ResolverProfile& profile, const std::string& name,
                    const std::string& type) const;
    // Whom an exchange asks: an authoritative server (the DNSSEC walk's),
    // which the job's silent record covers, or a resolver (the DNSSEC
    // report's), which it does not, as for resolutions.
    enum class Asking { Authority, Resolver };
    // raw_exchange: one question with the DO bit to server, the whole reply;
    // not asked of an authoritative server that is silent (ok false,
    // timed_out set).
    RawReply exchange(const Server& server, const std::string& name, const std::string& type,
                      double timeout, Asking asking = Asking::Authority) const;
    // raw_query: the same question, its answer section alone.
    RawOutcome query(const Server& server, const std::string& name, const std::string& type,
                     double timeout, Asking asking = Asking::Authority) const;
    // probe: one question to server alone, put as options say (a zone
    // transfer too: type AXFR over TCP); not asked of a silent server (a
    // Timeout that says so).
    ProbeReply probe(const Server& server, const std::string& name, const std::string& type,
                     const ProbeOptions& options, double timeout) const;
    // probe_all: every probe of server at once, in one round trip; those
    // over a transport the server is silent on are not asked.
    std::vector<ProbeReply> probe_all(const Server& server, const std::vector<Probe>& probes,
                                      double timeout) const;
};

class Runtime {
public:
    // max_in_flight: the program's cap on queries in flight; jobs_at_once:
    // on jobs open at once (0 counts as 1 for both).
    explicit Runtime(std::size_t max_in_flight, std::size_t jobs_at_once = 1);

    exec::Executor& executor() const { return *executor_; }
    // The jobs' executor. A job waits for its questions most of the time: on
    // the queries' executor it would hold a share of their cap doing so. Its
    // tasks keep their slots in a wait (exec::Waits::KeepSlots): a job
    // waiting for a server's turn is still open.
    exec::Executor& jobs() const { return *jobs_; }

    // A new job's session: this runtime's executor and cache, a fresh
    // question memory, and the job's stop and gate.
    Session session(std::stop_token stop = {}, std::shared_ptr<QueryGate> gate = {}) const;

private:
    std::shared_ptr<exec::Executor> executor_;
    std::shared_ptr<exec::Executor> jobs_;
    std::shared_ptr<DelegationCache> delegations_;
};

} // namespace quorvane::dns
